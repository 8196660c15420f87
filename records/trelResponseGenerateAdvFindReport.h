#pragma once
// The answer of the advanced-find report (request 107) and of the test of
// one item (108); its form is the shared report layout (no error record on
// the wire).
#include "records/trelFindReportResponse.h"

class trelResponseGenerateAdvFindReport : public trelFindReportResponse {
public:
    trelResponseGenerateAdvFindReport() = default;
};
