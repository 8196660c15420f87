#include "tree/trelFindDocumentInfo.h"

#include "records/trelDocumentInfo2.h"
#include "server/trelObjectManager.h"

bool trel_InitSearchDocumentInfo(trelStringView document, trelDocumentInfo2& record)
{
    trelObjectManager* om = trel_GetObjectManager();
    trelString project;
    if (!om || !om->dpGetProject(document, project))
        return false;
    record.EnableFileData(true);
    record.SetPreload(false);
    record.SetDoc(document);
    record.SetProject(project);
    return true;
}
