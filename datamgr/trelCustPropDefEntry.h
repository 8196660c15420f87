#pragma once
// One custom-property definition: its name, whether the system reserves it
// (System: 0 no, 1 or 2 by the reserved name, 2 also for properties the
// system adds), whether a value is required, its type, and for the list
// types 2 and 3 the allowed values (type 2 restricts values to them).
//
// Message form: "Name" string, "System", "Required", "Type" ints,
// "StringArray" the allowed values.
#include "foundation/trelError.h"
#include "foundation/trelStringSet.h"
#include "records/trelRecord.h"

#include <cstdint>
#include <memory>

// A definition whose name is empty after trimming.
inline constexpr int32_t TREL_ERR_PROPERTY_NAME_EMPTY = 65;
// Two definitions of one name (after trimming, without regard to case).
inline constexpr int32_t TREL_ERR_PROPERTY_NAME_DUPLICATE = 66;
// A required property without a value.
inline constexpr int32_t TREL_ERR_PROPERTY_REQUIRED = 70;
// A value outside a restricting property's allowed values.
inline constexpr int32_t TREL_ERR_PROPERTY_VALUE_NOT_ALLOWED = 71;

class trelCustPropDefEntry : public trelRecord {
public:
    trelCustPropDefEntry() = default;
    trelCustPropDefEntry(const trelCustPropDefEntry& other);
    // Copies name, System, Required, type and allowed values.
    trelCustPropDefEntry& operator=(const trelCustPropDefEntry& other);
    ~trelCustPropDefEntry() override;

    void DescribeFields(trelFieldVisitor& v) override;

    const trelString& GetName() const { return m_strName; }
    // False (nothing changed) for a name that is empty after trimming; else
    // sets the name and System to the name's reserved value.
    [[nodiscard]] bool SetName(trelStringView name);
    [[nodiscard]] bool SetNameAndRequired(trelStringView name, bool required);
    int32_t GetSystem() const { return m_nSystem; }
    // 2 when set, 0 when not.
    void SetSystem(bool system) { m_nSystem = system ? 2 : 0; }
    bool GetRequired() const { return m_nRequired != 0; }
    // Keeps the low byte of what is given.
    void SetRequired(int32_t required) { m_nRequired = required & 0xFF; }
    int32_t GetType() const { return m_nType; }
    // A different type empties the allowed values.
    void SetType(int32_t type);

    // True when added; false for a value already allowed (exact case).
    bool AddAllowedValue(trelStringView value);
    int GetAllowedValues(trelStringArray& values) const;
    // True when the value is among the allowed values (exact case).
    bool IsAllowedValue(trelStringView value);
    void ClearAllowedValues();

    // 65 for a name that is empty after trimming; otherwise System becomes
    // the trimmed name's reserved value and the result is 0.
    [[nodiscard]] trelError Validate();
    // Throws trelError 70 ("Property: %s is required.") for a required
    // property without a value, and 71 ("The value %s is invalid for
    // property name: %s\r\n") for a type-2 value that is not allowed
    // (exact case). Definitions with System 2, and Revision, Author and
    // Project, take any value. Reads only, so readers may share it.
    void ValidateValue(trelStringView value) const;

private:
    // Built on first use from the allowed values; dropped when they change.
    trelStringSet& AllowedSet();

    trelString m_strName;
    int32_t m_nSystem = 0;
    int32_t m_nRequired = 0;
    int32_t m_nType = 0;
    trelStringArray m_arrAllowed;
    std::unique_ptr<trelStringSet> m_pAllowedSet;
};
