#pragma once
// The answer of request 80: the error record only.
#include "records/trelResponseInfo.h"

class trelResponseSetTreeUpdateMode : public trelResponseInfo {};
