/*
 * Loading a history list from its table always reports failure here.
 */
#include "records/trelHistoryInfo.h"

bool trelHistoryInfo::LoadFromTable()
{
    return false;
}
