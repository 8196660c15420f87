/*
 * Keeps one project's table of custom property values. Row 0 is the header: cell 0 stays empty and
 * cells 1 onward name the property definitions. Each later row holds a document name in cell 0 and
 * its values after it, the value at a name set position p going to column p + 1. ValidateSelf
 * checks the header against the object manager's definitions and calls Rebuild on a mismatch.
 * Rebuild refills the table from the treeinfo table's documents and writes it; the other methods
 * change one document row at a time.
 */
#include "tree/trelTreeCustomPropertyData.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "records/trelPropertyData2.h"
#include "records/trelPropertyEntry.h"
#include "records/trelPropertyInfo.h"
#include "records/trelTreeInfoData.h"
#include "server/trelObjectManager.h"

#include <memory>

trelTreeCustomPropertyData::~trelTreeCustomPropertyData() = default;

// A list with a repeated name is refused and nothing changes. Otherwise the table only widens:
// three names need 4 columns, and any columns beyond that stay as they are.
bool trelTreeCustomPropertyData::SetHeader(const trelStringArray& names)
{
    trelStringSet seen(false, 11);
    for (const trelString& name : names) {
        if (seen.Contains(name))
            return false;
        seen.Add(name, 1);
    }
    const int width = static_cast<int>(names.size()) + 1;
    if (GetRowCount() == 0)
        AddRow(width);
    while (GetColCount() < width)
        AddCol();
    for (size_t i = 0; i < names.size(); ++i)
        SetCell(0, static_cast<int>(i) + 1, names[i]);
    return true;
}

// The number of names read, or 0 when there is no header row or only column 0.
int trelTreeCustomPropertyData::GetHeader(trelStringArray& names) const
{
    names.clear();
    if (GetRowCount() == 0 || GetColCount() < 2)
        return 0;
    for (int column = 1; column < GetColCount(); ++column)
        names.push_back(GetCellString(0, column));
    return static_cast<int>(names.size());
}

int trelTreeCustomPropertyData::ValidateSelf(trelStringView project, trelTreeInfoData* treeInfo,
                                             const trelStringSet* nameSet)
{
    trelStringArray definitions;
    if (trelObjectManager* om = trel_GetObjectManager())
        om->GetCustPropDefsManager()->GetNames(definitions);
    trelStringArray header;
    GetHeader(header);
    // The header is valid only when it has the same count as the definitions and matches them in
    // the same order without regard to case. Definitions {A, B} accept header {a, b}, but header
    // {B, A} causes a rebuild.
    bool valid = definitions.size() == header.size();
    for (size_t i = 0; valid && i < header.size(); ++i)
        valid = trel_EqualsNoCase(definitions[i], header[i]);
    // A table that cannot be written is logged and checked again next time.
    if (!valid)
        (void)Rebuild(project, treeInfo, nameSet);
    return 1;
}

int trelTreeCustomPropertyData::Rebuild(trelStringView project, trelTreeInfoData* treeInfo,
                                        const trelStringSet* nameSet)
{
    // Without a treeinfo table or a name set nothing is cleared and 0 comes back.
    if (!treeInfo || !nameSet)
        return 0;
    // Start and finish are logged only when the treeinfo table has rows.
    const bool logged = treeInfo->GetRowCount() > 0;
    if (logged)
        trel_LogMessage(TREL_LOG_NORMAL, u"Starting tree custom property rebuild on project: %s", project);

    trelStringArray names;
    if (trelObjectManager* om = trel_GetObjectManager())
        om->GetCustPropDefsManager()->GetNames(names);
    RemoveAllRows();
    (void)SetHeader(names); // the definitions hold no two equal names
    // Values are placed by name set position but the width follows the definitions, so a value
    // whose column would fall at or beyond the width is dropped. With width 3, only positions 0
    // and 1 are kept.
    const int width = static_cast<int>(names.size()) + 1;

    trelDataManager dataManager;
    for (int row = 0; row < treeInfo->GetRowCount(); ++row) {
        const trelString document = treeInfo->GetCellString(row, 0);
        if (document.empty())
            continue;
        // AddRow returns the new row count, so subtracting 1 gives the index of the new row. A
        // document whose properties cannot be read keeps a row holding only its name.
        const int target = AddRow(width) - 1;
        SetCell(target, 0, document);
        // The facade checks the names of the row before they reach a path.
        std::unique_ptr<trelPropertyData2> properties(
            dataManager.GetPropertiesData(document, treeInfo->GetCellString(row, 3), project));
        if (!properties)
            continue;
        properties->ResetRowCursor();
        trelString name, value;
        while (properties->GetNextProperty(trelStringView(), name, value)) {
            int position = -1;
            if (nameSet->Lookup(name, position) && position >= 0 && position + 1 < width)
                SetCell(target, position + 1, value);
        }
    }
    // A header without names over no document holds nothing: such a table
    // is no file (an absent file reads the same).
    if (GetRowCount() == 1 && GetColCount() <= 1) {
        RemoveAllRows();
        bool exists = false;
        if (trelFileSystem::Exists(GetFilePath(), exists) == 0 && !exists)
            return 1;
    }
    if (!Flush()) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelTreeCustomPropertyData::Rebuild() -- Unable to write %s.",
                        GetFilePath());
        return 0;
    }
    if (logged)
        trel_LogMessage(TREL_LOG_NORMAL, u"Finished tree custom property rebuild on project: %s", project);
    return 1;
}

int trelTreeCustomPropertyData::SetDocumentValues(trelStringView document, const trelStringArray& names,
                                                  const trelStringArray& values, const trelStringSet& nameSet)
{
    // An empty name would find the header row (its cell 0 is empty).
    if (names.size() != values.size() || document.empty())
        return 0;
    // Rows are keyed by the case-folded name. The result is the number of values stored.
    const trelString key = trel_FoldCase(document);
    if (GetRowCount() == 0) {
        // A document row must never stand where the header belongs: an
        // empty table first gets the header of the name set.
        trelStringArray header(static_cast<size_t>(nameSet.GetCount()));
        trelStringArray definitions;
        if (trelObjectManager* om = trel_GetObjectManager())
            om->GetCustPropDefsManager()->GetNames(definitions);
        if (definitions.size() == header.size())
            header = definitions;
        trelStringSet copy(nameSet);
        copy.StartEnum();
        trelString name;
        int position = -1;
        while (definitions.size() != header.size() && copy.GetNext(name, &position)) {
            if (position >= 0 && static_cast<size_t>(position) < header.size())
                header[static_cast<size_t>(position)] = name;
        }
        if (!SetHeader(header))
            return 0;
    }
    int row = FindDocumentRow(key);
    if (row < 0) {
        // A negative index means the row could not be added.
        row = AddRow(0) - 1;
        if (row < 0)
            return 0;
        SetCell(row, 0, key);
    }
    int stored = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        int position = -1;
        if (!nameSet.Lookup(names[i], position) || position < 0)
            continue;
        // Column p + 1 must exist before it is set: position 4 needs 6 columns.
        while (GetColCount() < position + 2)
            AddCol();
        if (SetCell(row, position + 1, values[i]))
            ++stored;
    }
    return stored;
}

int trelTreeCustomPropertyData::SetDocumentProperties(trelStringView document, trelPropertyInfo* properties,
                                                      const trelStringSet& nameSet)
{
    if (!properties)
        return 0;
    trelStringArray names, values;
    // Labels and values are collected in the order the property info gives them.
    properties->ResetCursor();
    while (trelPropertyEntry* entry = properties->GetNext()) {
        names.push_back(entry->GetLabel());
        values.push_back(entry->GetValue());
    }
    return SetDocumentValues(document, names, values, nameSet);
}

int trelTreeCustomPropertyData::FindDocumentRow(trelStringView document) const
{
    return FindRowNoCase(0, document, 1);
}

bool trelTreeCustomPropertyData::RemoveDocument(trelStringView document)
{
    const int row = FindDocumentRow(document);
    return row >= 0 && RemoveRow(row);
}

bool trelTreeCustomPropertyData::MoveDocument(trelStringView document, trelTreeCustomPropertyData& target)
{
    // The name is case-folded before the lookup, whereas RemoveDocument and RenameDocument pass
    // the name as given.
    const int row = FindDocumentRow(trel_FoldCase(document));
    if (row < 0)
        return false;
    trelStringArray cells;
    GetRow(row, cells);
    // The row is copied into the target first, so a failed add leaves this table unchanged. If the
    // removal then fails, the row stands in both tables.
    if (!target.AddRowFromArray(cells))
        return false;
    return RemoveRow(row);
}

bool trelTreeCustomPropertyData::RenameDocument(trelStringView oldName, trelStringView newName)
{
    const int row = FindDocumentRow(oldName);
    return row >= 0 && SetCell(row, 0, newName);
}
