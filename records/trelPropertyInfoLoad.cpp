/*
 * Gives LoadFromTable a body that appends nothing and reports false.
 */
#include "records/trelPropertyInfo.h"

bool trelPropertyInfo::LoadFromTable()
{
    return false;
}
