#pragma once
// Converts between item tables (the references, where-used and external
// tables of a revision: 8 columns per row, name, revision, configuration,
// quantity, parent configuration, state, library-document value, link type)
// and item lists.
#include "platform/trelString.h"

#include <cstdint>
#include <optional>

class trelFileData;
class trelItemInfo;
class trelRefDrawingData;
class trelReferenceData;
class trelWhereUsedData;

class trelItemInfoBridge {
public:
    trelItemInfoBridge() = default;
    virtual ~trelItemInfoBridge() = default;

    // Fills the list from the table: one item per distinct name, one
    // configuration entry per row. With a parent configuration only rows of
    // that parent configuration (column 4, without regard to case) are
    // taken; rows with an empty name, or another link type than the filter,
    // are skipped. Columns from index 8 on are dropped from the table; a
    // table that then has not exactly 8 columns gives false. The list and
    // its items end up unchanged. False for a null list or table.
    bool Fill(trelItemInfo* list, trelFileData* table, std::optional<trelString> parentConfiguration = std::nullopt);
    // A new list (answering to nobody) filled by Fill; null when Fill fails.
    trelItemInfo* CreateItemInfo(trelFileData* table, std::optional<trelString> parentConfiguration = std::nullopt);

    // New tables (the caller deletes them) with one row per item of the
    // list, bound to the source path: name, revision, then the description,
    // number and project the document pool keeps for the item's document
    // (empty when the pool does not hold it). The reference and drawing
    // tables leave out items whose summary state is 3 unless includeAll is
    // set; the reference row's third cell is "1", the drawing row's the
    // document type of the item's name.
    trelReferenceData* CreateReferenceData(trelItemInfo* list, bool includeAll);
    trelRefDrawingData* CreateRefDrawingData(trelItemInfo* list, bool includeAll);
    trelWhereUsedData* CreateWhereUsedData(trelItemInfo* list);

    // Only rows of this link type are taken (none: every row).
    void SetLinkTypeFilter(std::optional<int32_t> linkType) { m_linkTypeFilter = linkType; }
    // The file path of the last table a list was filled from.
    const trelString& GetSourcePath() const { return m_strSourcePath; }

private:
    trelString m_strSourcePath;
    std::optional<int32_t> m_linkTypeFilter;
};
