#pragma once
// A full listing of a folder tree with every file's bytes and modification
// time, to check that a folder is exactly what it was before, or exactly
// what a change should have made of it.
#include "platform/trelString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

class trelFolderSnapshot {
public:
    // A modification time that an expectation does not check.
    static constexpr int64_t kAnyTime = INT64_MIN;

    struct Entry {
        bool isDirectory = false;
        std::string bytes;
        int64_t modifiedTime = 0;
    };

    // Reads the whole tree below the folder (call it with no fault armed).
    static trelFolderSnapshot Take(trelStringView folder);

    // Paths relative to the folder, '\' between components.
    const std::map<trelString, Entry>& Entries() const { return m_entries; }
    bool Has(trelStringView relative) const { return m_entries.count(trelString(relative)) != 0; }
    // The entries below a folder of the snapshot, relative to that folder.
    trelFolderSnapshot Below(trelStringView relative) const;

    // Edits that turn a snapshot into an expectation.
    void Move(trelStringView from, trelStringView to); // the entry and all below it
    void Remove(trelStringView relative);              // the entry and all below it
    void RemoveBelow(trelStringView relative);         // all below, the entry stays
    void SetFile(trelStringView relative, std::string bytes, int64_t modifiedTime = kAnyTime);
    void AddFolder(trelStringView relative);

private:
    void Add(trelStringView folder, const trelString& prefix);
    std::map<trelString, Entry> m_entries;
};

// Whether the entry at path is an empty operation folder that the server
// keeps idle for its next operation (a "trelJournal*" folder in a
// "_transactions" folder, nothing below it): no part of a vault's state.
bool trel_IsIdleOperationFolder(const trelFolderSnapshot& snapshot, const trelString& path);

// Success when both hold the same entries with the same content (a time of
// kAnyTime in the expectation matches any time), but for idle operation
// folders that one has and the other not; otherwise the differences.
::testing::AssertionResult trel_SameSnapshot(const trelFolderSnapshot& expected, const trelFolderSnapshot& actual);

// Makes files and folders below a folder: a name ending in '\' is a folder,
// any other a file with the given bytes (its folders are made as needed).
// Every file gets the same fixed modification time.
void trel_MakeTree(trelStringView folder, std::initializer_list<std::pair<trelStringView, std::string>> entries);

// Success when a vault's transactions folder is missing or holds nothing of
// an operation: no journal, backup or other file, only empty operation
// folders kept idle for the next operation; otherwise the first entry left.
::testing::AssertionResult trel_NoJournalLeft(trelStringView transactionsFolder);
