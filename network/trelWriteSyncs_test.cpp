// The syncs (of files and of folders) that the durable writes of the request
// port make, counted through the file-system hook: a check-in (the upload on
// the data port, then 61), a take (8) and a release (7), and the list forms
// (44, 43), whose syncs must not grow with the number of documents listed.
// Each is counted after a first change of the vault (which also records, once
// a start, that the vault changed). A count above its ceiling prints the
// synced paths in order.
#include "foundation/XMLStore.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "records/trelCheckInInfo.h"
#include "records/trelDocRevInfo2.h"
#include "testsupport/trelFakeRevScheme.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTestRequestVault.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace trelWire;

namespace {

// Records the path of every sync the hook sees while it lives.
class SyncRecorder {
public:
    SyncRecorder() { trel_FaultSetObserver(&SyncRecorder::Seen, this); }
    ~SyncRecorder() { trel_FaultSetObserver(nullptr, nullptr); }
    SyncRecorder(const SyncRecorder&) = delete;
    SyncRecorder& operator=(const SyncRecorder&) = delete;

    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_paths.size();
    }
    // The synced paths, one a line.
    std::string List()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string out;
        for (const trelString& path : m_paths)
            out += trel_Utf16ToUtf8(path) + "\n";
        return out;
    }
    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paths.clear();
    }

private:
    static void Seen(trelFsCall call, trelStringView path, trelStringView, void* context)
    {
        if (call != trelFsCall::Sync)
            return;
        auto* self = static_cast<SyncRecorder*>(context);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_paths.emplace_back(path);
    }
    std::mutex m_mutex;
    std::vector<trelString> m_paths;
};

class WriteSyncs : public ::testing::Test {
protected:
    void SetUp() override
    {
        vault.Om().SetRevManagerForTest(std::make_shared<trelFakeRevScheme>());
        // The vault keeps latest copies, and has its transactions folder, as
        // a workgroup vault has.
        ASSERT_EQ(trelFileSystem::CreateDirectories(vault.Ports().Vault().Sub(u"projects\\prj001\\latest")), 0u);
        ASSERT_EQ(trelFileSystem::CreateDirectories(vault.Ports().Vault().Sub(u"_temp\\_transactions")), 0u);
    }
    std::string Ask(uint32_t code, std::string_view body)
    {
        return trel_AskRequestPort(vault.RequestPort(), u"ann", u"pw-ann", code, body);
    }
    // Uploads the content, then checks it in as revision label.
    bool CheckIn(std::u16string_view document, std::u16string_view label)
    {
        const std::string content(50 * 1024, 'c');
        const std::string upload =
            U32(2000) + WideString(document) + U32(static_cast<uint32_t>(content.size())) + content;
        if (trel_TestExchange(vault.Ports().DataPort(), upload) != U32(0))
            return false;
        trelDocRevInfo2 revision;
        (void)revision.GetPropertyInfo()->SetValue(u"Description", u"a part");
        trelCheckInInfo record(document, label, u"prj001", u"ann", u"", 1400000000, 1300000000, &revision,
                               trelCheckInInfo::kCheckIn, 0, u"", false);
        XMLStore out(XMLStore::MODE_WRITE);
        if (!record.Write(out))
            return false;
        return Ask(61, Message(out.GetContent())) == Message(U32(0) + U32(1) + U32(0));
    }
    // A first change of the vault: a take and a release of the document.
    void WarmUp(const std::u16string& document)
    {
        ASSERT_EQ(Ask(8, ArchiveString(document)), U32(0));
        ASSERT_EQ(Ask(7, ArchiveString(document)), U32(0));
    }
    std::vector<std::u16string> DocumentsOf(std::u16string_view project)
    {
        std::vector<std::u16string> names;
        const int p = vault.Model().FindProject(project);
        if (p >= 0)
            for (size_t d : vault.Model().projects[static_cast<size_t>(p)].documents)
                names.push_back(vault.Model().documents[d].name);
        return names;
    }

    trelTestRequestVault vault;
};

} // namespace

TEST_F(WriteSyncs, ACheckInOfANewRevision)
{
    ASSERT_TRUE(CheckIn(u"syncpart.prt", u"A"));
    SyncRecorder syncs;
    ASSERT_TRUE(CheckIn(u"syncpart.prt", u"B"));
    EXPECT_LE(syncs.Count(), 10u) << syncs.List();
}

TEST_F(WriteSyncs, ATakeAndARelease)
{
    const std::vector<std::u16string> docs = DocumentsOf(u"prj001");
    ASSERT_FALSE(docs.empty());
    WarmUp(docs[0]);
    SyncRecorder syncs;
    ASSERT_EQ(Ask(8, ArchiveString(docs[0])), U32(0));
    EXPECT_LE(syncs.Count(), 4u) << syncs.List();
    syncs.Reset();
    ASSERT_EQ(Ask(7, ArchiveString(docs[0])), U32(0));
    EXPECT_LE(syncs.Count(), 4u) << syncs.List();
}

TEST_F(WriteSyncs, TheListFormsDoNotGrowWithTheirDocuments)
{
    const std::vector<std::u16string> docs = DocumentsOf(u"prj001");
    ASSERT_GE(docs.size(), 3u);
    WarmUp(docs[0]);
    SyncRecorder syncs;
    ASSERT_EQ(Ask(44, ArchiveStringArray({docs[0]})), U32(0));
    const size_t takeOne = syncs.Count();
    const std::string takeOneList = syncs.List();
    syncs.Reset();
    ASSERT_EQ(Ask(43, ArchiveStringArray({docs[0]})), U32(0));
    const size_t releaseOne = syncs.Count();
    syncs.Reset();
    ASSERT_EQ(Ask(44, ArchiveStringArray({docs[0], docs[1], docs[2]})), U32(0));
    EXPECT_EQ(syncs.Count(), takeOne) << takeOneList << "--\n" << syncs.List();
    syncs.Reset();
    ASSERT_EQ(Ask(43, ArchiveStringArray({docs[0], docs[1], docs[2]})), U32(0));
    EXPECT_EQ(syncs.Count(), releaseOne) << syncs.List();
    // The journal (its bytes, then its name), the backups, the tables, the
    // commit mark and the backups' deletion.
    EXPECT_LE(takeOne, 6u) << takeOneList;
    EXPECT_LE(releaseOne, 6u);
}
