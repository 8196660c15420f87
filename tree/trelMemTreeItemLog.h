#pragma once
// The edit journal of a check-in: every link change and item addition made
// in the memory tree while the journal is attached, and the fields that the
// check-in overwrote, so that a failed check-in can put the tree back as it
// was (Rollback replays the entries newest first).
//
// Thread-safety: used only by the thread that runs the check-in, which holds
// the server lock for writing; entries are recorded inside memory-tree
// operations that hold the tree's write lock.
#include "platform/trelString.h"

#include <deque>
#include <memory>

// The fields of an item that a check-in sets.
struct trelMemTreeItemFields {
    trelString number;
    trelString description;
    trelString revision;
    trelString owner;
    trelString status;
    int libraryValue = 0;
};

class trelMemTreeItemLog {
public:
    // Entry kinds.
    static constexpr int kAddParent = 1;
    static constexpr int kAddChild = 2;
    static constexpr int kRemoveParent = 3;
    static constexpr int kRemoveChild = 4;
    static constexpr int kAddItem = 5;
    static constexpr int kFields = 6; // the fields an item had before a change

    trelMemTreeItemLog() = default;
    virtual ~trelMemTreeItemLog();
    trelMemTreeItemLog(const trelMemTreeItemLog&) = delete;
    trelMemTreeItemLog& operator=(const trelMemTreeItemLog&) = delete;

    // Each writes its log line and appends an entry, unless replaying.
    void LogAddParent(trelStringView parent, trelStringView item);
    void LogAddChild(trelStringView parent, trelStringView child);
    void LogRemoveParent(trelStringView parent, trelStringView item);
    void LogRemoveChild(trelStringView parent, trelStringView child);
    void LogAddItem(trelStringView name);
    // The item's fields before the caller changes them.
    void LogFields(trelStringView name, const trelMemTreeItemFields& old);

    // Undoes every entry, newest first, on the current manager (an item no
    // longer in the tree is passed over, a refused step too), then writes the
    // dirty projects' tree files. 0 when there is no current manager, else 1.
    // The caller holds the tree's write lock or no other thread uses it.
    [[nodiscard]] int Rollback();

    size_t GetCount() const { return m_entries.size(); }
    bool IsReplaying() const { return m_bReplaying; }

private:
    struct Entry {
        trelString first;
        trelString second;
        int kind = 0;
        std::unique_ptr<trelMemTreeItemFields> fields;
    };
    void Append(int kind, trelStringView first, trelStringView second);

    std::deque<Entry> m_entries;
    bool m_bReplaying = false;
};
