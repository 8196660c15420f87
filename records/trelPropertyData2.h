#pragma once
// The properties file of a document revision, "properties.trel" in the
// revision's folder: three columns (0 property name, 1 value, 2 configuration
// name; an empty configuration means the document itself). Older files have
// two columns (name, value); Repair upgrades them.
#include "foundation/trelFileData.h"
#include "foundation/trelStrings.h"
#include "platform/trelCaseFold.h"

#include <algorithm>
#include <functional>
#include <vector>

class trelPropertyData;

class trelPropertyData2 : public trelFileData {
public:
    trelPropertyData2() = default;
    ~trelPropertyData2() override;

    // Appends (name, value, configuration) without looking for the name.
    bool AddProperty(trelStringView name, trelStringView value, trelStringView configuration);
    // The first row of that name and configuration (both without regard to
    // case); -1 when none.
    int FindRow(trelStringView name, trelStringView configuration) const;
    trelString GetProperty(trelStringView name, trelStringView configuration) const;
    // Sets the value of that row; when there is none, appends one when add is
    // set, else false.
    bool SetProperty(trelStringView name, trelStringView configuration, trelStringView value, bool add);
    bool RemoveProperty(trelStringView name, trelStringView configuration);
    // From the cursor on, the first row of the configuration: its name and
    // value; the cursor moves past it. False when no further row matches.
    bool GetNextProperty(trelStringView configuration, trelString& name, trelString& value);
    // A new two-column table of the document-level rows, in order; the
    // caller deletes it.
    trelPropertyData* ToPropertyData() const;
    // No rows, or exactly three columns.
    bool IsValid() const;
    // Upgrades a two-column table to three columns and merges duplicate
    // document-level properties; writes the table when it changed.
    void Repair();
    // For each configuration that has a "Description" or "Number" row, in
    // ascending order of its lower-cased name: the lower-cased name, and the
    // description, U+000B and the number. Returns the count.
    int GetConfigDescNumbers(trelStringArray& configurations, trelStringArray& values) const;

    static constexpr int kColumns = 3;
    static constexpr int kName = 0;
    static constexpr int kValue = 1;
    static constexpr int kConfig = 2;

    // The scans of the rows above, over any holder of a properties table's
    // cells (this table, or a cached archive read where it lies: each has
    // GetRowCount and GetCell(row, column, text)).
    // FindRow's answer.
    template <typename Cells>
    static int FindRowIn(const Cells& cells, trelStringView name, trelStringView configuration);
    // Whether two document-level rows may share a name (without regard to
    // case); false only when none do.
    template <typename Cells>
    static bool MayHaveDuplicateNames(const Cells& cells);
};

template <typename Cells>
int trelPropertyData2::FindRowIn(const Cells& cells, trelStringView name, trelStringView configuration)
{
    // One buffer for every cell read: a lookup makes no string per row.
    trelString cell;
    for (int row = 0; row < cells.GetRowCount(); ++row) {
        cell.clear();
        cells.GetCell(row, kName, cell);
        if (!trel_StringsEqual(cell, name, false))
            continue;
        cell.clear();
        cells.GetCell(row, kConfig, cell);
        if (trel_StringsEqual(cell, configuration, false))
            return row;
    }
    return -1;
}

template <typename Cells>
bool trelPropertyData2::MayHaveDuplicateNames(const Cells& cells)
{
    // The hashes of the folded document-level names, read through two
    // buffers: a table whose hashes all differ has no duplicate names.
    std::vector<size_t> hashes;
    hashes.reserve(static_cast<size_t>(cells.GetRowCount()));
    trelString name, config;
    for (int row = 0; row < cells.GetRowCount(); ++row) {
        config.clear();
        cells.GetCell(row, kConfig, config);
        if (!config.empty())
            continue;
        name.clear();
        cells.GetCell(row, kName, name);
        trel_FoldCaseInPlace(name);
        hashes.push_back(std::hash<trelStringView>{}(name));
    }
    std::sort(hashes.begin(), hashes.end());
    return std::adjacent_find(hashes.begin(), hashes.end()) != hashes.end();
}
