#pragma once
// The table files that the save steps of records changed, read back with a
// cursor by the operation that writes them. Each table is held once, in the
// order it was first added, so that an operation writes (and fails) in the
// same order every time.
#include "foundation/trelMaybeOwned.h"

#include <cstddef>
#include <unordered_set>
#include <vector>

class trelFileData;

class trelChangedFileData {
public:
    // When owning, the destructor deletes every table of the set.
    explicit trelChangedFileData(bool ownsFileData);
    virtual ~trelChangedFileData();
    trelChangedFileData(const trelChangedFileData&) = delete;
    trelChangedFileData& operator=(const trelChangedFileData&) = delete;

    // Save steps that create new tables set it; always true.
    bool SetOwnsFileData(bool ownsFileData);

    // False for null; a table already in the set is not added twice.
    bool AddFileData(trelFileData* fileData);
    // As AddFileData, and the set owns this one table (it deletes it when
    // destroyed), whatever it does with the others. A save step that makes
    // new tables hands them over this way, so that tables the caller owns
    // are never deleted by the set too.
    bool AddOwnedFileData(trelFileData* fileData);

    void ResetFileCursor() { m_nCursor = 0; }
    // The table at the cursor, advancing it; null at the end.
    trelFileData* GetNextFileData();

    int GetCount() const { return static_cast<int>(m_arrFileData.size()); }

private:
    bool Add(trelFileData* fileData, bool owned);

    // Owned when added by AddOwnedFileData (or when the set owns them all).
    std::vector<trelMaybeOwned<trelFileData>> m_arrFileData;
    std::unordered_set<trelFileData*> m_setFileData;
    size_t m_nCursor = 0;
    bool m_bOwnsFileData;
};
