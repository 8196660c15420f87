#pragma once
// What a status operation hands to the status rules' change checks: the
// document, the user, the status the checks concern (the document's current
// status at check-in, the requested one when a status is set), and two texts
// and a number whose meaning the status rules define.
#include "platform/trelString.h"

#include <cstdint>

class trelStatusChangeInstance {
public:
    trelStatusChangeInstance() = default;
    virtual ~trelStatusChangeInstance() = default;

    trelString m_strDocName;
    trelString m_strText2;
    trelString m_strText3;
    trelString m_strUserName;
    trelString m_strStatus;
    int32_t m_nValue = 0;
};
