#pragma once
// The answer to archive revisions (request 64, admin 64): the error record
// alone, the operation's code with an empty message.
#include "records/trelResponseInfo.h"

class trelResponseDeleteRev : public trelResponseInfo {};
