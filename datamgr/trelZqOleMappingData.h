#pragma once
// The table file of a property-name mapping ("zq_mapping.trel",
// "ole_mapping.trel" in the server table folder): one row per pair, column 0
// the vault property name, column 1 the in-file name.
#include "foundation/trelFileData.h"

class trelZqOleMappingData : public trelFileData {};
