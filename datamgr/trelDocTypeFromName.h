#pragma once
// The CAD document type of a file name or path: 1 part, 2 assembly, 3
// drawing (the type every call of the CAD document-manager library needs).
//
// The extension of the file-name part decides: "mbfprt", "prtdot", "mbflfp",
// "mbfblk", "prt" give 1; "mbfasm", "asmdot", "asm" 2; "mbfdrw", "drwdot",
// "drw" 3. A name without extension is a stored revision file ("_" and the
// document's extension): "_mbfprt", "_prtdot" give 1, "_mbfasm", "_asmdot" 2,
// "_mbfdrw", "_drwdot" 3. Compared without regard to case through the case
// fold (a word-sort comparison would take "mbf-prt" for "mbfprt").
#include "platform/trelString.h"

#include <cstdint>

// True and the type; false and 0 when the name has no CAD document type.
bool trel_GetDocTypeFromName(trelStringView name, int32_t& type);
