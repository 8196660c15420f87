/*
 * Destructor that empties the custom property name and value lists.
 */
#include "search/trelIdxFileData.h"

trelIdxFileData::~trelIdxFileData()
{
    CustomNames.clear();
    CustomValues.clear();
}
