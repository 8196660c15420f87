/*
 * Holds the out-of-line definition of the entry's defaulted virtual destructor.
 */
#include "records/trelTreeInfoDataEntry.h"

trelTreeInfoDataEntry::~trelTreeInfoDataEntry() = default;
