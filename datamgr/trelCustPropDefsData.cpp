/*
 * Wraps the table of a property-definition file. Upgrade rebuilds a one-column file as definition
 * rows, then normalises it. Normalize drops nameless rows, rewrites the reserved column from each
 * name and, for kind 0, appends reserved names the file lacks. AddDefinitionRow writes the seven
 * cells of one definition. GetNextDefinition reads the row at the table's cursor and advances it.
 */
#include "datamgr/trelCustPropDefsData.h"

#include "datamgr/trelCustPropDefEntry.h"
#include "datamgr/trelCustPropReserved.h"
#include "foundation/trelStrings.h"
#include "platform/trelCaseFold.h"

#include <array>

namespace {

// The reserved names in the order a missing one is appended.
constexpr std::array<const char16_t*, 6> kReservedOrder = {u"Description", u"Number",  u"Revision",
                                                           u"Author",      u"Project", u"Status"};

} // namespace

bool trelCustPropDefsData::Upgrade()
{
    const int columns = GetColCount();
    // Only a table with rows is judged by its column count; an empty table goes straight to
    // Normalize whatever its columns.
    if (GetRowCount() > 0 && columns != kColumns && columns != 1)
        return true; // a layout this server does not know: left as it is
    if (GetRowCount() > 0 && columns == 1) {
        // The names are taken before the rows are removed. Each becomes a row that is not required
        // and has type 0.
        trelStringArray names;
        GetColumn(kColName, &names);
        RemoveAllRows();
        for (const trelString& name : names)
            if (!AddDefinitionRow(name, false, 0, {}))
                return false;
        // A failed write ends Upgrade with false before normalisation starts.
        if (!Flush())
            return false;
    }
    return Normalize();
}

bool trelCustPropDefsData::Normalize(bool write)
{
    // One flag per entry of kReservedOrder, cleared when a row with that name is seen.
    std::array<bool, kReservedOrder.size()> missing;
    missing.fill(true);
    // Walking from the last row keeps RemoveRow from shifting rows not yet visited.
    for (int row = GetRowCount() - 1; row >= 0; --row) {
        const trelString name = GetCellString(row, kColName);
        // Only an exactly empty cell is dropped here.
        if (name.empty()) {
            RemoveRow(row);
            continue;
        }
        const int reserved = trelCustPropReserved::ValueOf(name);
        if (reserved > 0) {
            // Compared through the case fold, so a row "AUTHOR" marks Author as present.
            const trelString folded = trel_FoldCase(name);
            for (size_t i = 0; i < kReservedOrder.size(); ++i)
                if (folded == trel_FoldCase(kReservedOrder[i]))
                    missing[i] = false;
        }
        // Column 3 is rewritten from the name on every pass; the value read from the file is never
        // used.
        SetCellInt(row, kColReserved, reserved);
    }
    if (m_nKind == 0) {
        // Appended names are case-folded and follow the table's order, e.g. "description" before
        // "number".
        for (size_t i = 0; i < kReservedOrder.size(); ++i)
            if (missing[i] && !AddDefinitionRow(trel_FoldCase(kReservedOrder[i]), false, 0, {}))
                return false;
    }
    // With write false the table is left unwritten for a caller that writes it itself.
    return !write || Flush();
}

bool trelCustPropDefsData::AddDefinitionRow(const trelCustPropDefEntry& entry)
{
    trelStringArray values;
    entry.GetAllowedValues(values);
    return AddDefinitionRow(entry.GetName(), entry.GetRequired(), entry.GetType(), values);
}

bool trelCustPropDefsData::AddDefinitionRow(trelStringView name, bool required, int type, const trelStringArray& values)
{
    // AddRow returns the new row count, with 0 meaning failure; the new row is the last one.
    const int rows = AddRow(kColumns);
    if (rows == 0)
        return false;
    const int row = rows - 1;
    const trelString list =
        (type == 2 || type == 3) ? trel_JoinStrings(values, trelStringView(&kValueSeparator, 1)) : trelString();
    // Stops at the first cell that cannot be set, leaving the row partly filled.
    return SetCell(row, kColName, name) && SetCellInt(row, kColReserved, trelCustPropReserved::ValueOf(name)) &&
           SetCell(row, kColRequired, required ? u"1" : u"0") && SetCellInt(row, kColType, type) &&
           SetCell(row, kColValues, list);
}

bool trelCustPropDefsData::GetNextDefinition(trelString& name, bool& required, int& type, trelString& values)
{
    // The cursor is read before GetNextRow advances it, so the cells below come from the row just
    // passed.
    const int row = GetRowCursor();
    trelStringArray cells;
    if (!GetNextRow(cells))
        return false;
    name = GetCellString(row, kColName);
    required = GetCellInt(row, kColRequired) != 0;
    type = GetCellInt(row, kColType);
    values = GetCellString(row, kColValues);
    return true;
}
