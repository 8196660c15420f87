#pragma once
// The table view of a property-definition file ("cust_prop_defs.trel" for
// kind 0, "config_prop_defs.trel" for kind 1), no index column, one row per
// definition, seven columns:
//   0 name, 1 empty, 2 required "1"/"0", 3 the name's reserved value
//   ("2", "1" or "0"; written on every save, never trusted on reading),
//   4 empty, 5 type (decimal), 6 for types 2 and 3 the allowed values joined
//   with U+000B, else empty.
//
// Thread-safety: one thread at a time (the manager's lock guards it).
#include "foundation/trelFileData.h"
#include "platform/trelString.h"

#include <cstdint>

class trelCustPropDefEntry;

class trelCustPropDefsData : public trelFileData {
public:
    static constexpr int kColumns = 7;
    static constexpr int kColName = 0;
    static constexpr int kColRequired = 2;
    static constexpr int kColReserved = 3;
    static constexpr int kColType = 5;
    static constexpr int kColValues = 6;
    // Joins the allowed values in column 6.
    static constexpr char16_t kValueSeparator = u'\x0B';

    explicit trelCustPropDefsData(uint8_t kind = 0) : m_nKind(kind) {}
    uint8_t GetKind() const { return m_nKind; }

    // Brings an older file to the current layout: a file of one column
    // (names only) is rebuilt with a definition row per name (not required,
    // type 0) and written; then it is normalised. A file whose column count
    // is neither 7 nor 1 is left alone. False when a write failed.
    [[nodiscard]] bool Upgrade();
    // Drops rows with an empty name, writes column 3 from each name, appends
    // for kind 0 a row for every reserved name the file lacks (lower case,
    // in the reserved table's order) and, unless told not to, writes the
    // file. False when the write failed.
    [[nodiscard]] bool Normalize(bool write = true);
    // Appends a seven-column row for the definition; false when a cell could
    // not be set.
    [[nodiscard]] bool AddDefinitionRow(const trelCustPropDefEntry& entry);
    [[nodiscard]] bool AddDefinitionRow(trelStringView name, bool required, int type, const trelStringArray& values);
    // The definition of the row at the cursor, advancing; false at the end.
    bool GetNextDefinition(trelString& name, bool& required, int& type, trelString& values);

private:
    uint8_t m_nKind;
};
