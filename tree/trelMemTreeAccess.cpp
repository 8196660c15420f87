/*
 * Answers access questions through the object manager, and treats a missing manager differently
 * for each question.
 */
#include "tree/trelMemTreeAccess.h"

#include "records/trelGlobalSettings.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeItem.h"

bool trel_HideNoAccessFiles(trelObjectManager* om)
{
    if (!om)
        return false;
    trelGlobalSettings settings;
    om->GetGlobalSettings(settings);
    return settings.HideNoAccess != 0;
}

bool trel_NoProjectAccess(trelObjectManager* om, trelStringView project, trelStringView user)
{
    // Without an object manager the access is 0, so the project counts as inaccessible; the
    // document check instead answers false.
    const int access = om ? om->GetProjectAccessPermissions(project, user) : 0;
    return access == 3 || access == 0;
}

bool trel_NoDocumentAccess(trelObjectManager* om, const trelMemTreeItem* document, trelStringView user)
{
    return om && om->GetDocAccessPermissions(document->GetName(), document->GetRevision(), user, false) == 3;
}
