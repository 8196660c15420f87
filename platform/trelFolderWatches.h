#pragma once
// The kernel's word on changes of the entries of folders (inotify): once a
// folder is watched, every name made in it, moved into or out of it or
// removed from it, by this process or any other on this machine, is queued
// by the kernel before the call that made the change returns, and handed
// out here in the order the changes were made. The case-insensitive lookup
// keeps its tables of folder names current from it, so that a name a table
// does not hold is known not to be there without reading the folder.
//
// A watch is taken before the folder is listed, so that a change the
// listing may have missed is handed out after it. When the kernel's queue
// overflows, or in a child process after fork (which shares the parent's
// queue), every watch is lost at once: Drain says so, and ids handed out
// before mean nothing from then on.
//
// Changes made on another machine (a network file system) are not seen.
//
// Thread-safety: none; its owner calls it under one lock.
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class trelFolderWatches {
public:
    struct Change {
        enum Kind {
            kAdded,      // name made in the folder or moved into it
            kRemoved,    // name removed from the folder or moved out of it
            kFolderGone, // the folder itself removed or moved: its watch ends
            kAllLost,    // every watch lost (queue overflow, fork): id is -1
        };
        int id = -1;
        Kind kind = kAdded;
        std::string name;
    };

    trelFolderWatches() = default;
    ~trelFolderWatches();
    trelFolderWatches(const trelFolderWatches&) = delete;
    trelFolderWatches& operator=(const trelFolderWatches&) = delete;

    // Makes the kernel's queue when there is none (Watch makes it too); false
    // when the kernel gives none.
    bool Start();
    // Watches the folder (native path); the watch's id, the same for every
    // path of one folder, or -1 when the kernel gives none (no inotify, or
    // its limit of watches reached): the caller then does without.
    int Watch(const std::string& folder);
    // Ends a watch no longer used. An id already ended is no fault.
    void Unwatch(int id);
    // The changes queued since the last call, oldest first, appended.
    void Drain(std::vector<Change>& changes);

private:
    // In a child after fork: gives up the parent's queue and watches, to be
    // told as lost.
    void CheckFork();
    // Every watch lost: told as such, and a new queue from the next watch.
    void Lose(std::vector<Change>& changes);
    void Close();

    int m_fd = -1;
    pid_t m_pid = 0;
    bool m_unavailable = false;
    // Watches were lost and the owner not yet told (no new watch till then).
    bool m_lost = false;
};
