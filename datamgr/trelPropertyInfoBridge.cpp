/*
 * Converts between a property table, whose rows carry a name, value and configuration in columns
 * 0, 1 and 2, and a property record of labelled entries. ToPropertyData writes entries out as
 * rows, while FromPropertyData, FillDocumentProperties and FillConfigurationProperties read rows
 * back into entries. Every routine only appends, so the caller supplies an empty record or table
 * when duplicates are unwanted. The routines that walk the record or table reset its cursor first.
 */
#include "datamgr/trelPropertyInfoBridge.h"

#include "datamgr/trelCustPropDefsManager.h"
#include "server/trelObjectManager.h"

#include "foundation/trelStringSet.h"
#include "records/trelPropertyData2.h"
#include "records/trelPropertyEntry.h"
#include "records/trelPropertyInfo.h"

#include <algorithm>

namespace {

// The standard names in the order a table lists them.
constexpr const char16_t* kStandardOrder[] = {u"Description", u"Number", u"Revision", u"Status", u"Author", u"Project"};

// Adds a fresh entry on every call, even when the record already holds the label.
void Append(trelPropertyInfo* record, trelStringView label, trelStringView value)
{
    trelPropertyEntry* entry = record->AddEntry();
    entry->SetLabel(label);
    entry->SetValue(value);
}

// The value of the label taken out of the map (exact case); empty when
// absent.
trelString TakeOut(std::map<trelString, trelString>& values, const trelString& label)
{
    // The map key is compared exactly, so "number" does not take out "Number".
    auto found = values.find(label);
    if (found == values.end())
        return trelString();
    trelString value = std::move(found->second);
    // Erasing the taken name keeps it out of the leftover loop in FillDocumentProperties, so each
    // name is appended once.
    values.erase(found);
    return value;
}

} // namespace

void trelPropertyInfoBridge::GetStandardNames(trelStringSet& names)
{
    // Emptied first so names from an earlier use of the set do not stay in the skip set.
    names.RemoveAll();
    for (const char16_t* name : {u"Description", u"Number", u"Revision", u"Author", u"Project", u"Status"})
        names.Add(name, 1);
}

bool trelPropertyInfoBridge::ToPropertyData(trelPropertyInfo* record, trelPropertyData2* table,
                                            const trelStringSet* skip, trelStringView configuration)
{
    if (!record || !table)
        return false;
    // An empty configuration means the document level, and only there are the standard rows
    // written and the skip set consulted.
    const bool document = configuration.empty();
    if (document)
        for (const char16_t* name : kStandardOrder)
            table->AddProperty(name, record->GetValue(name), configuration);
    // Without the reset, the walk would continue from wherever an earlier GetNext left the cursor.
    record->ResetCursor();
    while (trelPropertyEntry* entry = record->GetNext()) {
        const trelString label = entry->GetLabel();
        if (label.empty())
            continue;
        int ignored = 0;
        // The standard names are already written above, so skipping them here avoids a second row;
        // in the test, the entry "number"=N1 fills the Number row and is then skipped.
        if (document && skip && skip->Lookup(label, ignored))
            continue;
        table->AddProperty(label, entry->GetValue(), configuration);
    }
    return true;
}

bool trelPropertyInfoBridge::FromPropertyData(trelPropertyData2* table, trelPropertyInfo* record,
                                              trelStringView configuration)
{
    if (!table || !record)
        return false;
    // Restarts the row cursor so every matching row is read, whatever an earlier walk left.
    table->ResetRowCursor();
    trelString name, value;
    while (table->GetNextProperty(configuration, name, value))
        Append(record, name, value);
    return true;
}

bool trelPropertyInfoBridge::FillDocumentProperties(trelPropertyData2* table, trelPropertyInfo* record)
{
    // The defined custom names of the object manager's definitions; none
    // without an object manager.
    trelStringArray names;
    // With no object manager installed the list stays empty, and only standard and leftover names
    // appear.
    if (trelObjectManager* om = trel_GetObjectManager())
        om->GetCustPropDefsManager()->GetNames(names);
    return FillDocumentProperties(table, record, names);
}

bool trelPropertyInfoBridge::FillDocumentProperties(trelPropertyData2* table, trelPropertyInfo* record,
                                                    const trelStringArray& customNames)
{
    if (!table || !record)
        return false;
    std::map<trelString, trelString> values; // ordered by code units
    // Only rows with an empty configuration count, and a later row with the same exact name
    // overwrites an earlier one (Number N1 then N2 gives N2).
    for (int row = 0; row < table->GetRowCount(); ++row)
        if (table->GetCellString(row, 2).empty())
            values[table->GetCellString(row, 0)] = table->GetCellString(row, 1);
    for (const char16_t* name : kStandardOrder)
        Append(record, name, TakeOut(values, name));
    for (const trelString& name : customNames)
        Append(record, name, TakeOut(values, name));
    // The leftovers come out in map order, so uppercase sorts before lowercase: Alpha, Zeta,
    // description.
    for (const auto& [name, value] : values)
        Append(record, name, value);
    return true;
}

bool trelPropertyInfoBridge::FillConfigurationProperties(trelPropertyData2* table,
                                                         const std::map<trelString, trelPropertyInfo*>& records)
{
    if (!table)
        return false;
    for (int row = 0; row < table->GetRowCount(); ++row) {
        // The configuration is matched exactly; rows whose configuration has no record, or maps to
        // a null record, are skipped, and "" reaches the document's record.
        auto found = records.find(table->GetCellString(row, 2));
        if (found != records.end() && found->second)
            Append(found->second, table->GetCellString(row, 0), table->GetCellString(row, 1));
    }
    return true;
}
