#pragma once
// The one module that talks to the operating system about files.
//
// Paths come in Windows form, as the stored formats build them (for example
// "\srv\vault\projects\p1\"); the module turns '\' into '/' and UTF-16 into UTF-8, and
// gives the Windows behaviour the rest of the server expects: a name
// component that does not exist as spelled is matched without regard to case,
// listings are sorted, a move does not overwrite unless asked, a copy keeps
// the modification time, walks never follow symbolic links. Every call
// returns a Windows error number (0 = success): 2 when the last name is
// missing, 3 when a folder on the way is.
//
// The case-insensitive lookup: a path that exists as spelled costs one
// lstat. Otherwise each name is tried as spelled first; a name that is not
// there is looked up in a cached table of its folder's names, folded, which
// is checked against the folder's modification time and kept current with
// the changes the kernel tells of it (inotify, trelFolderWatches.h: ours
// and any other process's, in the order made). A name the table holds is
// confirmed by one lstat; a name it does not hold is not there, once what
// the kernel told since is applied, without reading the folder, whatever
// its size. Where the kernel gives no watch, a table our own changes kept
// current does not answer a miss (another process's change made at the
// same moment as one of ours leaves the folder's time as ours gives it):
// the folder is read for it, and listed again once it holds still.
//
// Every call goes through the fault-injection hook (trelFaultInjection.h).
// A path holding U+0000 is refused with 123 (invalid name) by every call.
#include "platform/trelString.h"
#include "platform/trelWinError.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct trelFileInfo {
    trelString name; // the entry's name as stored on disk (listings only)
    bool isDirectory = false;
    bool isSymlink = false; // the entry itself is a symbolic link (never followed)
    uint64_t size = 0;
    int64_t modifiedTime = 0; // seconds since 1970 (UTC)
    int64_t accessTime = 0;
    int64_t changeTime = 0; // inode change time
    int64_t birthTime = -1; // -1 when the file system does not tell (GetInfo only)
    bool readOnly = false;
    int64_t modifiedTimeNs = 0; // nanoseconds since 1970 (UTC)
    int64_t changeTimeNs = 0;
    uint64_t fileId = 0; // the inode number
};

// An open file. Closed by its destructor. Not copyable.
class trelFile {
public:
    enum OpenMode : uint32_t {
        ModeRead = 1,
        ModeWrite = 2,
        ModeCreate = 4,    // create when missing
        ModeTruncate = 8,  // empty an existing file
        ModeAppend = 16,   // every write goes to the end
        ModeExclusive = 32 // fail with 80 when the file exists
    };
    trelFile() = default;
    ~trelFile();
    trelFile(const trelFile&) = delete;
    trelFile& operator=(const trelFile&) = delete;
    trelFile(trelFile&& other) noexcept;
    trelFile& operator=(trelFile&& other) noexcept;

    [[nodiscard]] trelWinError Open(trelStringView path, uint32_t mode);
    // Opens for reading a plain file (no link, no folder) that is there as
    // spelled, and gives the status GetInfo gives for it, with one lookup of
    // the path for both. False (nothing open, info left as it was) for
    // anything else, and while faults are armed: the caller then takes
    // GetInfo and Open, whose answers tell the rest.
    bool OpenPlainFileForRead(trelStringView path, trelFileInfo& info);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Writes all bytes (or fails).
    [[nodiscard]] trelWinError Write(const void* data, size_t size);
    [[nodiscard]] trelWinError Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
    // Reads up to size bytes; *got receives the count (0 at the end).
    [[nodiscard]] trelWinError Read(void* data, size_t size, size_t* got);
    [[nodiscard]] trelWinError Seek(int64_t offset, int whence /* SEEK_SET, SEEK_CUR, SEEK_END */,
                                    int64_t* newPos = nullptr);
    [[nodiscard]] trelWinError GetSize(uint64_t* size) const;
    [[nodiscard]] trelWinError SetSize(uint64_t size);
    [[nodiscard]] trelWinError Sync();
    // Sends count bytes from the current position to a connected socket
    // with sendfile (no copy through user memory); partial sends and EINTR
    // are looped. *sent receives the bytes sent, also on failure (a read
    // fault, or the socket's send failing or timing out).
    [[nodiscard]] trelWinError SendToSocket(int socket, uint64_t count, uint64_t* sent);

private:
    int m_fd = -1;
    trelString m_path; // as the caller gave it, for the fault hook
    std::string m_nativePath;
};

// A whole file mapped into memory for reading. Unmapped by its destructor.
class trelMappedFile {
public:
    trelMappedFile() = default;
    ~trelMappedFile();
    trelMappedFile(const trelMappedFile&) = delete;
    trelMappedFile& operator=(const trelMappedFile&) = delete;

    [[nodiscard]] trelWinError Open(trelStringView path);
    void Close();
    // The bytes (empty for an empty file or before Open).
    std::string_view Bytes() const { return {static_cast<const char*>(m_data), m_size}; }

private:
    void* m_data = nullptr;
    size_t m_size = 0;
};

// The folder fsyncs that an operation owes: while a trelFolderSyncScope
// naming a set is alive on a thread, the file calls of that thread record
// the folder they would sync after a create, rename, delete or link here
// instead of syncing it at once, and the operation syncs them together at
// its barriers (each folder once, however many of its entries changed).
// A set that covers a file system (CoverFileSystemOf) makes each barrier
// one sync of that whole file system instead, and there a scope that
// defers data syncs also lets a written file skip its own fsync before its
// rename, for a change that a journal undoes when a crash comes before the
// barrier. The set belongs to one thread at a time.
class trelOwedFolderSyncs {
public:
    trelOwedFolderSyncs() = default;
    ~trelOwedFolderSyncs();
    trelOwedFolderSyncs(const trelOwedFolderSyncs&) = delete;
    trelOwedFolderSyncs& operator=(const trelOwedFolderSyncs&) = delete;

    // From now on a barrier syncs the whole file system holding the folder
    // (one call, whatever is owed on it): a folder owed on another file
    // system is still synced on its own. The file system is opened now, so
    // that its barrier reports every write-back failure from here on. 0, or
    // the error (the set then syncs folder by folder).
    [[nodiscard]] trelWinError CoverFileSystemOf(trelStringView folder);
    bool IsCovering() const { return m_fs >= 0; }
    // Syncs every folder owed, in the order they were first owed; every
    // one is tried, those that fail stay owed. 0 or the first error.
    [[nodiscard]] trelWinError Flush();
    // Syncs the folder holding path now when it is owed (a backup made
    // durable before the change it protects); 0 when it is not owed.
    [[nodiscard]] trelWinError FlushFolderOf(trelStringView path);
    bool IsEmpty() const { return m_folders.empty() && !m_bDataOwed; }
    size_t GetCount() const { return m_folders.size(); }
    // Forgets what is owed without syncing.
    void Clear()
    {
        m_folders.clear();
        m_bDataOwed = false;
    }
    // Records a folder (a native path); used by the file-system module.
    void Owe(const std::string& nativeFolder);
    // The data sync of a file open as fd, left to the barrier when the set
    // covers its file system (true); used by the file-system module.
    bool OweDataOf(int fd);

private:
    [[nodiscard]] trelWinError SyncFileSystem();

    std::vector<std::string> m_folders;
    int m_fs = -1;      // a folder of the file system covered, open
    uint64_t m_dev = 0; // that file system's device
    bool m_bDataOwed = false;
    std::string m_fsPath; // its folder, named to the fault hook
};

// Defers the folder fsyncs of this thread's file calls to owed while it
// lives; with null they are left out altogether (clean-up after a commit,
// which the recovery finishes whatever the disk kept). Scopes nest: the
// destructor puts the previous one back.
class trelFolderSyncScope {
public:
    // deferData: the files written meanwhile on the file system that owed
    // covers leave their data syncs to its barrier as well.
    explicit trelFolderSyncScope(trelOwedFolderSyncs* owed, bool deferData = false);
    ~trelFolderSyncScope();
    // Syncs the folder holding path now when this thread's scope owes it
    // (a backup made durable before the change it protects); 0 otherwise.
    [[nodiscard]] static trelWinError SyncNowIfOwed(trelStringView path);
    trelFolderSyncScope(const trelFolderSyncScope&) = delete;
    trelFolderSyncScope& operator=(const trelFolderSyncScope&) = delete;

private:
    bool m_bPrevActive;
    bool m_bPrevData;
    trelOwedFolderSyncs* m_pPrev;
};

class trelFileSystem {
public:
    // Windows-form path to the Linux path, resolving components that do not
    // exist as spelled without regard to case. The rest of the server never
    // needs it; tests and diagnostics may.
    static std::string ToNative(trelStringView path);
    // Linux path to Windows form ('/' becomes '\').
    static trelString FromNative(std::string_view nativePath);

    // Whole-file operations.
    [[nodiscard]] static trelWinError ReadFile(trelStringView path, std::string& bytes);
    // Creates or truncates the file, then writes the bytes.
    [[nodiscard]] static trelWinError WriteFile(trelStringView path, std::string_view bytes);
    [[nodiscard]] static trelWinError AppendFile(trelStringView path, std::string_view bytes);
    // Replaces the whole file so that no reader ever sees a part of it: a
    // temporary file in the same folder, fsync, rename over the target,
    // fsync of the folder (any fsync error is a failure). The file keeps the
    // permission bits of the file it replaces, and its owner and group where
    // the process may give them (root); a new file gets the process's
    // default. makePrivate: the file is readable and writable by its owner
    // only (a new one 0600 before its first byte, a replaced one loses its
    // group and other bits).
    [[nodiscard]] static trelWinError ReplaceFileAtomic(trelStringView path, std::string_view bytes,
                                                        bool makePrivate = false);
    // The same with the bytes made piece by piece, so that a large file needs
    // no copy of it whole in memory: next sets piece to the next bytes (valid
    // until its next call) and answers false after the last one. written,
    // when given, receives on success the file written as it was made
    // durable: its size, modification times and file id (no name).
    using PieceSource = std::function<bool(std::string_view& piece)>;
    [[nodiscard]] static trelWinError ReplaceFileAtomicPieces(trelStringView path, const PieceSource& next,
                                                              bool makePrivate = false,
                                                              trelFileInfo* written = nullptr);

    [[nodiscard]] static trelWinError GetInfo(trelStringView path, trelFileInfo& info);
    // GetInfo for many files below one folder: errors[i] and infos[i] are
    // what GetInfo gives for folder + paths[i] (folder ending in '\\',
    // paths[i] relative to it, names parted by '\\'), but every folder on
    // the way is looked up once, relative to the one above it, and each file
    // relative to its folder (a name not there as spelled is looked up
    // without regard to case, as GetInfo does). For a caller that checks
    // many files: paths in sorted order keep the files of one folder
    // together, which is what makes it cheap (any order gives the same
    // answers). likelyThere, when given, tells of each path whether its file
    // is expected to be there, a hint that changes no answer: such a file,
    // the only one asked for in its folder, is read without opening that
    // folder.
    static void GetInfosBelow(trelStringView folder, const std::vector<trelString>& paths,
                              std::vector<trelFileInfo>& infos, std::vector<trelWinError>& errors,
                              const std::vector<bool>* likelyThere = nullptr);
    // False also when the status cannot be read (a fault, an I/O error):
    // where absence decides what is written, use the checked form below.
    static bool Exists(trelStringView path);
    // The checked form: 0 with exists set (false only for "not found", 2,
    // or "path not found", 3); any other failure is returned, and exists
    // is then meaningless.
    [[nodiscard]] static trelWinError Exists(trelStringView path, bool& exists);
    // Whether two paths name one file: the same device and inode (a link is
    // looked at itself, never followed), as two names of a file linked twice,
    // or of one renamed whose old name a crash kept. 0 with same set, or the
    // error of the first path that cannot be looked at (same false).
    [[nodiscard]] static trelWinError IsSameFile(trelStringView first, trelStringView second, bool& same);
    static bool IsDirectory(trelStringView path);
    static bool IsFile(trelStringView path);

    // One folder; 183 when it exists already, 3 when the parent is missing.
    [[nodiscard]] static trelWinError CreateDirectory(trelStringView path);
    // Every missing folder of the path.
    [[nodiscard]] static trelWinError CreateDirectories(trelStringView path);
    [[nodiscard]] static trelWinError DeleteFile(trelStringView path);
    // An empty folder (145 when not empty).
    [[nodiscard]] static trelWinError RemoveDirectory(trelStringView path);
    // A file, link or whole folder tree; links are removed, never followed.
    [[nodiscard]] static trelWinError DeleteTree(trelStringView path);

    // Moves a file or folder. Without overwrite a present target is 80 (183
    // for folders). Across devices it copies, then deletes the source. A
    // move that fails leaves the source whole and no target of its own making,
    // with one exception: a folder whose source could be neither deleted nor
    // made whole again after a complete copy stays on both sides (the target
    // whole, the source in part). With overwrite, a file whose source cannot
    // be deleted after the copy stays on both sides.
    [[nodiscard]] static trelWinError Move(trelStringView from, trelStringView to, bool overwrite = false);
    // Copies one file (a reflink or copy_file_range where offered) and keeps its modification time.
    [[nodiscard]] static trelWinError CopyFile(trelStringView from, trelStringView to, bool failIfExists = false);
    // A second name for an existing file (a hard link), never over an entry
    // at the new name (80); 17 when the two are on different file systems.
    // The fault hook counts it as a copy. Nothing is made on failure.
    [[nodiscard]] static trelWinError CreateHardLink(trelStringView existing, trelStringView link);

    // The entries of a folder (not "." and ".."), sorted ordinally over the
    // case fold of their names.
    [[nodiscard]] static trelWinError ListDirectory(trelStringView folder, std::vector<trelFileInfo>& entries);
    // The names of the entries of a folder that are folders themselves (a
    // link is not), unsorted, with the folder taken as spelled: 3 when it is
    // not there so (no name is looked up in another letter case). IsDirectory
    // of folder + '\\' + name is true for each name given; the types come
    // from the listing itself (an entry of unknown type is read).
    [[nodiscard]] static trelWinError ListFoldersAsSpelled(trelStringView folder, std::vector<trelString>& names);

    [[nodiscard]] static trelWinError SetModifiedTime(trelStringView path, int64_t seconds);
    // Linux cannot set a birth time: the created time is kept in the extended
    // attribute "user.trel.created" (decimal seconds since 1970, UTC).
    [[nodiscard]] static trelWinError SetCreatedTime(trelStringView path, int64_t seconds);
    // The created time: the stored attribute, else the birth time, else the
    // modification time.
    [[nodiscard]] static trelWinError GetCreatedTime(trelStringView path, int64_t& seconds);
    // GetInfo and GetCreatedTime of one file together, each answer as the
    // call of its own gives it (infoError, createdError), with a file that
    // is there as spelled looked up once for both.
    static void GetInfoAndCreatedTime(trelStringView path, trelFileInfo& info, trelWinError& infoError,
                                      int64_t& seconds, trelWinError& createdError);

    // The full path of the running program (Windows form).
    [[nodiscard]] static trelWinError GetProgramPath(trelString& path);

    // Extended attributes in the "user." namespace.
    [[nodiscard]] static trelWinError SetAttribute(trelStringView path, const std::string& name,
                                                   std::string_view value);
    [[nodiscard]] static trelWinError GetAttribute(trelStringView path, const std::string& name, std::string& value);

    // How many times, since the process started, a folder's entries were
    // read to find a name in another letter case (to table its names or to
    // look once): what tests use to tell a lookup answered from a table.
    static uint64_t FolderReadsForTest();
};
