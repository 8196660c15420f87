#pragma once
// Deleting a document (request 3). A document under revision management is
// kept: its folder moves to its project's obsolete folder under its folder
// name in lower case and the deletion time ("_Date_%m%d%y_Time_%H%M%S",
// unique in that folder). A document outside revision management is
// deleted outright. Either way its latest copy (USE_LATEST_FOLDER), its
// tree-information and custom-property rows go; the documents it used
// forget it, the documents that used it keep their references to it marked
// deleted, and reference-only documents it leaves used by nothing go to
// their projects' obsolete folders with it (trelDeleteNeighbours).
//
// Every change on disk is one journaled transaction; only once it has
// committed do the memory tree, the pool, the reference queues, the data
// cache, the notification and the index follow, for the document and its
// orphans alike.
//
// Results: 0 deleted; 1 no object manager ("Internal Object Manager is
// NULL."), or the project's tree-information or custom-property table (also
// an orphan's project's custom-property table) cannot be had; 10 the
// server lock not granted; 22 not in the pool ("Document: [%s] not found.");
// 108 USER_DELETE_DOCS forbids it (2 nobody; 1 administrators only); 104
// the user does not own it (a document nobody owns included); 21 no project
// in the pool; 50 its folder or obsolete place cannot be named, or the
// latest copy cannot be looked at; 53 the transaction failed (the failing
// action's text). For a document outside revision management (as the
// caller says) the setting and the owner are not checked; its folder is
// deleted outright only when the pool agrees, and moved to the obsolete
// folder otherwise. Each failure is logged at ErrorX.
#include "foundation/trelError.h"
#include "platform/trelString.h"

class trelObjectManager;

class trelDeleteDocument {
public:
    trelDeleteDocument();
    virtual ~trelDeleteDocument();
    trelDeleteDocument(const trelDeleteDocument&) = delete;
    trelDeleteDocument& operator=(const trelDeleteDocument&) = delete;

    trelError Execute(trelStringView doc, trelStringView user, bool notRevisionManaged);

private:
    trelError Run(trelStringView doc, trelStringView user, bool notRevisionManaged);

    trelObjectManager* m_pOm;
};
