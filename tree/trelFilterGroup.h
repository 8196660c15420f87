#pragma once
// An ordered group of report filters. Message form: "Count" (int), then for
// each filter its name ("Filter Name" string) and its own fields. Reading
// makes a filter only for a name it knows ("projectexclusionfilter", any
// letter case); any other name gives an empty entry and no fields are read.
// Iteration stops at the first empty entry.
//
// Ownership: an owning group owns every filter added to it; a group that
// does not own its filters still owns the ones its own reading made, until
// ReleaseFilters hands them to the caller. So a group never deletes a
// filter that someone else holds, and never loses one it made.
#include "foundation/trelMaybeOwned.h"
#include "records/trelRecord.h"
#include "tree/trelFilter.h"

#include <vector>

class trelFilterGroup : public trelRecord {
public:
    explicit trelFilterGroup(bool ownsFilters = false) : m_bOwnsFilters(ownsFilters) {}
    ~trelFilterGroup() override;
    trelFilterGroup(const trelFilterGroup&) = delete;
    trelFilterGroup& operator=(const trelFilterGroup&) = delete;

    // Appends the filter (null appends an empty entry).
    void AddFilter(trelFilterInterface* filter);
    void ResetIterator() { m_nPos = 0; }
    // The entry at the position, advancing; null at the end or for an
    // empty entry.
    trelFilterInterface* GetNextFilter();
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    bool OwnsFilters() const { return m_bOwnsFilters; }

    // Hands every filter the group owns to the caller (in order, empty
    // entries left out); the group then holds them without owning them.
    std::vector<std::unique_ptr<trelFilterInterface>> ReleaseFilters();

    [[nodiscard]] bool Write(XMLStore& store) override;
    // Drops the entries held (deleting those it owns), then reads.
    [[nodiscard]] bool Read(XMLStore& store) override;
    // "Count", then each filter's name and fields (for comparing and dumps).
    void DescribeFields(trelFieldVisitor& v) override;

private:
    void Clear();

    std::vector<trelMaybeOwned<trelFilterInterface>> m_entries;
    size_t m_nPos = 0;
    bool m_bOwnsFilters;
};
