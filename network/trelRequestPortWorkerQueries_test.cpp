// The request port's document queries, previews and reference requests over
// loopback sockets, on a small generated vault with a few documents added by
// hand. Replies are compared byte for byte.
#include "foundation/trelFileData.h"
#include "platform/trelFileSystem.h"
#include "records/trelDocumentInfo.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTestBytes.h"
#include "testsupport/trelTestCompound.h"
#include "testsupport/trelTestRequestVault.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace trelWire;
using namespace std::string_literals;

namespace {

class RequestQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A part of prj001 with revisions A (archived) and B; an assembly
        // that uses a part once.
        Write(u"projects\\prj001\\bracket_mbfprt\\revisions.trel",
              trel_TableFileBytes("#D2\t4\r\nA\tarchive-7\t-1\t-1\r\nB\t\t-1\t-1\r\n"));
        ASSERT_TRUE(
            vault.Om().dpAdd(u"Bracket.mbfprt", u"prj001", u"B", u"", u"N-1", u"Bracket", u"", 1600000000, 1500000000));
        Write(u"projects\\prj001\\asm1_mbfasm\\revisions.trel", trel_TableFileBytes("#D1\t4\r\nA\t\t-1\t-1\r\n"));
        Write(u"projects\\prj001\\asm1_mbfasm\\A\\references.trel",
              trel_TableFileBytes("#4\r\n#D1\t8\r\nprt1.mbfprt\tA\t\t1\t\t1\t0\t0\r\n"));
        Write(u"projects\\prj001\\prt1_mbfprt\\revisions.trel", trel_TableFileBytes("#D1\t4\r\nA\t\t-1\t-1\r\n"));
        ASSERT_TRUE(vault.Om().dpAdd(u"asm1.mbfasm", u"prj001", u"A", u"", u"N-2", u"Frame", u"", 1000, 1000));
        ASSERT_TRUE(vault.Om().dpAdd(u"prt1.mbfprt", u"prj001", u"A", u"", u"N-3", u"Pin", u"", 1234567890, 1000));
    }
    // "loose.pdf", a document outside revision management of the project
    // that keeps its files in the vault's folder "open", below "sub".
    void AddUnmanaged()
    {
        const trelString project = vault.OpenProject();
        Write(u"projects\\" + project + u"\\loose_pdf\\revisions.trel",
              trel_TableFileBytes("#D1\t4\r\nNot Revision Managed\t\t-1\t-1\r\n"));
        Write(u"projects\\" + project + u"\\loose_pdf\\referenceonlyattributes.trel",
              trel_TableFileBytes("#1\r\n#D2\t1\r\n0\r\nsub\\\r\n"));
        Write(u"open\\sub\\loose.pdf", "a loose file\r\n");
        ASSERT_TRUE(vault.Om().dpAdd(u"loose.pdf", project, u"Not Revision Managed", u"", u"", u"", u"", 0, 0));
    }
    void Write(trelStringView relative, const std::string& bytes)
    {
        ASSERT_TRUE(trel_WriteTestFile(vault.Ports().Vault().Sub(relative), bytes));
    }
    std::string Ask(uint32_t code, std::string_view body, std::u16string_view project = u"")
    {
        return trel_AskRequestPort(vault.RequestPort(), u"ann", u"pw-ann", code, body, project);
    }

    trelTestRequestVault vault;
};

std::string Hex(std::string_view hex)
{
    return trel_HexToBytes(hex);
}

} // namespace

TEST_F(RequestQueries, RevisionListsByteForByte)
{
    // 16: status, the labels, then a 16-bit value per label (1 archived).
    EXPECT_EQ(trel_BytesToHex(Ask(16, ArchiveString(u"bracket.mbfprt"))),
              trel_BytesToHex(Hex("00 00 00 00  02 00  FF FE FF 01 41 00  FF FE FF 01 42 00  02 00  01 00  00 00")));
    // 14: the labels alone.
    EXPECT_EQ(Ask(14, ArchiveString(u"bracket.mbfprt")),
              Hex("00 00 00 00  02 00  FF FE FF 01 41 00  FF FE FF 01 42 00"));
    // 24 with times: one 32-bit time per label after the labels (A has no
    // stored file, -1; B 1600000000); without the flag, none.
    EXPECT_EQ(Ask(24, ArchiveString(u"bracket.mbfprt") + U32(1)),
              Hex("00 00 00 00  02 00  FF FE FF 01 41 00  FF FE FF 01 42 00  FF FF FF FF  00 10 5E 5F"));
    EXPECT_EQ(Ask(24, ArchiveString(u"bracket.mbfprt") + U32(0)),
              Hex("00 00 00 00  02 00  FF FE FF 01 41 00  FF FE FF 01 42 00"));
    // Not in the vault: 22 alone.
    EXPECT_EQ(Ask(16, ArchiveString(u"nosuch.pdf")), Hex("16 00 00 00"));
}

TEST_F(RequestQueries, AHeaderProjectReadsNothingOutsideTheDocument)
{
    // A revisions table where a climbing project would find it.
    Write(u"tvxrc\\secret_pdf\\revisions.trel", trel_TableFileBytes("#D1\t4\r\nX\t\t-1\t-1\r\n"));
    for (const char16_t* project : {u"..\\tvxrc", u"../tvxrc", u".."}) {
        SCOPED_TRACE(trel_Utf16ToUtf8(project));
        EXPECT_EQ(Ask(24, ArchiveString(u"secret.pdf") + U32(1), project), Hex("32 00 00 00"));
        EXPECT_EQ(Ask(127, ArchiveString(u"secret.pdf") + ArchiveString(u"X") + ArchiveString(u""), project),
                  Hex("16 00 00 00  00 00 00 00"));
        // A document of the pool is read from its own project.
        EXPECT_EQ(Ask(14, ArchiveString(u"bracket.mbfprt"), project),
                  Hex("00 00 00 00  02 00  FF FE FF 01 41 00  FF FE FF 01 42 00"));
    }
}

TEST_F(RequestQueries, RevisionsThatClimbOutAnswer22)
{
    for (const char16_t* revision : {u"..", u"A/../x", u"A\\..\\x"}) {
        SCOPED_TRACE(trel_Utf16ToUtf8(revision));
        EXPECT_EQ(Ask(127, ArchiveString(u"prt1.mbfprt") + ArchiveString(revision) + ArchiveString(u"")),
                  Hex("16 00 00 00  00 00 00 00"));
        EXPECT_EQ(Ask(88, ArchiveString(u"asm1.mbfasm") + ArchiveString(revision) + U32(0) + U32(0)),
                  Hex("16 00 00 00"));
        EXPECT_EQ(Ask(89, ArchiveString(u"asm1.mbfasm") + ArchiveString(revision) + U32(0) + U32(0)),
                  Hex("16 00 00 00"));
        // Viewer data and where-used: the error leads the reply message.
        const std::string viewer = Ask(62, Message(StoreString(u"prt1.mbfprt") + StoreString(revision)));
        EXPECT_EQ(viewer, Message(U32(22)));
        const std::string whereUsed =
            Ask(112, Message(U32(112) + StoreString(u"prt1.mbfprt") + StoreString(revision) + StoreString(u"")));
        ASSERT_GE(whereUsed.size(), 8u);
        EXPECT_EQ(whereUsed.substr(4, 4), U32(22));
    }
}

TEST_F(RequestQueries, ReferencesByTierOfOneLinkByteForByte)
{
    // 89 for asm1 -> prt1: status, the table's object form (the byte 2, one
    // row of 11 texts as a text-array object, 11 columns, 1 row), then one
    // access value (ann may write prj001: 1) and one modified time.
    const std::string row = ArchiveString(u"prt1.mbfprt") + ArchiveString(u"A") + ArchiveString(u"1") +
                            ArchiveString(u"Pin") + ArchiveString(u"N-3") + ArchiveString(u"prj001") +
                            ArchiveString(u"0") + ArchiveString(u"") + ArchiveString(u"2") +
                            ArchiveString(u"Project prj001") + ArchiveString(u"0");
    const std::string expected = Hex("00 00 00 00  02  01 00  FF FF 00 00 0C 00") + "CStringArray" + Hex("0B 00") +
                                 row + Hex("0B 00 00 00  01 00 00 00") + Hex("01 00 00 00  01 00 00 00") +
                                 Hex("01 00 00 00  D2 02 96 49");
    EXPECT_EQ(trel_BytesToHex(Ask(89, ArchiveString(u"asm1.mbfasm") + ArchiveString(u"") + U32(0) + U32(0))),
              trel_BytesToHex(expected));
    // 88 gives the same for a link whose revision the vault holds.
    EXPECT_EQ(Ask(88, ArchiveString(u"asm1.mbfasm") + ArchiveString(u"A") + U32(0) + U32(0)), expected);
    // A part without references: status and an empty record.
    EXPECT_EQ(Ask(89, ArchiveString(u"prt1.mbfprt") + ArchiveString(u"") + U32(0) + U32(0)),
              Hex("00 00 00 00  02  00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"));
}

TEST_F(RequestQueries, LoopCheckAnswersTheFlagOnlyAfterCodeZero)
{
    EXPECT_EQ(Ask(30, ArchiveString(u"asm1.mbfasm") + ArchiveString(u"PRT1.mbfprt")), Hex("00 00 00 00 01 00 00 00"));
    EXPECT_EQ(Ask(30, ArchiveString(u"prt1.mbfprt") + ArchiveString(u"asm1.mbfasm")), Hex("00 00 00 00 00 00 00 00"));
    EXPECT_EQ(Ask(30, ArchiveString(u"nosuch.mbfasm") + ArchiveString(u"asm1.mbfasm")), Hex("16 00 00 00"));
}

TEST_F(RequestQueries, PreviewPictureWithAndWithout)
{
    // A document outside revision management: its stored preview file.
    AddUnmanaged();
    const trelString stored = trelDataManager::GetPreviewBitmapPath(vault.OpenProject(), u"loose.pdf", u"");
    ASSERT_FALSE(stored.empty());
    ASSERT_TRUE(trel_WriteTestFile(stored, Hex("05 00 00 00") + "ABCDE"));
    const std::string body = ArchiveString(u"loose.pdf") + ArchiveString(u"") + ArchiveString(u"");
    EXPECT_EQ(Ask(127, body), Hex("00 00 00 00  01 00 00 00  05 00 00 00  41 42 43 44 45"));
    // 13 carries the same picture in its record (kind, size, then the
    // byte block with its own length).
    EXPECT_EQ(Ask(13, Message(U32(13) + StoreString(u"loose.pdf") + StoreString(u"") + StoreString(u""))),
              Message(U32(0) + StoreString(u"") + U32(1) + U32(5) + U32(5) + "ABCDE"));
    // A stored count of 0: 112, then a single 0.
    ASSERT_TRUE(trel_WriteTestFile(stored, Hex("00 00 00 00")));
    EXPECT_EQ(Ask(127, body), Hex("70 00 00 00  00 00 00 00"));
    // A managed part whose stored file holds no picture: 107, then 0.
    EXPECT_EQ(Ask(127, ArchiveString(u"prt1.mbfprt") + ArchiveString(u"") + ArchiveString(u"")),
              Hex("6B 00 00 00  00 00 00 00"));
}

TEST_F(RequestQueries, SummariesStopAtTheFirstFailure)
{
    // 39: one summary object per document when every one is answered; the
    // first failing code alone otherwise (here the lock).
    const std::string two = ArchiveStringArray({u" bracket.mbfprt ", u"new.pdf"}) + ArchiveStringArray({});
    const std::string answer = Ask(39, two);
    ASSERT_GE(answer.size(), 4u);
    EXPECT_EQ(answer.substr(0, 4), U32(0));
    EXPECT_NE(answer.find(ArchiveString(u"Bracket")), std::string::npos);
    vault.Om().RefuseServerLockForTest(true);
    EXPECT_EQ(Ask(39, two), Hex("0A 00 00 00"));
    // 17 waits for the lock for writing too.
    EXPECT_EQ(Ask(17, ArchiveString(u"pw-ann") + ArchiveString(u"x")), Hex("0A 00 00 00"));
    vault.Om().RefuseServerLockForTest(false);
    // 17 with a wrong old password: the authentication code.
    EXPECT_EQ(Ask(17, ArchiveString(u"wrong") + ArchiveString(u"x")), Hex("1E 00 00 00"));
}

TEST_F(RequestQueries, DocumentInformationCarriesEachRevisionsTables)
{
    // 5: the status, then the record's archive form with no tag of its own.
    Write(u"projects\\prj001\\asm1_mbfasm\\history.trel",
          trel_TableFileBytes("#D1\t4\r\n1/2/2020\tann\tCheck In\tfirst\r\n"));
    // Eight document-level rows and one of a configuration.
    Write(u"projects\\prj001\\asm1_mbfasm\\A\\properties.trel",
          trel_TableFileBytes("#D9\t3\r\nDescription\tFrame\t\r\nNumber\tN-2\t\r\nRevision\tA\t\r\nStatus\t\t\r\n"
                              "Author\tann\t\r\nZeta\tz\t\r\nMaterial\tSteel\t\r\nFinish\tRed\tDefault\r\n"
                              "alpha\ta\t\r\n"));
    const std::string answer = Ask(5, ArchiveString(u"ASM1.mbfasm"), u"..\\tvxrc");
    ASSERT_GE(answer.size(), 4u);
    ASSERT_EQ(answer.substr(0, 4), U32(0));
    const std::string record = answer.substr(4);
    trelMemoryByteSource source(record);
    trelMfcArchive ar(source);
    trelDocumentInfo info;
    info.Serialize(ar);
    EXPECT_EQ(source.Remaining(), 0u);
    EXPECT_EQ(info.GetRevisionList(), trelStringArray{u"A"});
    trelString date, user, action, note;
    info.ResetHistory();
    ASSERT_TRUE(info.GetNextHistory(date, user, action, note));
    EXPECT_EQ(note, u"first");
    EXPECT_EQ(info.GetProjectDescription(u"PRJ001"), u"Project prj001");
    trelDocRevInfo* revision = info.GetRevisionRecord(u"A");
    ASSERT_NE(revision, nullptr);
    ASSERT_EQ(revision->GetReferencesData().GetRowCount(), 1);
    EXPECT_EQ(revision->GetReferencesData().GetCellString(0, 0), u"prt1.mbfprt");
    EXPECT_EQ(revision->GetReferencesData().GetCellString(0, 5), u"prj001");
    // prt1's where-used view is read from its table, here none.
    EXPECT_EQ(revision->GetWhereUsedData().GetRowCount(), 0);
    // The properties as every property list gives them: the table's first
    // five rows, the vault's custom properties in their defined order (a
    // configuration's value is none of the document's), then the other
    // names sorted without regard to case.
    std::vector<std::string> properties;
    const trelFileData& list = revision->GetPropertyData();
    for (int row = 0; row < list.GetRowCount(); ++row)
        properties.push_back(trel_Utf16ToUtf8(list.GetCellString(row, 0)) + "=" +
                             trel_Utf16ToUtf8(list.GetCellString(row, 1)));
    EXPECT_EQ(properties, (std::vector<std::string>{"Description=Frame", "Number=N-2", "Revision=A",
                                                    "Status=", "Author=ann", "Material=Steel",
                                                    "Finish=", "Vendor=", "Mass=", "Designer=", "alpha=a", "Zeta=z"}));
    // Not in the vault: 22 alone.
    EXPECT_EQ(Ask(5, ArchiveString(u"nosuch.mbfasm")), Hex("16 00 00 00"));
}
