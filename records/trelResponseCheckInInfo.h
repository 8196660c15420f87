#pragma once
// The answer of a check-in (request 61): the error record only.
#include "records/trelResponseInfo.h"

class trelResponseCheckInInfo : public trelResponseInfo {};
