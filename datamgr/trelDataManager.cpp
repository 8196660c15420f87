#include "datamgr/trelDataManager.h"

trelDataManager::trelDataManager() = default;

trelDataManager::~trelDataManager() = default;
