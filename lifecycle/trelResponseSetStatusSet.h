#pragma once
// The answer to request 67: the error record alone (6 when any item of the
// set was not applied).
#include "records/trelResponseInfo.h"

class trelResponseSetStatusSet : public trelResponseInfo {};
