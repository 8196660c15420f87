#pragma once
// The properties file of a document revision, "properties.trel" in the
// revision's folder: three columns (0 property name, 1 value, 2 configuration
// name; an empty configuration means the document itself). Older files have
// two columns (name, value); Repair upgrades them.
#include "foundation/trelFileData.h"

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

private:
    // Whether two document-level rows may share a name (without regard to
    // case); false only when none do.
    bool MayHaveDuplicates() const;
};
