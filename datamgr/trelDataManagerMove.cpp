#include "datamgr/trelDataManager.h"

bool trelDataManager::MoveDocument(trelStringView, trelStringView, trelStringView, bool, bool, int& code)
{
    code = 117;
    return false;
}
