#include "datamgr/trelDataManager.h"

#include "foundation/trelFS.h"
#include "records/trelHistoryData.h"

#include <memory>

trelDataManager::trelDataManager() = default;

trelDataManager::~trelDataManager() = default;

trelHistoryData* trelDataManager::GetHistoryData(trelStringView document, trelStringView project)
{
    if (project.empty())
        return nullptr;
    trelString folder = trelFS::GetDocFolder(document, project);
    if (folder.empty())
        return nullptr;
    auto table = std::make_unique<trelHistoryData>();
    if (!table->Use(folder + u"\\history.trel", true, false, false))
        return nullptr;
    return table.release();
}
