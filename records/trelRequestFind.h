#pragma once
// The find request: one criterion and a position in the memory tree. Find
// next (request 68) answers the path of the next matching item; the find
// report (request 69) lists every match. Both carry this record and add
// nothing but their code.
//
// Message: "Request" (the code), then "search", "start" (strings),
// "restriction" (int), "custom_property" (string), "ignore_case",
// "exact_match", "direction" (ints 0 or 1, read as true when not 0),
// "offset", "display_info" (ints), "username" (string). The server
// replaces the user name with the request header's user before it searches.
// A store failure while writing or reading gives false.
//
// Thread-safety: one thread at a time.
#include "records/trelRequestInfo.h"

#include <cstdint>

// Which field a find compares.
enum trelFindRestriction : int32_t {
    TREL_FIND_ANY = 0,
    TREL_FIND_NAME = 1,
    TREL_FIND_NUMBER = 2,
    TREL_FIND_DESCRIPTION = 3,
    TREL_FIND_REVISION = 4,
    TREL_FIND_OWNER = 5,
    TREL_FIND_DISPINFO = 6,
    TREL_FIND_STATUS = 7,
    TREL_FIND_CONFIGURATION = 8,
    TREL_FIND_CUSTOM_PROPERTY = 9,
};

// Bits of "display_info" (restriction 6).
enum trelFindDisplayInfo : int32_t {
    TREL_FIND_DI_NAME = 0x01,
    TREL_FIND_DI_NUMBER = 0x02,
    TREL_FIND_DI_DESCRIPTION = 0x04,
    TREL_FIND_DI_REVISION = 0x08,
    TREL_FIND_DI_OWNER = 0x10,
    TREL_FIND_DI_STATUS = 0x20,
    TREL_FIND_DI_CUSTOM_PROPERTY = 0x80,
};

class trelRequestFind : public trelRequestInfo {
public:
    ~trelRequestFind() override = default;

    void DescribeFields(trelFieldVisitor& v) override;
    [[nodiscard]] bool Write(XMLStore& store) override;
    [[nodiscard]] bool Read(XMLStore& store) override;
    bool IsValid() override { return true; }

    // The code of the keyword ("any", "name", ... "configuration", compared
    // without regard to case); any other keyword gives 9 and becomes the
    // custom property's name.
    void SetRestrictionKeyword(trelStringView keyword);

    trelString m_strSearch;
    trelString m_strStart;
    int32_t m_nRestriction = TREL_FIND_ANY;
    trelString m_strCustomProperty;
    bool m_bIgnoreCase = true;
    bool m_bExactMatch = false;
    bool m_bDirection = true; // forward
    int32_t m_nOffset = 0;
    int32_t m_nDisplayInfo = 0;
    trelString m_strUserName;

protected:
    trelRequestFind() = default;
};

class trelRequestFindNext : public trelRequestFind {
public:
    static constexpr int32_t kRequestCode = 68;
    int32_t GetRequestType() override { return kRequestCode; }
};

class trelRequestGenerateFindReport : public trelRequestFind {
public:
    static constexpr int32_t kRequestCode = 69;
    int32_t GetRequestType() override { return kRequestCode; }
};
