/*
 * Defines trelException's virtual destructor out of line, in this one source file.
 */
#include "foundation/trelException.h"

trelException::~trelException() = default;
