// The document queries over a small generated vault: revision lists,
// summaries, preview pictures, viewer data and the password change.
#include "datamgr/trelDataManager.h"

#include "datamgr/trelPreviewSections.h"
#include "platform/trelFileSystem.h"
#include "platform/trelShareLock.h"
#include "records/trelDocumentSummary.h"
#include "records/trelQVDRequestInfo.h"
#include "records/trelQVDResponseInfo.h"
#include "testsupport/trelAllocWatch.h"
#include "testsupport/trelFakeRevScheme.h"
#include "testsupport/trelResultParts.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTestCompound.h"
#include "testsupport/trelTestRequestVault.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::string_literals;

namespace {

// Builds a four-byte little-endian count followed by the given bytes, the layout the preview cases
// store. For example, Counted(3, "xyz") gives 03 00 00 00 then "xyz". A negative count passes
// through uint32_t, so -1 gives FF FF FF FF.
std::string Counted(int32_t count, std::string_view bytes)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char(uint32_t(count) >> (8 * i));
    return out + std::string(bytes);
}

// Each test gets a fresh vault and a fresh trelDataManager. The managed part Bracket.mbfprt of
// prj001 is written and added in SetUp, before any test body runs.
class DocQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The revision labels the summary test expects come from this scheme: A, A.1 and A+ for a
        // new document, and C, B.1 and B+ after B.
        vault.Om().SetRevManagerForTest(std::make_shared<trelFakeRevScheme>());
        // A part of prj001 with an archived revision A and the latest B.
        ASSERT_TRUE(trel_WriteTestFile(vault.Ports().Vault().Sub(u"projects\\prj001\\bracket_mbfprt\\revisions.trel"),
                                       trel_TableFileBytes("#D2\t4\r\nA\tarchive-7\t-1\t-1\r\nB\t\t-1\t-1\r\n")));
        // The revision table written just above marks A as archived through its non-empty second
        // column, and lists B with that column empty. The first time passed here is the one the
        // tests read back as B's time and as the saved time, 1600000000.
        ASSERT_TRUE(
            vault.Om().dpAdd(u"Bracket.mbfprt", u"prj001", u"B", u"", u"N-1", u"Bracket", u"", 1600000000, 1500000000));
    }
    // Resolves a path relative to the vault's root folder.
    trelString Sub(trelStringView relative) { return vault.Ports().Vault().Sub(relative); }
    // "loose.pdf", a document outside revision management of the project
    // that keeps its files in the vault's folder "open", below "sub".
    void AddUnmanaged()
    {
        // The revision table gets its single row "Not Revision Managed". The reference-only
        // attribute table names "sub\" as the folder that holds the file below "open".
        const trelString project = vault.OpenProject();
        ASSERT_TRUE(trel_WriteTestFile(Sub(u"projects\\" + project + u"\\loose_pdf\\revisions.trel"),
                                       trel_TableFileBytes("#D1\t4\r\nNot Revision Managed\t\t-1\t-1\r\n")));
        ASSERT_TRUE(trel_WriteTestFile(Sub(u"projects\\" + project + u"\\loose_pdf\\referenceonlyattributes.trel"),
                                       trel_TableFileBytes("#1\r\n#D2\t1\r\n0\r\nsub\\\r\n")));
        ASSERT_TRUE(trel_WriteTestFile(Sub(u"open\\sub\\loose.pdf"), "a loose file\r\n"));
        // No number, description or times are given, so this entry has only its name, project and
        // revision row.
        ASSERT_TRUE(vault.Om().dpAdd(u"loose.pdf", project, u"Not Revision Managed", u"", u"", u"", u"", 0, 0));
    }
    // The revision file of the first generated part and its path.
    const trelGenDocument& Part()
    {
        // Part takes the first generated document of kind Part. If there is none, the test fails
        // but still returns the first document, so the model must hold at least one document.
        for (const trelGenDocument& d : vault.Model().documents)
            if (d.kind == trelGenKind::Part)
                return d;
        ADD_FAILURE() << "no part";
        return vault.Model().documents.front();
    }
    // d.project is an index into the model's project list.
    trelString ProjectOf(const trelGenDocument& d) { return vault.Model().projects[d.project].name; }

    trelTestRequestVault vault;
    trelDataManager dm;
};

TEST_F(DocQueries, RevisionListsMarkArchivedRevisionsAndCarryTimes)
{
    // code starts at -1, so a call that never sets it cannot pass for one that returns 0.
    trelStringArray revisions;
    std::vector<uint16_t> archived;
    int code = -1;
    // The pool's project is used whatever the caller names.
    ASSERT_TRUE(trel_ResultParts(dm.GetExistingRevisions2(u"bracket.MBFPRT", u"..\\tvxrc", revisions, archived), code));
    EXPECT_EQ(revisions, (trelStringArray{u"A", u"B"}));
    // The archived flags run parallel to the revisions. A gets 1 because its archive column is
    // filled; B gets 0.
    EXPECT_EQ(archived, (std::vector<uint16_t>{1, 0}));
    ASSERT_TRUE(trel_ResultParts(dm.GetExistingRevisions(u"Bracket.mbfprt", u"", revisions), code));
    EXPECT_EQ(revisions, (trelStringArray{u"A", u"B"}));
    // times is preloaded with one value. The expected two-element result shows that the list is
    // replaced rather than appended to.
    std::vector<int32_t> times{7};
    ASSERT_TRUE(trel_ResultParts(dm.GetDocumentRevisions(u"Bracket.mbfprt", u"", revisions, true, times), code));
    // A has no stored file: -1; B the pool's time.
    EXPECT_EQ(times, (std::vector<int32_t>{-1, 1600000000}));
    // Passing false leaves the times list empty even though it held values from the call before.
    ASSERT_TRUE(trel_ResultParts(dm.GetDocumentRevisions(u"Bracket.mbfprt", u"", revisions, false, times), code));
    EXPECT_TRUE(times.empty());

    // Outside the pool: 22 for the first two; the third reads the folder
    // the caller names, but only a safe one.
    EXPECT_FALSE(trel_ResultParts(dm.GetExistingRevisions(u"nosuch.pdf", u"prj001", revisions), code));
    // 22 is the code for a name the pool does not hold.
    EXPECT_EQ(code, 22);
    EXPECT_FALSE(trel_ResultParts(dm.GetExistingRevisions2(u"nosuch.pdf", u"prj001", revisions, archived), code));
    EXPECT_EQ(code, 22);
    // The secret table sits in "tvxrc", a sibling of "projects". The loose table sits inside
    // prj001's folder but is never added to the pool.
    ASSERT_TRUE(trel_WriteTestFile(Sub(u"tvxrc\\secret_pdf\\revisions.trel"),
                                   trel_TableFileBytes("#D1\t4\r\nX\t\t-1\t-1\r\n")));
    ASSERT_TRUE(trel_WriteTestFile(Sub(u"projects\\prj001\\loose_pdf\\revisions.trel"),
                                   trel_TableFileBytes("#D1\t4\r\nL\t\t-1\t-1\r\n")));
    // Each project name either climbs out of the projects folder or is empty. Every one is refused
    // with 50 and leaves the revision list cleared.
    for (const char16_t* project : {u"..\\tvxrc", u"..", u"prj001\\..\\..\\tvxrc", u""}) {
        EXPECT_FALSE(trel_ResultParts(dm.GetDocumentRevisions(u"secret.pdf", project, revisions, true, times), code));
        EXPECT_EQ(code, 50);
        EXPECT_TRUE(revisions.empty());
    }
    // loose.pdf is absent from the pool, but its table lies inside a named project folder, so its
    // rows are read: just L.
    ASSERT_TRUE(trel_ResultParts(dm.GetDocumentRevisions(u"loose.pdf", u"prj001", revisions, true, times), code));
    EXPECT_EQ(revisions, trelStringArray{u"L"});

    // With the server lock refused, a pooled document fails with 10 instead of being looked up.
    vault.Om().RefuseServerLockForTest(true);
    EXPECT_FALSE(trel_ResultParts(dm.GetExistingRevisions(u"Bracket.mbfprt", u"", revisions), code));
    EXPECT_EQ(code, 10);
    vault.Om().RefuseServerLockForTest(false);
}

TEST_F(DocQueries, SummaryOfNamesInsideAndOutsideTheVault)
{
    trelDocumentSummary summary;
    int code = -1;
    // Not in the vault: the scheme's first revisions; access to the named
    // project (ann writes prj001; carol is not named there).
    ASSERT_TRUE(trel_ResultParts(dm.GetDocumentSummary(u"new.mbfprt", u"prj001", u"ann", summary), code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(summary.m_strPrimaryRev, u"A");
    EXPECT_EQ(summary.m_strSecondaryRev, u"A.1");
    EXPECT_EQ(summary.m_strWorkingRev, u"A+");
    EXPECT_EQ(summary.m_strDefaultRev, u"A");
    EXPECT_EQ(summary.m_nAccess, 1);
    EXPECT_EQ(summary.m_strStatusPropertyName, u"Status");
    // A document outside the vault has no number.
    EXPECT_TRUE(summary.m_strNumber.empty());
    ASSERT_TRUE(trel_ResultParts(dm.GetDocumentSummary(u"new.mbfprt", u"", u"ann", summary), code));
    EXPECT_EQ(summary.m_nAccess, 0);

    // In the vault: the pool's facts and the next revisions after B.
    ASSERT_TRUE(trel_ResultParts(dm.GetDocumentSummary(u"bracket.mbfprt", u"prj001", u"ann", summary), code));
    EXPECT_EQ(summary.m_strNumber, u"N-1");
    EXPECT_EQ(summary.m_strProject, u"prj001");
    EXPECT_EQ(summary.m_strProjectDescription, u"Project prj001");
    EXPECT_EQ(summary.m_strCurrentRevision, u"B");
    EXPECT_EQ(summary.m_strPrimaryRev, u"C");
    EXPECT_EQ(summary.m_strSecondaryRev, u"B.1");
    EXPECT_EQ(summary.m_strWorkingRev, u"B+");
    EXPECT_EQ(summary.m_strDefaultRev, u"C");
    EXPECT_EQ(summary.m_nItemType, 3);
    EXPECT_EQ(summary.m_nSavedTime, 1600000000);
}

TEST_F(DocQueries, PreviewComesFromTheStoredFileOrTheStoredPreview)
{
    const trelGenDocument& part = Part();
    // This is the stored file of the managed part. The next path is where the unmanaged loose.pdf
    // keeps its separate preview.
    const trelString revisionFile = trelDataManager::GetRevisionFilePath(ProjectOf(part), part.name, u"");
    AddUnmanaged();
    const trelString open = u"loose.pdf";
    const trelString stored = trelDataManager::GetPreviewBitmapPath(vault.OpenProject(), open, u"");
    ASSERT_FALSE(revisionFile.empty());
    ASSERT_FALSE(stored.empty());
    // A stored preview beside the managed part is never read for it.
    ASSERT_TRUE(
        trel_WriteTestFile(trelDataManager::GetPreviewBitmapPath(ProjectOf(part), part.name, u""), Counted(3, "xyz")));
    // code is the expected result code and picture is the expected preview bytes; a failing case
    // expects empty data and size 0.
    struct Case {
        const char* what;
        trelString document;
        const char16_t* revision;
        std::string revisionFileBytes; // empty: as generated (no picture)
        std::string storedBytes;       // empty: no stored preview file
        int code;
        std::string picture;
    } cases[] = {
        {"a managed file without a picture", part.name, u"", "", "", 107, ""},
        {"a managed file with a counted preview", part.name, u"",
         trel_MakeCompoundFile({{u"Preview", Counted(4, "DIB!")}}), "", 0, "DIB!"},
        {"a revision that climbs out", part.name, u"..", "", "", 22, ""},
        {"a revision that climbs out inside", part.name, u"A/../x", "", "", 22, ""},
        {"an unmanaged file with a stored preview", open, u"", "", Counted(5, "ABCDE"), 0, "ABCDE"},
        {"a stored count of 0", open, u"", "", Counted(0, ""), 112, ""},
        {"a stored picture held as an object only", open, u"", "", "\xFF\xFF\xFF\xFF"s, 112, ""},
        {"a stored count beyond the file", open, u"", "", Counted(0x7FFFFFF0, "AB"), 112, ""},
        {"a stored file shorter than its count", open, u"", "", "\x05\x00"s, 112, ""},
        {"no stored preview", open, u"", "", "", 112, ""},
        {"not in the vault", u"nosuch.mbfprt", u"", "", "", 22, ""},
    };
    // The generated bytes are kept so that each case with an empty revisionFileBytes restores them
    // before it runs.
    const std::string generated = trel_ReadTestFile(revisionFile);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(trel_WriteTestFile(revisionFile, c.revisionFileBytes.empty() ? generated : c.revisionFileBytes));
        (void)trelFileSystem::DeleteFile(stored);
        if (!c.storedBytes.empty()) {
            ASSERT_TRUE(trel_WriteTestFile(stored, c.storedBytes));
        }
        int32_t kind = -1, size = -1;
        // data starts with one byte, so a failing call is seen to clear it.
        std::vector<uint8_t> data{1};
        int code = -1;
        // A count of 0x7FFFFFF0 would ask for about 2 GiB. The watch checks that no single
        // allocation during the call reaches 1 MiB.
        trelAllocWatch watch;
        EXPECT_EQ(trel_ResultParts(dm.GetPreviewBitmap(c.document, c.revision, u"", u"", kind, size, data), code),
                  c.code == 0);
        // The check runs only where the allocation watch is available.
        if (trelAllocWatch::Available()) {
            EXPECT_LT(watch.Largest(), 1u << 20) << "nothing reserved for a count the file does not hold";
        }
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(std::string(data.begin(), data.end()), c.picture);
        EXPECT_EQ(size, static_cast<int32_t>(c.picture.size()));
        // A successful preview is reported as a DIB; every failure reports no preview.
        EXPECT_EQ(kind, c.code == 0 ? TREL_PREVIEW_DIB : TREL_PREVIEW_NONE);
    }
}

TEST_F(DocQueries, ViewerDataIsReadSharedFromTheLatestRevision)
{
    const trelGenDocument& part = Part();
    const trelString revisionFile = trelDataManager::GetRevisionFilePath(ProjectOf(part), part.name, u"");
    trelQVDRequestInfo request;
    request.SetDoc(part.name);
    // The generated file is no compound file.
    std::unique_ptr<trelQVDResponseInfo> response(dm.GetQVDData(request));
    // 110 is the answer for a revision file that is not a compound file.
    EXPECT_EQ(response->GetError(), 110);

    // Once the file is a compound file, even an empty one, the answer is 700 bytes of 'm'.
    ASSERT_TRUE(trel_WriteTestFile(revisionFile, trel_MakeCompoundFile({})));
    // Another reader holds the file open: both read it.
    trelShareLock reader;
    ASSERT_EQ(reader.Lock(revisionFile, false), 0u);
    response.reset(dm.GetQVDData(request));
    EXPECT_EQ(response->GetError(), 0);
    ASSERT_EQ(response->GetSize(), 700);
    EXPECT_EQ(std::string(response->GetData(), 700), std::string(700, 'm'));
    // The response holds its own buffer rather than pointing into the file.
    EXPECT_TRUE(response->OwnsData());
    std::unique_ptr<trelQVDResponseInfo2> second(dm.GetQVDData2(request));
    EXPECT_EQ(second->GetError(), 0);
    EXPECT_EQ(second->GetSize(), 700);
    // The stored file is left as it was.
    EXPECT_EQ(trel_ReadTestFile(revisionFile), trel_MakeCompoundFile({}));
    reader.Unlock();

    // The request is reused across cases, so each case sets both the document and the revision.
    // Every case fails with 22 and returns no data: an unknown document, a climbing revision, a
    // revision the part lacks, and an empty name.
    struct Case {
        const char16_t* document;
        const char16_t* revision;
        int error;
    } cases[] = {
        {u"nosuch.mbfprt", u"", 22}, {part.name.c_str(), u"..", 22}, {part.name.c_str(), u"ZZ", 22}, {u"", u"", 22}};
    for (const Case& c : cases) {
        request.SetDoc(c.document);
        request.SetRev(c.revision);
        response.reset(dm.GetQVDData(request));
        EXPECT_EQ(response->GetError(), c.error) << trel_Utf16ToUtf8(c.revision);
        EXPECT_EQ(response->GetData(), nullptr);
    }
}

TEST_F(DocQueries, ViewersOfOneFileAtOnceAllGetTheModel)
{
    // Readers never shut each other out, whatever the interleaving.
    const trelGenDocument& part = Part();
    ASSERT_TRUE(trel_WriteTestFile(trelDataManager::GetRevisionFilePath(ProjectOf(part), part.name, u""),
                                   trel_MakeCompoundFile({})));
    // 8 threads of 20 rounds each must give 160 successful answers.
    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread builds its own trelDataManager and copies t. Even threads use GetQVDData and
        // odd threads use GetQVDData2, so both calls overlap on the same file.
        threads.emplace_back([&, t] {
            trelDataManager own;
            trelQVDRequestInfo request;
            request.SetDoc(part.name);
            for (int i = 0; i < kRounds; ++i) {
                if (t % 2 == 0) {
                    std::unique_ptr<trelQVDResponseInfo> response(own.GetQVDData(request));
                    if (response->GetError() == 0 && response->GetSize() == 700)
                        ++answered;
                } else {
                    std::unique_ptr<trelQVDResponseInfo2> response(own.GetQVDData2(request));
                    if (response->GetError() == 0 && response->GetSize() == 700)
                        ++answered;
                }
            }
        });
    }
    // All threads are joined before the counter is read.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(answered.load(), kThreads * kRounds);
}

TEST_F(DocQueries, PasswordChangeNeedsTheOldPassword)
{
    trelObjectManager& om = vault.Om();
    int code = -1;
    // A wrong old password is refused with 30, and the next line shows the stored password is left
    // unchanged.
    EXPECT_FALSE(trel_ResultParts(dm.ChangePassword(u"bob", u"wrong", u"new-bob"), code));
    EXPECT_EQ(code, 30);
    EXPECT_TRUE(om.AuthenticateUser(u"bob", u"pw-bob", code));
    // An unknown user is refused with 23.
    EXPECT_FALSE(trel_ResultParts(dm.ChangePassword(u"nobody", u"x", u"y"), code));
    EXPECT_EQ(code, 23);
    EXPECT_TRUE(trel_ResultParts(dm.ChangePassword(u"bob", u"pw-bob", u"new-bob"), code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(om.AuthenticateUser(u"bob", u"new-bob", code));
    // After the change only the new password authenticates.
    EXPECT_FALSE(om.AuthenticateUser(u"bob", u"pw-bob", code));
}

} // namespace
