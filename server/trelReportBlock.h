#pragma once
// The usage report as it is sent: the report text with its checksum,
// compressed, encoded as printable characters and wrapped in marker lines.
#include "platform/trelString.h"

// "%s/%d;%s": the text's checksum, its length and the text.
trelString trel_BuildReport(trelStringView text);
// The 6-bit text encoding of the imploded low bytes of the report.
trelString trel_EncodeReport(trelStringView report);
// "<!!-BEGIN_V3-!!><tag>\r\n", the encoded report in lines of 70 characters
// each followed by ";\r\n", the remaining 0 to 69 characters, then
// ";\r\n<!!-END_V3-!!>" (no line end after it).
trelString trel_FormatReportBlock(trelStringView tag, trelStringView encoded);
