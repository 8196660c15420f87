// Renaming documents over a real temporary vault, project Pump:
//
//   Pump.mbfasm   revisions A, B (latest), owner ann. A references Bolt A
//                 and Ghost.mbfprt (not in the vault); B references Shaft A
//                 and Bolt A, and is shown by the drawing Pump.mbfdrw A.
//   Shaft.mbfprt  revision A, owner ann; used by Pump.mbfasm B.
//   Bolt.mbfprt   revision A, nobody's; used by Pump.mbfasm B (A's use is
//                 not listed on its side, as in vaults of older clients).
//   Pump.mbfdrw   revision A, nobody's; shows Pump.mbfasm B.
//   Pin.x_mbfprt  revision A, nobody's; folder Pin_x.mbfprt.
//   notes         revision A, owner ann; no extension, folder "notes".
//
// The CAD files of Pump.mbfasm A and B and of the drawing live in the test
// document-manager provider with their external references. The example of
// Shaft renamed to Shaft2, the refusals and hostile names as tables, every
// changing file call failing in turn, and the process ended at each file
// call of a rename.
#include "lifecycle/trelRenameDoc.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelFS.h"
#include "foundation/trelFileNames.h"
#include "foundation/trelFileData.h"
#include "foundation/trelTransactionRecovery.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelHistoryData.h"
#include "records/trelRevisionsData.h"
#include "server/trelDataCacheManager.h"
#include "records/trelGlobalSettings.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelCrashHarness.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestVaultGenerator.h"
#include "testsupport/trelTestZqProvider.h"
#include "testsupport/trelVaultOutcome.h"
#include "tree/trelMemTreeItem.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<trelString>>;
using Refs = std::vector<trelString>;

constexpr char16_t kAsm[] = u"Pump.mbfasm";
constexpr char16_t kShaft[] = u"Shaft.mbfprt";
constexpr char16_t kBolt[] = u"Bolt.mbfprt";
constexpr char16_t kDrawing[] = u"Pump.mbfdrw";
constexpr char16_t kPin[] = u"Pin.x_mbfprt";
constexpr char16_t kNotes[] = u"notes";
constexpr char16_t kGhost[] = u"Ghost.mbfprt";

class RenameVault {
public:
    static constexpr int64_t kFileTime = 1400000000;
    static constexpr int64_t kNoteTime = 1500000000;

    explicit RenameVault(trelStringView project = u"Pump") : m_project(project)
    {
        trel_InstallObjectManager(m_om.get());
        Table(u"tvxrc\\projects.trel", {{u"0", m_project, u"Project " + m_project}}, 3);
        Table(ProjectTable(u"attributes.trel"), {{u"Project " + m_project}, {u""}, {u"0"}, {u""}}, 1, 2);
        Table(ProjectTable(u"treeinfo.trel"),
              {Info(kAsm, u"B", u"ann"), Info(kShaft, u"A", u"ann"), Info(kBolt, u"A", u""), Info(kDrawing, u"A", u""),
               Info(kPin, u"A", u""), Info(kNotes, u"A", u"ann")},
              10, 0);
        Table(ProjectTable(u"tree.trel"),
              {{u"0", kAsm, u"1"},
               {u"1", kDrawing, u"1"},
               {u"1", kShaft, u"1"},
               {u"1", kBolt, u"1"},
               {u"0", kPin, u"1"},
               {u"0", kNotes, u"1"}},
              3);
        EXPECT_TRUE(trel_WriteTestFile(Sub(u"tvxrc\\admin.trel"), trel_TableFileBytes("#D1\t3\r\nadm\tU\t+\r\n")));

        // The assembly's revision rows hold times that drifted from its
        // files: a rename writes the pool's back.
        Document(kAsm, {u"A", u"B"}, u"7", u"8");
        for (const char16_t* name : {kShaft, kBolt, kDrawing, kPin, kNotes})
            Document(name, {u"A"}, Decimal(kFileTime), Decimal(kFileTime - 100));
        Items(kAsm, u"A", u"references.trel", {Link(kBolt, u"A"), Link(kGhost, u"A")});
        Items(kAsm, u"B", u"references.trel", {Link(kShaft, u"A"), Link(kBolt, u"A")});
        Items(kAsm, u"B", u"whereused.trel", {Link(kDrawing, u"A")});
        Items(kShaft, u"A", u"whereused.trel", {Link(kAsm, u"B")});
        Items(kBolt, u"A", u"whereused.trel", {Link(kAsm, u"B")});
        Items(kDrawing, u"A", u"references.trel", {Link(kAsm, u"B")});
        EXPECT_EQ(trelFileSystem::CreateDirectories(Sub(u"_temp\\_transactions")), 0u);

        trelHistoryData::SetClock(&NoteClock);
        trel_SetDatedNameClock(&NoteClock);
        EXPECT_TRUE(m_om->Init(false));
        SetSettings(true, false);
        PutInitialDocuments();
    }
    ~RenameVault()
    {
        trelHistoryData::SetClock(nullptr);
        trel_SetDatedNameClock(nullptr);
        trelMemTreeManager::GetInstance()->Reset();
        trel_UninstallObjectManager(m_om.get());
    }
    RenameVault(const RenameVault&) = delete;
    RenameVault& operator=(const RenameVault&) = delete;

    trelObjectManager& Om() { return *m_om; }
    trelTestZqProvider& Provider() { return m_provider; }
    const trelString& Root() const { return m_vault.Root(); }
    const trelString& Project() const { return m_project; }
    trelString Sub(trelStringView relative) const { return m_vault.Sub(relative); }
    trelString ProjectTable(trelStringView file) const
    {
        return u"projects\\" + m_project + u"\\tvxrc\\" + trelString(file);
    }
    trelString Folder(trelStringView document) const
    {
        return u"projects\\" + m_project + u"\\" + trel_FileNameToFolderName(document);
    }
    trelString Stored(trelStringView document, trelStringView revision) const
    {
        const size_t dot = document.rfind(u'.');
        const trelString ext = dot == trelStringView::npos ? trelString() : trelString(document.substr(dot + 1));
        return Folder(document) + u"\\" + trelString(revision) + u"\\_" + ext;
    }
    trelString ItemTable(trelStringView document, trelStringView revision, trelStringView file) const
    {
        return Folder(document) + u"\\" + trelString(revision) + u"\\" + trelString(file);
    }
    trelString Latest(trelStringView document) const
    {
        return u"projects\\" + m_project + u"\\latest\\" + trelString(document);
    }

    // The CAD files' references as the tests start.
    void PutInitialDocuments()
    {
        m_provider.PutDocument(Sub(Stored(kAsm, u"A"))).references = {u"C:\\Design\\Bolt.mbfprt",
                                                                      u"C:\\Design\\Ghost.mbfprt"};
        m_provider.PutDocument(Sub(Stored(kAsm, u"B"))).references = {u"C:\\Design\\Shaft.mbfprt",
                                                                      u"C:\\Design\\Bolt.mbfprt"};
        m_provider.PutDocument(Sub(Stored(kDrawing, u"A"))).references = {u"C:\\Design\\Pump.mbfasm"};
    }
    Refs RefsOf(trelStringView document, trelStringView revision) const
    {
        return m_provider.GetDocument(Sub(Stored(document, revision))).references;
    }

    // Renaming switched on or off; latest copies kept (made now) or not.
    void SetSettings(bool renameEnabled, bool latestFolder)
    {
        trelGlobalSettings settings;
        ASSERT_TRUE(m_om->GetGlobalSettings(settings));
        settings.RenameEnabled = renameEnabled ? 1 : 0;
        settings.LatestFolder = latestFolder ? 1 : 0;
        trelDataManager dm;
        ASSERT_TRUE(dm.SetGlobalSettings(settings).ok());
    }

    int32_t Rename(trelStringView user, trelStringView document, trelStringView newName)
    {
        trelRenameDoc operation;
        return operation.Execute(user, m_project, document, newName).GetCode();
    }

    // Every cell of every row of a table file; no rows for a file not there.
    Rows Cells(trelStringView relative) const
    {
        Rows rows;
        if (!trelFileSystem::Exists(Sub(relative)))
            return rows;
        trelFileData table;
        EXPECT_TRUE(table.Use(Sub(relative), trelUse::Compact));
        for (int r = 0; r < table.GetRowCount(); ++r) {
            rows.emplace_back();
            for (int c = 0; c < table.GetColCount(); ++c)
                rows.back().push_back(table.GetCellString(r, c));
        }
        return rows;
    }
    // Column 0 of every row.
    Refs Names(trelStringView relative) const
    {
        Refs names;
        for (const auto& row : Cells(relative))
            names.push_back(row.at(0));
        return names;
    }
    // Removes the rows whose cell 0 is the name and writes the table.
    void RemoveRows(trelStringView relative, trelStringView name)
    {
        trelFileData table;
        ASSERT_TRUE(table.Use(Sub(relative), trelUse::Compact));
        for (int r = table.GetRowCount() - 1; r >= 0; --r)
            if (table.GetCellString(r, 0) == name) {
                ASSERT_TRUE(table.RemoveRow(r));
            }
        ASSERT_TRUE(table.Flush());
    }
    // Marks a revision archived in its document's revisions table.
    void Archive(trelStringView document, trelStringView revision)
    {
        trelDataManager dm;
        std::unique_ptr<trelRevisionsData> table(dm.GetRevisionsData(document, m_project));
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(table->SetArchiveData(revision, trel_Format(u"archived\\%s", revision)));
        ASSERT_TRUE(table->Flush());
        m_om->GetDataCacheManager()->Clear();
    }

    static trelString Decimal(int64_t value) { return trel_Format(u"%d", static_cast<int>(value)); }
    // A row of an item table: name, revision, its configuration, quantity,
    // the parent configuration, state 1 (in the vault), not a library
    // document, an ordinary link.
    static std::vector<trelString> Link(trelStringView name, trelStringView revision)
    {
        return {trelString(name), trelString(revision), u"", u"1", u"", u"1", u"0", u"0"};
    }

private:
    static int64_t NoteClock() { return kNoteTime; }
    static std::vector<trelString> Info(trelStringView name, trelStringView latest, trelStringView owner)
    {
        return {trelString(name),
                u"N-" + trelString(name),
                trelString(name) + u" " + trelString(latest),
                trelString(latest),
                trelString(owner),
                u"",
                Decimal(kFileTime - 100),
                Decimal(kFileTime),
                u"0",
                u"0"};
    }
    void Table(trelStringView relative, const Rows& rows, int columns, int indexColumn = -1)
    {
        EXPECT_TRUE(trel_WriteTestFile(Sub(relative), trel_TestTableBytes(rows, columns, indexColumn)));
    }
    void Items(trelStringView document, trelStringView revision, trelStringView file, const Rows& rows)
    {
        Table(ItemTable(document, revision, file), rows, 8, 4);
    }
    void Document(trelStringView name, const std::vector<trelString>& revisions, const trelString& modified,
                  const trelString& created)
    {
        Rows rows;
        for (const trelString& revision : revisions)
            rows.push_back({revision, u"", modified, created});
        Table(Folder(name) + u"\\revisions.trel", rows, 4);
        for (const trelString& revision : revisions) {
            Table(
                Folder(name) + u"\\" + revision + u"\\properties.trel",
                {{u"Description", trelString(name) + u" " + revision, u""}, {u"Number", u"N-" + trelString(name), u""}},
                3);
            const trelString stored = Sub(Stored(name, revision));
            EXPECT_TRUE(trel_WriteTestFile(stored, Narrow(name) + " " + Narrow(revision)));
            EXPECT_EQ(trelFileSystem::SetModifiedTime(stored, kFileTime), 0u);
            EXPECT_EQ(trelFileSystem::SetCreatedTime(stored, kFileTime - 100), 0u);
        }
    }
    // The ASCII names of this vault as bytes.
    static std::string Narrow(trelStringView text) { return std::string(text.begin(), text.end()); }

    trelTempVault m_vault;
    trelString m_project;
    std::unique_ptr<trelObjectManager> m_om = std::make_unique<trelObjectManager>();
    trelTestZqProvider m_provider;
    trelTestZqScope m_scope{&m_provider};
};

// The history rows' user and action.
Rows HistoryActions(const RenameVault& v, trelStringView document)
{
    Rows actions;
    for (const auto& row : v.Cells(v.Folder(document) + u"\\history.trel"))
        actions.push_back({row.at(1), row.at(2)});
    return actions;
}

bool Contains(const Refs& names, trelStringView name)
{
    for (const trelString& n : names)
        if (n == name)
            return true;
    return false;
}

trelString TreeParent(trelStringView document)
{
    trelMemTreeItem* item = trelMemTreeManager::GetInstance()->FindItem(document);
    if (!item || item->Parents().empty())
        return {};
    return item->Parents().front()->GetName();
}

TEST(trelRenameDoc, ShaftRenamedToShaft2MovesItsFolderAndRenamesItWhereverThePumpAssemblyNamesIt)
{
    RenameVault v;
    ASSERT_EQ(v.Rename(u"ann", kShaft, u"Shaft2.mbfprt"), 0);

    // The folder, with its revision file and its own tables as they were.
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub(u"projects\\Pump\\Shaft_mbfprt")));
    EXPECT_EQ(trel_ReadTestFile(v.Sub(u"projects\\Pump\\Shaft2_mbfprt\\A\\_mbfprt")), "Shaft.mbfprt A");
    EXPECT_EQ(v.Cells(u"projects\\Pump\\Shaft2_mbfprt\\A\\whereused.trel"), (Rows{RenameVault::Link(kAsm, u"B")}));
    // The assembly's revision B: its CAD file and its reference list; A
    // does not use Shaft and keeps both.
    EXPECT_EQ(v.RefsOf(kAsm, u"B"), (Refs{u"C:\\Design\\Shaft2.mbfprt", u"C:\\Design\\Bolt.mbfprt"}));
    EXPECT_EQ(v.RefsOf(kAsm, u"A"), (Refs{u"C:\\Design\\Bolt.mbfprt", u"C:\\Design\\Ghost.mbfprt"}));
    EXPECT_EQ(v.Cells(v.ItemTable(kAsm, u"B", u"references.trel")),
              (Rows{RenameVault::Link(u"Shaft2.mbfprt", u"A"), RenameVault::Link(kBolt, u"A")}));
    EXPECT_EQ(v.Cells(v.ItemTable(kAsm, u"A", u"references.trel")),
              (Rows{RenameVault::Link(kBolt, u"A"), RenameVault::Link(kGhost, u"A")}));
    // The revision whose references changed gets the pool's times back:
    // column 2 modified, column 3 created.
    EXPECT_EQ(v.Cells(v.Folder(kAsm) + u"\\revisions.trel"),
              (Rows{{u"A", u"", u"7", u"8"},
                    {u"B", u"", RenameVault::Decimal(RenameVault::kFileTime),
                     RenameVault::Decimal(RenameVault::kFileTime - 100)}}));
    // The project's rows and the history.
    const Refs tree = v.Names(v.ProjectTable(u"treeinfo.trel"));
    EXPECT_TRUE(Contains(tree, u"Shaft2.mbfprt"));
    EXPECT_FALSE(Contains(tree, kShaft));
    const Refs custom = v.Names(v.ProjectTable(u"custom_properties.trel"));
    EXPECT_TRUE(Contains(custom, u"Shaft2.mbfprt"));
    EXPECT_FALSE(Contains(custom, kShaft) || Contains(custom, u"shaft.mbfprt"));
    EXPECT_EQ(HistoryActions(v, u"Shaft2.mbfprt"),
              (Rows{{u"ann", u"Renamed Document: Shaft.mbfprt to Shaft2.mbfprt"}}));
    // Memory: the pool and the tree know the new name only.
    EXPECT_TRUE(v.Om().dpExists(u"Shaft2.mbfprt", u""));
    EXPECT_FALSE(v.Om().dpExists(kShaft, u""));
    trelString project;
    EXPECT_TRUE(v.Om().dpGetProject(u"Shaft2.mbfprt", project));
    EXPECT_EQ(project, u"Pump");
    EXPECT_EQ(trelMemTreeManager::GetInstance()->FindItem(kShaft), nullptr);
    EXPECT_TRUE(trel_EqualsNoCase(TreeParent(u"Shaft2.mbfprt"), kAsm));
    // Nothing of the two transactions is left.
    EXPECT_TRUE(trel_NothingOfAnOperationLeft(trelFolderSnapshot::Take(v.Root())));
}

TEST(trelRenameDoc, ARenamedAssemblyIsRenamedInWhatItUsesInItsDrawingAndInItsLatestCopyOfAProjectNamedLikeIt)
{
    // The project's name holds the document's: the new latest path is made
    // from the new name, not by replacing the old one in the whole path.
    RenameVault v(u"Pump.mbfasm-line");
    v.SetSettings(true, true);
    ASSERT_TRUE(trelFileSystem::Exists(v.Sub(v.Latest(kAsm))));
    ASSERT_EQ(v.Rename(u"ANN", u"pump.MBFASM", u"Pump2.mbfasm"), 0);

    EXPECT_FALSE(trelFileSystem::Exists(v.Sub(v.Latest(kAsm))));
    EXPECT_EQ(trel_ReadTestFile(v.Sub(v.Latest(u"Pump2.mbfasm"))), "Pump.mbfasm B");
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub(u"projects\\Pump2.mbfasm-line")));
    EXPECT_TRUE(trelFileSystem::Exists(v.Sub(v.Folder(u"Pump2.mbfasm") + u"\\B\\_mbfasm")));
    // Where-used lists of every revision of what it uses, in every row.
    EXPECT_EQ(v.Cells(v.ItemTable(kShaft, u"A", u"whereused.trel")), (Rows{RenameVault::Link(u"Pump2.mbfasm", u"B")}));
    EXPECT_EQ(v.Cells(v.ItemTable(kBolt, u"A", u"whereused.trel")), (Rows{RenameVault::Link(u"Pump2.mbfasm", u"B")}));
    // The drawing that shows it: its list and its CAD file. Ghost.mbfprt,
    // which the vault does not hold, was passed over.
    EXPECT_EQ(v.Cells(v.ItemTable(kDrawing, u"A", u"references.trel")),
              (Rows{RenameVault::Link(u"Pump2.mbfasm", u"B")}));
    EXPECT_EQ(v.RefsOf(kDrawing, u"A"), (Refs{u"C:\\Design\\Pump2.mbfasm"}));
    EXPECT_EQ(HistoryActions(v, u"Pump2.mbfasm"), (Rows{{u"ANN", u"Renamed Document: pump.MBFASM to Pump2.mbfasm"}}));
    EXPECT_TRUE(trel_EqualsNoCase(TreeParent(kDrawing), u"Pump2.mbfasm"));
}

// A document that nothing uses and that uses nothing: its folder (and
// latest copy) move, its history, custom-property and tree-information rows
// change (and the memory tree's file follows), nothing else. A document
// that has no custom-property row (stored while no property was defined)
// is renamed too, and that table stays as it was.
TEST(trelRenameDoc, ADocumentNothingUsesChangesOnlyItsFolderLatestCopyHistoryAndProjectRows)
{
    struct Case {
        const char* what;
        bool latestFolder;
        bool copyThere;
        bool customRow;
    };
    const Case cases[] = {
        {"latest copies kept", true, true, true},
        {"latest copies kept, this one missing", true, false, true},
        {"no latest copies", false, false, true},
        {"no custom-property row", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenameVault v;
        v.SetSettings(true, c.latestFolder);
        if (c.latestFolder && !c.copyThere) {
            ASSERT_EQ(trelFileSystem::DeleteFile(v.Sub(v.Latest(kPin))), 0u);
        }
        if (!c.customRow) {
            v.RemoveRows(v.ProjectTable(u"custom_properties.trel"), kPin);
            v.RemoveRows(v.ProjectTable(u"custom_properties.trel"), u"pin.x_mbfprt");
            const Refs names = v.Names(v.ProjectTable(u"custom_properties.trel"));
            ASSERT_FALSE(names.empty()); // the other documents keep theirs
            ASSERT_FALSE(Contains(names, kPin) || Contains(names, u"pin.x_mbfprt"));
        }
        const trelFolderSnapshot before = trelFolderSnapshot::Take(v.Root());
        ASSERT_EQ(v.Rename(u"nobody", kPin, u"Pin2.x_mbfprt"), 104); // nobody's document: taken first
        ASSERT_TRUE(v.Om().dpSetOwnership(kPin, u"ann"));
        ASSERT_EQ(v.Rename(u"ann", kPin, u"Pin2.x_mbfprt"), 0);

        const trelFolderSnapshot now = trelFolderSnapshot::Take(v.Root());
        trelFolderSnapshot expected = before;
        expected.Move(v.Folder(kPin), v.Folder(u"Pin2.x_mbfprt"));
        if (c.copyThere)
            expected.Move(v.Latest(kPin), v.Latest(u"Pin2.x_mbfprt"));
        const trelString history = v.Folder(u"Pin2.x_mbfprt") + u"\\history.trel";
        for (const trelString& table :
             {history, v.ProjectTable(u"treeinfo.trel"), v.ProjectTable(u"custom_properties.trel"),
              v.ProjectTable(u"tree.trel"), trelString(u"tvxrc\\globals.trel")})
            if (now.Has(table) && (c.customRow || table != v.ProjectTable(u"custom_properties.trel")))
                expected.SetFile(table, now.Entries().at(table).bytes, trelFolderSnapshot::kAnyTime);
        EXPECT_TRUE(trel_SameSnapshot(expected, now));
        EXPECT_EQ(HistoryActions(v, u"Pin2.x_mbfprt"),
                  (Rows{{u"ann", u"Renamed Document: Pin.x_mbfprt to Pin2.x_mbfprt"}}));
        const Rows rows = v.Cells(v.ProjectTable(u"treeinfo.trel"));
        ASSERT_EQ(rows.size(), 6u);
        EXPECT_EQ(rows[4].at(0), u"Pin2.x_mbfprt");
        EXPECT_EQ(rows[4].at(1), u"N-Pin.x_mbfprt"); // the rest of the row stays
    }
}

// Refusals: the code, and the vault and the pool as they were.
TEST(trelRenameDoc, RefusedRenamesChangeNothing)
{
    struct Case {
        const char* what;
        std::function<void(RenameVault&)> setUp;
        const char16_t* user;
        const char16_t* document;
        const char16_t* newName;
        int32_t code;
    };
    const Case cases[] = {
        {"an unknown document", nullptr, u"ann", u"Nothing.mbfprt", u"N.mbfprt", 22},
        {"a new name the pool holds, in another case", nullptr, u"ann", kShaft, u"BOLT.MBFPRT", 81},
        {"renaming switched off", [](RenameVault& v) { v.SetSettings(false, false); }, u"ann", kShaft, u"Shaft2.mbfprt",
         108},
        {"a document owned by nobody", nullptr, u"ann", kBolt, u"Bolt2.mbfprt", 104},
        {"a document owned by another", nullptr, u"bob", kShaft, u"Shaft2.mbfprt", 104},
        {"a referencing document owned by another",
         [](RenameVault& v) { ASSERT_TRUE(v.Om().dpSetOwnership(kAsm, u"bob")); }, u"ann", kShaft, u"Shaft2.mbfprt",
         850},
        {"a referencing revision whose file is missing",
         [](RenameVault& v) { ASSERT_EQ(trelFileSystem::DeleteFile(v.Sub(v.Stored(kAsm, u"B"))), 0u); }, u"ann", kShaft,
         u"Shaft2.mbfprt", 52},
        {"a referencing revision archived",
         [](RenameVault& v) {
             ASSERT_EQ(trelFileSystem::DeleteFile(v.Sub(v.Stored(kAsm, u"B"))), 0u);
             v.Archive(kAsm, u"B");
         },
         u"ann", kShaft, u"Shaft2.mbfprt", 853},
        {"a part the document uses archived in the revision it uses", [](RenameVault& v) { v.Archive(kBolt, u"A"); },
         u"ann", kAsm, u"Pump2.mbfasm", 853},
        {"no tree-information row", [](RenameVault& v) { v.RemoveRows(v.ProjectTable(u"treeinfo.trel"), kShaft); },
         u"ann", kShaft, u"Shaft2.mbfprt", 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenameVault v;
        if (c.setUp)
            c.setUp(v);
        const trelFolderSnapshot before = trelFolderSnapshot::Take(v.Root());
        EXPECT_EQ(v.Rename(c.user, c.document, c.newName), c.code);
        EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(v.Root())));
        EXPECT_EQ(v.RefsOf(kAsm, u"B"), (Refs{u"C:\\Design\\Shaft.mbfprt", u"C:\\Design\\Bolt.mbfprt"}));
        if (c.code != 22) {
            EXPECT_TRUE(v.Om().dpExists(c.document, u""));
            EXPECT_NE(trelMemTreeManager::GetInstance()->FindItem(c.document), nullptr);
        }
        EXPECT_FALSE(c.code != 81 && v.Om().dpExists(c.newName, u""));
    }
}

// New names that would leave the folder, meet a reserved or another
// document's folder, or leave the revision files behind: 100, nothing
// changed.
TEST(trelRenameDoc, HostileNewNamesAreRefusedWith100)
{
    RenameVault v;
    const trelFolderSnapshot before = trelFolderSnapshot::Take(v.Root());
    const trelString tooLong = trelString(249, u'x') + u".mbfprt"; // 256 units
    const trelString loneSurrogate = trelString(1, static_cast<char16_t>(0xD800)) + u"x.mbfprt";
    struct Case {
        const char16_t* document;
        trelString newName;
    };
    const Case cases[] = {
        {kShaft, u""},
        {kShaft, u".."},
        {kShaft, u"a\\b.mbfprt"},
        {kShaft, u"c:x.mbfprt"},
        {kShaft, u"CON.mbfprt"},
        {kShaft, loneSurrogate},
        {kShaft, tooLong},
        {kShaft, u"Shaft2.mbfasm"}, // another extension
        {kShaft, u"Shaft2"},
        {kNotes, u"latest"},
        {kNotes, u"Latest"},
        {kNotes, u"TVXRC"},
        {kNotes, u"Obsolete"},
        {kNotes, u"."},
        {kNotes, u"notes.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.newName.begin(), c.newName.end()));
        EXPECT_EQ(v.Rename(u"ann", c.document, c.newName), 100);
        EXPECT_TRUE(trel_SameSnapshot(before, trelFolderSnapshot::Take(v.Root())));
        EXPECT_TRUE(v.Om().dpExists(c.document, u""));
    }
    // A folder already there that no document owns is taken too. (The
    // folder-name rule swaps '.' and '_' after the last '.', so two names
    // share a folder only when they are one name without regard to case,
    // which the pool refuses first: 81.)
    ASSERT_EQ(trelFileSystem::CreateDirectory(v.Sub(v.Folder(u"Spare.mbfprt"))), 0u);
    EXPECT_EQ(v.Rename(u"ann", kShaft, u"spare.MBFPRT"), 100);
    // Another letter case of the extension is the same extension.
    EXPECT_EQ(v.Rename(u"ann", kShaft, u"Shaft2.MBFPRT"), 0);
    EXPECT_TRUE(trelFileSystem::Exists(v.Sub(u"projects\\Pump\\Shaft2_MBFPRT\\A\\_mbfprt")));
}

// The rename with a referencing assembly and a latest copy; each file call
// that changes something fails in turn (in a second round also the next
// call of its kind, which lands in the undo): the vault is as before, the
// pool, the memory tree and the CAD references too; or the rename is
// whole.
TEST(trelRenameDoc, EachFailingFileCallLeavesTheVaultAndMemoryBeforeOrAfterARename)
{
    const std::vector<trelString> outside = {u"tvxrc\\globals.trel", u"projects\\Pump\\tvxrc\\tree.trel"};
    trelVaultOutcome outcome;
    {
        RenameVault reference;
        reference.SetSettings(true, true);
        const trelFolderSnapshot before = trelFolderSnapshot::Take(reference.Root());
        ASSERT_EQ(reference.Rename(u"ann", kShaft, u"Shaft2.mbfprt"), 0);
        outcome = trelVaultOutcome::Between(before, trelFolderSnapshot::Take(reference.Root()), outside);
    }
    ASSERT_FALSE(outcome.changed.empty());

    const trelFsCall changingCalls[] = {trelFsCall::Write,           trelFsCall::Sync,   trelFsCall::CreateDirectory,
                                        trelFsCall::DeleteFile,      trelFsCall::Move,   trelFsCall::Copy,
                                        trelFsCall::RemoveDirectory, trelFsCall::Replace};
    int failedRenames = 0;
    for (trelFsCall call : changingCalls) {
        for (int secondFault = 0; secondFault < 2; ++secondFault) {
            bool finished = false;
            for (uint32_t nth = 1; !finished && nth < 200; ++nth) {
                SCOPED_TRACE(testing::Message() << "call kind " << static_cast<int>(call) << ", call " << nth
                                                << (secondFault ? " and the next one" : ""));
                RenameVault v;
                v.SetSettings(true, true);
                trelFolderSnapshot before = trelFolderSnapshot::Take(v.Root());
                int32_t code = -1;
                {
                    trelFaultScope faults;
                    const int rule = faults.Fail(call, kWinErrorAccessDenied, v.Root() + u"*", nth);
                    if (secondFault)
                        (void)faults.Fail(call, kWinErrorAccessDenied, v.Root() + u"*", nth + 1);
                    code = v.Rename(u"ann", kShaft, u"Shaft2.mbfprt");
                    finished = faults.Fired(rule) == 0;
                }
                // An undo that failed leaves its journal to the next start.
                ASSERT_GE(trel_RecoverTransactions(v.Root()), 0);
                trelFolderSnapshot now = trelFolderSnapshot::Take(v.Root());
                trel_DropCommittedJournals(now);
                for (trelFolderSnapshot* s : {&before, &now})
                    for (const trelString& file : outside)
                        s->Remove(file);
                if (code != 0) {
                    ++failedRenames;
                    EXPECT_TRUE(trel_SameSnapshot(before, now));
                    EXPECT_TRUE(v.Om().dpExists(kShaft, u""));
                    EXPECT_FALSE(v.Om().dpExists(u"Shaft2.mbfprt", u""));
                    EXPECT_NE(trelMemTreeManager::GetInstance()->FindItem(kShaft), nullptr);
                    EXPECT_EQ(v.RefsOf(kAsm, u"B"), (Refs{u"C:\\Design\\Shaft.mbfprt", u"C:\\Design\\Bolt.mbfprt"}));
                } else {
                    EXPECT_TRUE(trel_SameSnapshot(outcome.Apply(before), now));
                    EXPECT_TRUE(v.Om().dpExists(u"Shaft2.mbfprt", u""));
                    EXPECT_NE(trelMemTreeManager::GetInstance()->FindItem(u"Shaft2.mbfprt"), nullptr);
                    EXPECT_EQ(v.RefsOf(kAsm, u"B"), (Refs{u"C:\\Design\\Shaft2.mbfprt", u"C:\\Design\\Bolt.mbfprt"}));
                }
                if (::testing::Test::HasFailure())
                    return;
            }
            EXPECT_TRUE(finished) << "the loop reached the end of the rename's calls";
        }
    }
    EXPECT_GT(failedRenames, 10);
}

// The journal fails from each of its calls on in turn (the commit mark
// among them, and its removal): the rename answers what the next start
// keeps.
TEST(trelRenameDoc, ARenameWhoseJournalFailsAnswersWhatTheNextStartKeeps)
{
    const std::vector<trelString> outside = {u"tvxrc\\globals.trel", u"projects\\Pump\\tvxrc\\tree.trel"};
    bool finished = false;
    int failed = 0, done = 0;
    for (uint32_t n = 1; !finished && n < 100; ++n) {
        SCOPED_TRACE(testing::Message() << "the journal fails from its call " << n);
        RenameVault v;
        v.SetSettings(true, true);
        trelFolderSnapshot before = trelFolderSnapshot::Take(v.Root());
        int32_t code = -1;
        {
            trelFaultScope faults;
            const int journal = trel_FailJournalFrom(n);
            code = v.Rename(u"ann", kShaft, u"Shaft2.mbfprt");
            finished = faults.Fired(journal) == 0;
        }
        ASSERT_GE(trel_RecoverTransactions(v.Root()), 0);
        trelFolderSnapshot now = trelFolderSnapshot::Take(v.Root());
        EXPECT_TRUE(trel_NothingOfAnOperationLeft(now));
        if (code == 0) {
            ++done;
            EXPECT_EQ(v.RefsOf(kAsm, u"B"), (Refs{u"C:\\Design\\Shaft2.mbfprt", u"C:\\Design\\Bolt.mbfprt"}));
            continue;
        }
        ++failed;
        for (trelFolderSnapshot* s : {&before, &now})
            for (const trelString& file : outside)
                s->Remove(file);
        EXPECT_TRUE(trel_SameSnapshot(before, now));
        EXPECT_EQ(v.RefsOf(kAsm, u"B"), (Refs{u"C:\\Design\\Shaft.mbfprt", u"C:\\Design\\Bolt.mbfprt"}));
    }
    EXPECT_TRUE(finished) << "the loop reached the end of the journal's calls";
    EXPECT_GT(failed, 1);
    EXPECT_GT(done, 0);
}

// The process ends at each file call of the rename in turn (sampled ones in
// a child process that really ends there); the next start's recovery leaves
// the vault as before or as after, with nothing of the journal left.
TEST(trelRenameDoc, ARenameEndedAtAnyFileCallSettlesAsBeforeOrAsAfter)
{
    for (const bool journalFails : {false, true}) {
        SCOPED_TRACE(journalFails ? "the journal fails after its first write" : "no fault");
        RenameVault v;
        v.SetSettings(true, true);
        trelObjectManager& om = v.Om();
        trelCrashTest test;
        test.vault = v.Root();
        test.work = [&v] { return v.Rename(u"ann", kShaft, u"Shaft2.mbfprt") == 0; };
        // What the process holds, as before the rename: the pool's and the
        // tree's name, no cached table, the CAD files' references.
        test.reset = [&] {
            om.GetDataCacheManager()->Clear();
            if (om.dpExists(u"Shaft2.mbfprt", u""))
                (void)om.dpRename(u"Shaft2.mbfprt", kShaft);
            trelMemTreeManager* tree = trelMemTreeManager::GetInstance();
            if (tree->FindItem(u"Shaft2.mbfprt"))
                (void)tree->RenameItem(u"Shaft2.mbfprt", kShaft);
            v.PutInitialDocuments();
        };
        test.start = [&v] { return trel_RecoverTransactions(v.Root()) >= 0; };
        // The server's log, the indexer's flag and the memory tree's file are
        // written outside the transactions.
        test.filter = [](trelFolderSnapshot s) {
            s.Remove(u"server.log");
            s.Remove(u"tvxrc\\globals.trel");
            s.Remove(u"projects\\Pump\\tvxrc\\tree.trel");
            return s;
        };
        test.childEvery = 9;
        if (journalFails)
            test.faults = [] { (void)trel_FailJournalFrom(3); };
        const trelCrashTestCounts counts = trel_RunCrashTest(test);
        EXPECT_GT(counts.crashPoints, 20u);
        EXPECT_GT(counts.asBefore, 10u);
        if (!journalFails) {
            EXPECT_GT(counts.asAfter, 0u);
        }
        EXPECT_GT(counts.children, 2u);
    }
}

} // namespace
