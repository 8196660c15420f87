#pragma once
// The answer of the two requests that replace the property definitions
// (custom and configuration): the error record only.
#include "records/trelResponseInfo.h"

class trelResponseSetCustPropInfo : public trelResponseInfo {};
