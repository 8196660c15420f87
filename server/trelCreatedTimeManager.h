#pragma once
// The created time and configuration of documents that are not in the vault
// yet, as clients report them before the first check-in. Kept in the server
// table "forward_doc_info.trel" (index column 1; rows of lower-cased name,
// time in decimal, configuration) and removed by the document's check-in.
#include "foundation/ReadWriteLock.h"
#include "foundation/trelError.h"
#include "platform/trelString.h"
#include "records/trelForwardDocEntry.h"

#include <cstdint>
#include <map>
#include <vector>

inline constexpr char16_t TREL_FORWARD_DOC_INFO_TABLE[] = u"forward_doc_info.trel";

class trelCreatedTimeManager {
public:
    trelCreatedTimeManager() = default;
    virtual ~trelCreatedTimeManager() = default;
    trelCreatedTimeManager(const trelCreatedTimeManager&) = delete;
    trelCreatedTimeManager& operator=(const trelCreatedTimeManager&) = delete;

    // Loads the table under the write lock (start-up).
    void Init();
    // Records each name's time and configuration. 13 without times, when
    // the lists differ in length, or when a name is not a safe name or a
    // configuration not a plain one (trel_IsSafeName, trel_IsPlainName;
    // nothing is recorded then), 16 when the lock is not granted, 6 when a
    // name was skipped (a revision-managed document of the vault, or a
    // project), else 0. Every change is saved; when the table cannot be
    // written the records stay as they were and the answer is 50.
    trelError SetForwardDocsCreatedTime(const trelStringArray& names, const std::vector<int32_t>* times,
                                        const trelStringArray& configs);
    // 0 removed and saved, 22 no record, 16 lock not granted, 50 the table
    // could not be written (the record stays).
    trelError Remove(trelStringView name);
    // -1 / empty when there is no record or the lock was not granted.
    int GetCreatedTime(trelStringView name);
    trelString GetConfig(trelStringView name);
    // The record of the name (any case), or null; the caller holds the lock.
    trelForwardDocEntry* Find(trelStringView name);
    // The caller holds the write lock. Save: false when the table could not
    // be obtained or written.
    void Load();
    bool Save();

    size_t GetCount() const { return m_entries.size(); }

private:
    using Entries = std::map<trelString, trelForwardDocEntry>;
    // Writes the records given (the caller holds the write lock).
    static bool SaveEntries(const Entries& entries);

    ReadWriteLock m_lock;
    // Lower-cased name -> record, in ordinal order of the names.
    Entries m_entries;
};
