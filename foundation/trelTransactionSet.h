#pragma once
// Table files written together: each is backed up and written in turn, and
// when one fails the ones written so far, the failing one included, are
// restored from their backups.
#include <cstdint>
#include <memory>
#include <vector>

class trelFileData;
class trelTransactionJournal;

// The result of a commit that failed and could not restore every table it
// had written: the vault is not as before, and the backups are kept for
// the recovery at the next start.
inline constexpr int32_t TREL_ERR_ROLLBACK_FAILED = 726;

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
    // the tables written so far and returns false; GetError then tells a
    // clean failure (TREL_ERR_GENERAL) from one whose restore failed too
    // (TREL_ERR_ROLLBACK_FAILED, logged at ErrorA as "could not roll back").
    // On success, when asked, deletes every table and holds none.
    [[nodiscard]] bool Commit(bool deleteAfterCommit);
    // 0 after a successful commit (or before any).
    int32_t GetError() const { return m_nError; }

    // Restores tables 0..upTo-1 from their backups (all for a negative
    // value) and tells the data cache about each. Only after Commit, and only
    // tables that Commit backed up.
    [[nodiscard]] bool Rollback(int upTo);

    int GetCount() const { return static_cast<int>(m_arrFileData.size()); }

private:
    void DeleteAll();

    std::vector<trelFileData*> m_arrFileData;
    int m_nCommitted = 0;
    int m_nBackedUp = 0; // tables 0..m_nBackedUp-1 were backed up by Commit
    int32_t m_nError = 0;
    // The journal of the last commit: kept, marked committed, while the
    // tables' backups may remain; removed by the destructor (after the
    // tables it owns are gone) or once a rollback is complete.
    std::unique_ptr<trelTransactionJournal> m_journal;
    bool m_bOwnsFileData;
};
