/*
 * Tests the document record against table files written into a temporary vault, as the server
 * reads them, and against records built by hand. ServerDocument sets the document, project and
 * preload and then enables file data, and Labels collects labels through the cursor walk, which
 * triggers loading. Cases cover where loading stops and what each loaded revision inherits,
 * retrying a table that could not be opened, items and saving across revisions, the cursor's ends,
 * query answers reached from below, and a message round trip, including one cut short.
 */
#include "records/trelDocumentInfo2.h"

#include "foundation/trelChangedFileData.h"
#include "foundation/trelErrorCodes.h"
#include "platform/trelTextConvert.h"
#include "records/trelItemInfo.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class DocumentVault : public ::testing::Test {
protected:
    trelTempVault m_vault;

    void Write(const char16_t* relative, const char* text) const
    {
        // Every table file of the document goes under the same vault folder; relative names the
        // file, including a revision's subfolder.
        ASSERT_TRUE(
            trel_WriteTestFile(m_vault.Sub(u"projects\\tools\\top_asm\\") + relative, trel_TableFileBytes(text)));
    }

    // A document record as the server builds it.
    std::unique_ptr<trelDocumentInfo2> ServerDocument(bool preload = false) const
    {
        auto document = std::make_unique<trelDocumentInfo2>(nullptr);
        document->SetDoc(u"top.asm");
        document->SetProject(u"tools");
        document->SetPreload(preload);
        // Doc and project are what LoadFileData hands to the data manager, so they are set before
        // any lookup triggers a load.
        document->EnableFileData(true);
        return document;
    }
};

std::vector<trelString> Labels(trelDocumentInfo2& document)
{
    std::vector<trelString> labels;
    document.ResetCursor();
    while (trelDocRevInfo2* revision = document.GetNext())
        labels.push_back(revision->GetRev());
    return labels;
}

} // namespace

TEST_F(DocumentVault, RevisionsLoadUpToTheFirstEmptyLabel)
{
    // The third row's label is empty, so loading stops there and the row labelled 03 is never
    // read.
    Write(u"revisions.trel", "#D4\t4\n01\tarchived\t\t\n02\t\t\t\n\t\t\t\n03\t\t\t\n");
    auto document = ServerDocument(true);
    EXPECT_EQ(Labels(*document), (std::vector<trelString>{u"01", u"02"}));
    EXPECT_TRUE(document->IsLoaded());
    trelDocRevInfo2* first = document->GetRevInfo(u"01");
    ASSERT_NE(first, nullptr);
    // The first row is marked archived, which loading turns into an obsolete revision.
    EXPECT_TRUE(first->IsObsolete());
    EXPECT_FALSE(document->GetRevInfo(u"02")->IsObsolete());
    // Each revision loads its own lists, with the document's preload.
    EXPECT_TRUE(first->IsFileDataEnabled());
    EXPECT_TRUE(first->GetConfigInfo()->IsPreload());
    EXPECT_EQ(first->GetQueryParent(), static_cast<QueryInfo*>(document.get()));
}

TEST_F(DocumentVault, ARevisionsTableThatCannotBeHadIsAskedForAgain)
{
    Write(u"revisions.trel", "#D2\t4\nA\t\t\t\nB\t\t\t\n");
    auto document = ServerDocument();
    {
        // The table cannot be read: no revisions, and not loaded.
        trelFaultScope faults;
        // Every open of the revisions table fails while the scope lives, so each access below
        // tries to load, fails and leaves the document unloaded.
        faults.FailAlways(trelFsCall::Open, kWinErrorSharingViolation, u"*\\revisions.trel");
        EXPECT_EQ(document->GetLatestRev(), u"");
        EXPECT_FALSE(document->IsLoaded());
        // A document without revisions has no items.
        EXPECT_FALSE(document->HasItems(2));
    }
    // With the fault gone, the next access loads.
    EXPECT_EQ(document->GetLatestRev(), u"B");
    EXPECT_TRUE(document->IsLoaded());
    // Loaded once: later rows are not seen.
    Write(u"revisions.trel", "#D3\t4\nA\t\t\t\nB\t\t\t\nC\t\t\t\n");
    EXPECT_EQ(document->GetLatestRev(), u"B");
}

TEST_F(DocumentVault, ItemsOfEveryRevision)
{
    Write(u"revisions.trel", "#D2\t4\nA\t\t\t\nB\t\t\t\n");
    // Only revision B gets a where-used table, holding one row that names frame.asm.
    Write(u"B\\whereused.trel", "#4\n#D1\t8\nframe.asm\tC\t\t1\t\t1\t0\t0\n");
    auto document = ServerDocument();
    EXPECT_TRUE(document->HasItems(2));
    EXPECT_FALSE(document->HasItems(1));
    std::vector<trelString> seen;
    // The callback gets the context pointer back, here the vector to fill; the item's query answer
    // is B, the revision whose table held it.
    document->ForEachItem(
        [](trelItemEntry* item, void* context) {
            auto* names = static_cast<std::vector<trelString>*>(context);
            names->push_back(item->GetName() + u"@" + item->Query(QueryParams(2, 1, 1)));
        },
        2, &seen);
    EXPECT_EQ(seen, std::vector<trelString>{u"frame.asm@B"});

    // Nothing changed: saving adds nothing.
    trelChangedFileData set(false);
    EXPECT_TRUE(document->SaveFileData(&set));
    EXPECT_EQ(set.GetCount(), 0);
    // A null set is refused before any revision saves.
    EXPECT_FALSE(document->SaveFileData(nullptr));
}

TEST(trelDocumentInfo2, Cursor)
{
    // File data is not enabled, so nothing loads and only the three added revisions exist.
    trelDocumentInfo2 document(nullptr);
    for (const char16_t* label : {u"01", u"02", u"03"})
        document.AddRevInfo(label);
    EXPECT_EQ(document.GetRevInfo(u"")->GetRev(), u"03");
    // Lookups return the same stored record each time, not copies.
    EXPECT_EQ(document.GetRevInfo(u"02"), document.GetRevInfo(u"02"));
    EXPECT_EQ(document.GetRevInfo(u"02")->GetRev(), u"02");
    EXPECT_EQ(document.GetRevInfo(u"04"), nullptr);

    document.ResetCursor();
    EXPECT_EQ(document.GetPrev(), nullptr);
    document.GetNext();
    // On the first revision GetPrev also gives null and the cursor stays put.
    EXPECT_EQ(document.GetPrev(), nullptr);
    document.GetNext();
    document.GetNext();
    // The cursor is on 03 (index 2), so GetPrev steps to index 1 and then 0, and then stops.
    EXPECT_EQ(document.GetPrev()->GetRev(), u"02");
    EXPECT_EQ(document.GetPrev()->GetRev(), u"01");
    EXPECT_EQ(document.GetPrev(), nullptr);

    EXPECT_TRUE(document.SetCursor(u"02"));
    EXPECT_EQ(document.GetNext()->GetRev(), u"03");
    EXPECT_EQ(document.GetNext(), nullptr);
    // A miss leaves the cursor where the previous walk ended.
    EXPECT_FALSE(document.SetCursor(u"09"));

    document.ClearRevisions();
    EXPECT_EQ(document.GetRevInfo(u""), nullptr);
    EXPECT_EQ(document.GetLatestRev(), u"");
}

TEST(trelDocumentInfo2, Queries)
{
    trelDocumentInfo2 document(nullptr);
    document.SetDoc(u"d");
    document.SetProject(u"p");
    trelDocRevInfo2* revision = document.AddRevInfo(u"A");
    struct Case {
        int32_t level, field, mode;
        trelString answer;
    } cases[] = {
        {1, 0, 1, u"d"}, {1, 2, 1, u"p"}, {1, 0, 2, u"d"}, {1, 2, 3, u"p"},
        {1, 0, 0, u""},  {1, 1, 1, u""},  {2, 1, 1, u""},  {3, 3, 1, u""},
    };
    // Each case gives level, field and mode; only the first four get an answer, the name or the
    // project, and the rest get an empty string.
    for (const auto& c : cases)
        EXPECT_EQ(document.Query(QueryParams(c.level, c.field, c.mode)), c.answer)
            << c.level << "," << c.field << "," << c.mode;
    // From below, through the revision.
    EXPECT_EQ(revision->GetPropertyInfo()->Query(QueryParams(1, 0, 1)), u"d");
    // The history list climbs to the document the same way the revision's property list does.
    EXPECT_EQ(document.GetHistoryInfo()->Query(QueryParams(1, 2, 1)), u"p");
}

TEST(trelDocumentInfo2, MessageRoundTrip)
{
    trelDocumentInfo2 out(nullptr);
    out.SetDoc(u"top.asm");
    out.SetProject(u"tools");
    out.SetOwner(u"ann");
    out.SetError(0, u"");
    trelDocRevInfo2* revision = out.AddRevInfo(u"A");
    revision->GetPropertyInfo()->SetValue(u"Number", u"42");
    revision->GetConfigInfo()->AddEntry()->SetName(u"Big");
    out.AddRevInfo(u"B")->SetObsolete(true);
    out.GetHistoryInfo()->AddEntry()->SetInfo(u"03/05/2006 14:07:09", u"ann", u"Check In", u"first");

    XMLStore writer(XMLStore::MODE_WRITE);
    ASSERT_TRUE(out.Write(writer));
    XMLStore reader(XMLStore::MODE_READ);
    reader.SetContent(writer.GetContent());
    trelDocumentInfo2 back(nullptr);
    // This stale revision must vanish, because reading the list clears existing revisions first.
    back.AddRevInfo(u"stale");
    ASSERT_TRUE(back.Read(reader));
    // The reader must have consumed all of the content.
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_TRUE(trel_FieldsEqual(out, back)) << trel_Utf16ToUtf8(trel_DumpFields(back));
    EXPECT_EQ(back.GetRevInfo(u"")->GetRev(), u"B");
    // Revisions built while reading get the reading document as parent, so their queries reach its
    // name.
    EXPECT_EQ(back.GetRevInfo(u"A")->GetQueryParent(), static_cast<QueryInfo*>(&back));
    EXPECT_EQ(back.GetRevInfo(u"A")->GetPropertyInfo()->Query(QueryParams(1, 0, 1)), u"top.asm");

    // A message cut short: error 40 with no message, and false.
    std::string cut = writer.GetContent();
    cut.resize(cut.size() - 6);
    XMLStore shortReader(XMLStore::MODE_READ);
    shortReader.SetContent(cut);
    trelDocumentInfo2 partial(nullptr);
    EXPECT_FALSE(partial.Read(shortReader));
    EXPECT_EQ(partial.GetErrorCode(), TREL_ERR_TRANSFER);
    EXPECT_EQ(partial.GetError().GetMessage(), u"");
}
