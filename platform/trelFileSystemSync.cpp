// Folder syncs: a change of a folder's entries (a create, rename or delete)
// is made durable by an fsync of the folder, at once or, inside a
// trelFolderSyncScope, owed to the scope and made when it flushes.
#include "platform/trelFileSystem.h"

#include "platform/trelFileSystemNative.h"

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trelFsNative {

namespace {

// The folder-sync scope of this thread (trelFolderSyncScope): when active,
// folder syncs are owed to g_owed, or left out when it is null.
thread_local bool g_deferActive = false;
thread_local bool g_deferData = false;
thread_local trelOwedFolderSyncs* g_owed = nullptr;

// Makes a folder's entries durable now. The fault hook sees the folder's
// Windows-form path, kind Sync.
[[nodiscard]] trelWinError SyncFolderNow(const std::string& folder)
{
    if (trelWinError f = FaultNative(trelFsCall::Sync, folder))
        return f;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return LastErrorOf(folder);
    trelWinError e = kWinErrorSuccess;
    if (::fsync(fd) != 0)
        e = LastErrorOf(folder);
    ::close(fd);
    return e;
}

} // namespace

// Makes a folder's entries durable (after a create, rename or delete in
// it), or owes that to the thread's scope.
[[nodiscard]] trelWinError SyncFolder(const std::string& folder)
{
    if (!g_deferActive)
        return SyncFolderNow(folder);
    if (g_owed)
        g_owed->Owe(folder);
    return kWinErrorSuccess;
}

// Before a folder is moved or removed: the folder syncs owed so far are
// made, since a folder owed may be that one or below it, and syncing it
// under its old name is no longer possible.
[[nodiscard]] trelWinError SyncOwedBeforeFolderChange()
{
    if (!g_deferActive || !g_owed || g_owed->IsEmpty())
        return kWinErrorSuccess;
    return g_owed->Flush();
}

bool DataSyncDeferred(int fd)
{
    return g_deferActive && g_deferData && g_owed && g_owed->OweDataOf(fd);
}

// After a rename: the folders of both names.
[[nodiscard]] trelWinError SyncMoved(const std::string& src, const std::string& dst)
{
    const std::string from = ParentOf(StripSlash(src)), to = ParentOf(StripSlash(dst));
    trelWinError e = SyncFolder(to);
    if (from != to) {
        trelWinError f = SyncFolder(from);
        if (!e)
            e = f;
    }
    return e;
}

} // namespace trelFsNative

using namespace trelFsNative;

// ---- deferred folder syncs ----------------------------------------------------

trelOwedFolderSyncs::~trelOwedFolderSyncs()
{
    if (m_fs >= 0)
        ::close(m_fs);
}

trelWinError trelOwedFolderSyncs::CoverFileSystemOf(trelStringView folder)
{
    if (m_fs >= 0)
        return kWinErrorSuccess;
    const std::string native = StripSlash(ResolveEntry(folder));
    // Opened before anything the barrier covers is written: a write-back
    // failure from now on is reported by the barrier, even when another
    // caller's sync saw it first.
    int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return LastErrorOf(native);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const trelWinError e = LastErrorOf(native);
        ::close(fd);
        return e;
    }
    m_fs = fd;
    m_dev = static_cast<uint64_t>(st.st_dev);
    m_fsPath = native;
    return kWinErrorSuccess;
}

bool trelOwedFolderSyncs::OweDataOf(int fd)
{
    struct stat st;
    if (m_fs < 0 || ::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_dev) != m_dev)
        return false;
    m_bDataOwed = true;
    return true;
}

void trelOwedFolderSyncs::Owe(const std::string& nativeFolder)
{
    if (std::find(m_folders.begin(), m_folders.end(), nativeFolder) == m_folders.end())
        m_folders.push_back(nativeFolder);
}

trelWinError trelOwedFolderSyncs::SyncFileSystem()
{
    // The hook sees the folder that names the file system, kind Sync.
    if (trelWinError f = FaultNative(trelFsCall::Sync, m_fsPath))
        return f;
    if (::syncfs(m_fs) != 0)
        return LastErrorOf(m_fsPath);
    m_bDataOwed = false;
    return kWinErrorSuccess;
}

trelWinError trelOwedFolderSyncs::Flush()
{
    trelWinError first = kWinErrorSuccess;
    std::vector<std::string> failed;
    if (m_fs >= 0 && !IsEmpty()) {
        // One sync of the whole file system stands for the folders on it
        // (and the data left to it); those elsewhere are synced each.
        std::vector<std::string> elsewhere;
        for (const std::string& folder : m_folders) {
            struct stat st;
            if (::stat(folder.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_dev) != m_dev)
                elsewhere.push_back(folder);
        }
        if (elsewhere.size() < m_folders.size() || m_bDataOwed) {
            if (trelWinError e = SyncFileSystem())
                return e; // everything stays owed
        }
        m_folders = std::move(elsewhere);
    }
    for (const std::string& folder : m_folders) {
        if (trelWinError e = SyncFolderNow(folder)) {
            if (!first)
                first = e;
            failed.push_back(folder);
        }
    }
    m_folders = std::move(failed);
    return first;
}

trelWinError trelOwedFolderSyncs::FlushFolderOf(trelStringView path)
{
    if (m_folders.empty())
        return kWinErrorSuccess;
    const std::string folder = ParentOf(StripSlash(ResolveEntry(path)));
    auto at = std::find(m_folders.begin(), m_folders.end(), folder);
    if (at == m_folders.end())
        return kWinErrorSuccess;
    if (m_fs >= 0)
        return Flush(); // one sync for all that is owed
    if (trelWinError e = SyncFolderNow(folder))
        return e;
    m_folders.erase(at);
    return kWinErrorSuccess;
}

trelFolderSyncScope::trelFolderSyncScope(trelOwedFolderSyncs* owed, bool deferData)
    : m_bPrevActive(g_deferActive), m_bPrevData(g_deferData), m_pPrev(g_owed)
{
    g_deferActive = true;
    g_deferData = deferData;
    g_owed = owed;
}

trelWinError trelFolderSyncScope::SyncNowIfOwed(trelStringView path)
{
    if (!g_deferActive || !g_owed)
        return kWinErrorSuccess;
    return g_owed->FlushFolderOf(path);
}

trelFolderSyncScope::~trelFolderSyncScope()
{
    g_deferActive = m_bPrevActive;
    g_deferData = m_bPrevData;
    g_owed = m_pPrev;
}
