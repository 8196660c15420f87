#pragma once
// The file-system module's own native helpers, shared by its files and by
// nothing else (trelFileSystem.h is the contract; no other file includes
// this one).
//
// The module's files:
//   trelFileSystemPaths.cpp  native paths, Windows errors, the path check and
//                            fault hook of every call, the case-insensitive
//                            lookup (Resolve) with its folded-name tables, the
//                            folders' create locks, ToNative and FromNative
//   trelFileSystemFiles.cpp  trelFile, trelMappedFile and whole files (read,
//                            write, append, atomic replace)
//   trelFileSystemSync.cpp   folder syncs after a change of a folder's
//                            entries, and the deferred syncs of a
//                            trelFolderSyncScope
//   trelFileSystemMove.cpp   creating and deleting folders and files, moves
//                            (across devices too), copies and hard links,
//                            with the tree walks they use
//   trelFileSystem.cpp       status, listings, times, program path and
//                            extended attributes
//
// Thread-safety: every helper is safe from any thread; the folded-name
// tables and the known folders have locks of their own, and the folder-sync
// scope is per thread.
#include "platform/trelFaultInjection.h"
#include "platform/trelString.h"
#include "platform/trelWinError.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace trelFsNative {

// ---- native paths -----------------------------------------------------------

// A Windows-form path as spelled, in UTF-8 with '/' for '\'; nothing looked up.
std::string Spelled(trelStringView path);
// Without trailing '/' (the root keeps its one).
std::string StripSlash(std::string p);
// The folder of a native path: "." for a bare name, "/" for a name at the root.
std::string ParentOf(const std::string& p);
// The last name of a native path, trailing '/' left out.
std::string LastName(const std::string& p);
std::string Join(const std::string& folder, const std::string& name);

// The status a statx call read, as GetInfo gives it (no name).
void FillInfoX(const struct statx& sx, struct trelFileInfo& info);

// ---- errors and the check of every call -------------------------------------

// The Windows error of a failed call on a native path: a missing name is 2
// when its folder exists and 3 when a folder on the way is missing.
[[nodiscard]] trelWinError ErrorOf(int err, const std::string& native);
// ErrorOf for errno.
[[nodiscard]] trelWinError LastErrorOf(const std::string& native);

// A path holding U+0000 would be cut there by the system: it is refused
// whole, never shortened to another file's name.
bool HoldsNul(trelStringView path);

// Every public call starts here: the path check, then the fault hook.
[[nodiscard]] trelWinError Fault(trelFsCall call, trelStringView path, trelStringView other = {});

// The fault check for a native path met during a walk.
[[nodiscard]] trelWinError FaultNative(trelFsCall call, const std::string& native);

// ---- the case-insensitive lookup --------------------------------------------

int64_t Nanos(const struct timespec& ts);

// The names of a folder's entries, "." and ".." left out, in the order the
// system gives them; false when the folder cannot be opened (errno tells).
bool ListNames(const std::string& folder, std::vector<std::string>& names);

// The native path of a Windows-form path: each name that does not exist as
// spelled is replaced by the entry of its folder that matches it without
// regard to case; from the first name found in neither form the rest stays
// as spelled. When st is given it receives the lstat of the result and
// *exists whether that succeeded.
std::string Resolve(trelStringView path, struct stat* st = nullptr, bool* exists = nullptr);

// As Resolve, without a trailing '/' (so that a link is never followed).
std::string ResolveEntry(trelStringView path, struct stat* st = nullptr, bool* exists = nullptr);

// ---- the server's own changes of a folder's entries --------------------------
//
// Every create, rename, link and delete the module makes goes through these:
// the change is written into the table of folded names of the folder it
// changes, so that the folder's new modification time does not make the
// next lookup read the whole folder again. Only a change made by someone
// else (a modification time that none of our own changes gave the folder)
// has the folder listed anew. Each returns what the call it wraps returns,
// with errno kept.
//
// How a table stays exact: our own changes of one folder are made one at
// a time (a lock per folder, by the hash of its path); each stats the folder
// before and after its call, and its names go into the table only when the
// table was current before it (the folder's device, inode and modification
// time those the table holds); a table that was not is dropped. A listing
// made while one of our changes of the folder was under way is used once,
// never kept. What is left: a change by another process in the moment
// between our call and the stat after it, whose time the folder's does not
// tell apart from ours, is seen at the folder's next change.
int OwnCreate(const std::string& path, int flags, mode_t mode); // open with O_CREAT
int OwnRename(const std::string& src, const std::string& dst);
int OwnRenameNoReplace(const std::string& src, const std::string& dst);
int OwnLink(const std::string& src, const std::string& dst);
int OwnSymlink(const std::string& target, const std::string& path);
int OwnUnlink(const std::string& path);
int OwnMkdir(const std::string& path, mode_t mode);
int OwnRmdir(const std::string& path);

// The create lock of a native folder: creating a name there and looking it
// up without regard to case happen under it.
std::mutex& CreateLockOf(const std::string& nativeFolder);
// The create lock of the folder of a Windows-form path's last name.
std::mutex& CreateLockOfParent(trelStringView path);

// ---- writing ----------------------------------------------------------------

// A new name for a temporary file in the folder of target, unique in the
// process and among processes.
std::string TempBeside(const std::string& target);

// Writes all of [p, p + left) to fd; native names the file in the error.
[[nodiscard]] trelWinError WriteAll(int fd, const char* p, size_t left, const std::string& native);

// ---- folder syncs -----------------------------------------------------------

// Makes a folder's entries durable (after a create, rename or delete in
// it), or owes that to the thread's scope.
[[nodiscard]] trelWinError SyncFolder(const std::string& folder);

// Before a folder is moved or removed: the folder syncs owed so far are
// made, since a folder owed may be that one or below it, and syncing it
// under its old name is no longer possible.
[[nodiscard]] trelWinError SyncOwedBeforeFolderChange();

// Before the rename of a file written as fd: true when the thread's scope
// defers data syncs and its set covers fd's file system (the set's barrier
// makes the data durable), false when the caller syncs it now.
bool DataSyncDeferred(int fd);

// After a rename: the folders of both names.
[[nodiscard]] trelWinError SyncMoved(const std::string& src, const std::string& dst);

} // namespace trelFsNative
