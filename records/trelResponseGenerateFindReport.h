#pragma once
// The answer of the find report (request 69); its form is the shared report
// layout (no error record on the wire).
#include "records/trelFindReportResponse.h"

class trelResponseGenerateFindReport : public trelFindReportResponse {
public:
    trelResponseGenerateFindReport() = default;
};
