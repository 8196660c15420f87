/*
 * Empties the custom-property name and value lists on destruction.
 */
#include "tree/trelIdxFileData.h"

trelIdxFileData::~trelIdxFileData()
{
    CustomNames.clear();
    CustomValues.clear();
}
