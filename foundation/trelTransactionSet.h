#pragma once
// Table files written together: each is backed up and written in turn, and
// when one fails the ones written so far, the failing one included, are
// restored from their backups.
#include <vector>

class trelFileData;

class trelTransactionSet {
public:
    // When owning, the destructor deletes every table of the set.
    explicit trelTransactionSet(bool ownsFileData);
    virtual ~trelTransactionSet();
    trelTransactionSet(const trelTransactionSet&) = delete;
    trelTransactionSet& operator=(const trelTransactionSet&) = delete;

    // Appends a table; returns the number of tables, 0 when refused (null,
    // or no memory).
    int Add(trelFileData* fileData);

    // Backs up and writes each table in order. On the first failure restores
    // the tables written so far and returns false. On success, when asked,
    // deletes every table and holds none.
    bool Commit(bool deleteAfterCommit);

    // Restores tables 0..upTo-1 from their backups (all for a negative
    // value) and tells the data cache about each. Only after Commit, and only
    // tables that Commit backed up.
    bool Rollback(int upTo);

    int GetCount() const { return static_cast<int>(m_arrFileData.size()); }

private:
    void DeleteAll();

    std::vector<trelFileData*> m_arrFileData;
    int m_nCommitted = 0;
    int m_nBackedUp = 0; // tables 0..m_nBackedUp-1 were backed up by Commit
    bool m_bOwnsFileData;
};
