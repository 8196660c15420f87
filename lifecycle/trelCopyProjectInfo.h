#pragma once
// The copy order of admin request 1064 (carried in a
// trelRequestInfoTempl<trelCopyProjectInfo> under "Obj"): the user on whose
// behalf the copies are checked in and one entry per document revision to
// copy.
//
// Message form of the order: "User" (string), "Count" (int), then Count
// entries, each entry's nine strings in place, without a presence flag.
// An entry (trelCopyDocInfo): "OldDoc", "OldRev", "NewDoc", "NewRev",
// "NewProject", "NewDesc", "NewNumber", "NewStatus", "NewOwner".
//
// Reading empties the order first; a Count of 0 or below reads no entry. A
// Count is checked against the bytes left in the message (72 bytes an entry
// at the least) before any entry is made, and entries are made one by one as
// they are read: a hostile Count reserves nothing and fails the read
// (XMLStoreException, error 40).
//
// The order owns its entries. Its cursor (ResetCursor, GetNext) is not
// written.
//
// Thread-safety: one thread at a time.
#include "records/trelRecord.h"

#include <cstdint>
#include <memory>
#include <vector>

class trelCopyDocInfo : public trelRecord {
public:
    trelCopyDocInfo() = default;
    ~trelCopyDocInfo() override = default;

    void DescribeFields(trelFieldVisitor& v) override;

    trelString m_strOldDoc;
    trelString m_strOldRev;
    trelString m_strNewDoc;
    trelString m_strNewRev;
    trelString m_strNewProject;
    trelString m_strNewDesc;
    trelString m_strNewNumber;
    trelString m_strNewStatus;
    trelString m_strNewOwner;
};

class trelCopyProjectInfo : public trelRecord {
public:
    trelCopyProjectInfo() = default;
    ~trelCopyProjectInfo() override = default;
    trelCopyProjectInfo(const trelCopyProjectInfo&) = delete;
    trelCopyProjectInfo& operator=(const trelCopyProjectInfo&) = delete;

    void DescribeFields(trelFieldVisitor& v) override;

    // Deletes every entry and empties User.
    void Clear();
    // A new empty entry at the end.
    trelCopyDocInfo* AddEntry();
    // Before the first entry.
    void ResetCursor() { m_nCursor = -1; }
    // The next entry; null after the last.
    trelCopyDocInfo* GetNext();
    int32_t GetCount() const { return static_cast<int32_t>(m_entries.size()); }

    const trelString& GetUser() const { return m_strUser; }
    void SetUser(trelStringView user) { m_strUser = trelString(user); }

private:
    trelString m_strUser;
    std::vector<std::unique_ptr<trelCopyDocInfo>> m_entries;
    // Index of the current entry; -1 before the first.
    int64_t m_nCursor = -1;
};
