/*
 * Defines out of line the destructor that the header declares virtual.
 */
#include "records/trelForwardDocEntry.h"

trelForwardDocEntry::~trelForwardDocEntry() = default;
