/*
 * Stores a revision's properties as three-column rows of the base table, with lookup, edit,
 * filtered scan, conversion to the two-column form and repair. FindRow, GetProperty, SetProperty
 * and RemoveProperty all act on the first row that FindRowIn matches, so they never reach a later
 * row with the same name and configuration. GetNextProperty shares the base row cursor. Repair
 * writes through Flush only when it has changed rows.
 */
#include "records/trelPropertyData2.h"

#include "foundation/trelLog.h"
#include "foundation/trelStrings.h"
#include "platform/trelCaseFold.h"
#include "records/trelPropertyData.h"

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

trelPropertyData2::~trelPropertyData2() = default;

bool trelPropertyData2::AddProperty(trelStringView name, trelStringView value, trelStringView configuration)
{
    int rows = AddRow(kColumns);
    if (rows == 0)
        return false;
    return SetCell(rows - 1, kName, name) && SetCell(rows - 1, kValue, value) &&
           SetCell(rows - 1, kConfig, configuration);
}

int trelPropertyData2::FindRow(trelStringView name, trelStringView configuration) const
{
    return FindRowIn(*this, name, configuration);
}

trelString trelPropertyData2::GetProperty(trelStringView name, trelStringView configuration) const
{
    int row = FindRow(name, configuration);
    return row < 0 ? trelString() : GetCellString(row, kValue);
}

bool trelPropertyData2::SetProperty(trelStringView name, trelStringView configuration, trelStringView value, bool add)
{
    int row = FindRow(name, configuration);
    if (row >= 0)
        return SetCell(row, kValue, value);
    // Only a missing row gets here: without add, the table is left unchanged and false is
    // returned.
    return add && AddProperty(name, value, configuration);
}

bool trelPropertyData2::RemoveProperty(trelStringView name, trelStringView configuration)
{
    int row = FindRow(name, configuration);
    return row >= 0 && RemoveRow(row);
}

bool trelPropertyData2::GetNextProperty(trelStringView configuration, trelString& name, trelString& value)
{
    trelStringArray cells;
    while (GetNextRow(cells)) {
        trelString config = cells.size() > kConfig ? cells[kConfig] : trelString();
        // Rows of other configurations are consumed as well, so the cursor ends past every row
        // scanned.
        if (trel_StringsEqual(config, configuration, false)) {
            name = cells.size() > kName ? cells[kName] : trelString();
            value = cells.size() > kValue ? cells[kValue] : trelString();
            return true;
        }
    }
    return false;
}

trelPropertyData* trelPropertyData2::ToPropertyData() const
{
    auto* result = new trelPropertyData;
    for (int row = 0; row < GetRowCount(); ++row)
        if (GetCellString(row, kConfig).empty())
            result->AddProperty(GetCellString(row, kName), GetCellString(row, kValue));
    return result;
}

bool trelPropertyData2::IsValid() const
{
    return GetRowCount() == 0 || GetColCount() == kColumns;
}

void trelPropertyData2::Repair()
{
    // The two-column layout: every row becomes (name, value, document level).
    if (GetRowCount() > 0 && GetColCount() != kColumns) {
        // If a column cannot be added, the repair stops here: nothing is written and the duplicate
        // merge is skipped.
        while (GetColCount() > kColumns)
            RemoveCol(GetColCount() - 1);
        while (GetColCount() < kColumns)
            if (AddCol() == 0)
                return;
        // Clearing column 2 makes every upgraded row document level; a table wider than three
        // columns also loses its old third column here.
        for (int row = 0; row < GetRowCount(); ++row)
            ClearCell(row, kConfig);
        if (!Flush())
            trel_LogMessage(TREL_LOG_ERRORB, u"trelPropertyData2 -- Cannot write the repaired %s.", GetFilePath());
    }

    // Distinct hashes prove there are no duplicates, so the merge pass is skipped; a hash
    // collision only costs a pass that removes nothing.
    if (!MayHaveDuplicateNames(*this))
        return;

    // One row per document-level name: a later duplicate is removed, and an
    // empty first value takes the removed row's value.
    std::unordered_map<trelString, int> firstRow;
    bool removed = false;
    // The index advances only past kept rows, since RemoveRow shifts later rows up; every removal
    // lies after each stored first row, so those indexes stay valid. Example: Author(empty),
    // author(x), AUTHOR(z) gives row 0 the value x, and both later rows are removed.
    for (int row = 0; row < GetRowCount();) {
        if (!GetCellString(row, kConfig).empty()) {
            ++row;
            continue;
        }
        trelString key = trel_FoldCase(GetCellString(row, kName));
        auto found = firstRow.find(key);
        if (found == firstRow.end()) {
            firstRow.emplace(std::move(key), row);
            ++row;
            continue;
        }
        if (GetCellString(found->second, kValue).empty())
            SetCell(found->second, kValue, GetCellString(row, kValue));
        RemoveRow(row);
        removed = true;
    }
    if (removed) {
        trel_LogMessage(TREL_LOG_ERRORB, u"Fixed: %s. Duplicate or blank properties found.", GetFilePath());
        // The rows in memory are repaired either way; the file is repaired
        // again at its next read.
        if (!Flush())
            trel_LogMessage(TREL_LOG_ERRORB, u"trelPropertyData2 -- Cannot write the repaired %s.", GetFilePath());
    }
}

// A later Description or Number row of the same folded configuration overwrites the earlier one,
// and a missing side stays empty, e.g. "\v7" for a configuration with only a Number.
int trelPropertyData2::GetConfigDescNumbers(trelStringArray& configurations, trelStringArray& values) const
{
    // Ordinal order of the lower-cased configuration names.
    std::map<trelString, std::pair<trelString, trelString>> byConfig;
    for (int row = 0; row < GetRowCount(); ++row) {
        trelString name = GetCellString(row, kName);
        bool isDescription = trel_StringsEqual(name, u"Description", false);
        bool isNumber = trel_StringsEqual(name, u"Number", false);
        if (!isDescription && !isNumber)
            continue;
        auto& entry = byConfig[trel_FoldCase(GetCellString(row, kConfig))];
        (isDescription ? entry.first : entry.second) = GetCellString(row, kValue);
    }
    configurations.clear();
    values.clear();
    for (const auto& [config, entry] : byConfig) {
        configurations.push_back(config);
        values.push_back(entry.first + u'\v' + entry.second);
    }
    return static_cast<int>(configurations.size());
}
