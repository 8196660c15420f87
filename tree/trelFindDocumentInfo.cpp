/*
 * Prepares a document record for a search after resolving the document's project through the
 * object manager, and lists the labels of the non-system custom-property definitions.
 */
#include "tree/trelFindDocumentInfo.h"

#include "datamgr/trelCustPropDefsManager.h"
#include "records/trelCustPropDefsInfo.h"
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

trelStringArray trel_NonSystemCustomProperties()
{
    trelStringArray labels;
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return labels;
    // Works on a copy owned here and freed on return; a null copy gives an empty list.
    std::unique_ptr<trelCustPropDefsInfo> definitions(om->GetCustPropDefsManager()->GetCustPropInfoCopy());
    if (!definitions)
        return labels;
    // The cursor is reset so the walk starts at the first definition.
    definitions->ResetEntryCursor();
    while (trelCustPropDefEntry* entry = definitions->GetNextEntry())
        if (entry->GetSystem() == 0)
            labels.push_back(entry->GetName());
    return labels;
}
