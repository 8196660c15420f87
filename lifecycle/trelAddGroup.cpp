#include "lifecycle/trelAddGroup.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelUserManager.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelLog.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelStrings.h"
#include "foundation/trelTransactionSet.h"
#include "records/trelGroupListData.h"
#include "server/trelObjectManager.h"

#include <memory>

int trelAddGroup::Execute(trelStringView group)
{
    // A name with a '\' (or anything else that cannot be one file name)
    // would put the member table elsewhere.
    if (group.empty() || group.find(u'\\') != trelStringView::npos || !trel_IsSafeName(group))
        return 61;
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return TREL_ERR_GENERAL;
    if (om->GetUserManager()->Exists(group))
        return 63;
    trelStringArray groups;
    om->GetGroups(groups);
    for (const trelString& listed : groups)
        if (trel_StringsEqual(listed, group, false))
            return 62;

    trelDataManager dataManager;
    std::unique_ptr<trelGroupListData> list(dataManager.GetGroupsData());
    if (!list) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelAddGroup::Execute() -- Unable to read groups.trel");
        return TREL_ERR_FILE_OPERATION;
    }
    if (!list->Contains(group)) {
        // Backed up and put back when the write fails at any point (even
        // after the new file took the old one's place): a 50 means that
        // nothing changed.
        trelTransactionSet write(true);
        if (!list->AddGroup(group) || !write.Add(list.release()) || !write.Commit(true)) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelAddGroup::Execute() -- Unable to add the group %s to groups.trel",
                            group);
            return TREL_ERR_FILE_OPERATION;
        }
    }
    list.reset();
    om->InitAccessManager();
    return TREL_ERR_SUCCESS;
}
