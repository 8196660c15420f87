#pragma once
// Deleting a project (admin code 1025). Its folder moves to the vault's
// obsolete folder under the project's name in lower case and the deletion
// time ("_Date_%m%d%y_Time_%H%M%S", unique there). Documents of other
// projects forget that the project's documents used them and keep their
// references to them marked deleted; reference-only documents of other
// projects used by nothing else go to their own projects' obsolete folders
// (trelDeleteNeighbours); the sub-projects become top-level projects (their
// "attributes.trel" without a parent).
//
// Every change on disk is one journaled transaction. Only once it has
// committed do the memory tree, the data cache, the project list, the pool,
// the reference queues (rows from the project's documents and rows waiting
// for them), the notification and the index follow: the project's
// documents leave the index under the project, each orphan under its own.
//
// Results: 0 deleted; 1 no object manager, or an orphan's project's
// custom-property table cannot be had; 10 the server lock not granted;
// 1005 the user is not an administrator of the project (neither listed in
// its or the vault's "admin.trel" nor a vault administrator); 21 no such
// project; 50 its "treeinfo.trel" cannot be had (logged at ErrorA), or its
// folder or obsolete place cannot be named; 53 the transaction failed (the
// failing action's text).
#include "foundation/trelError.h"
#include "platform/trelString.h"

class trelObjectManager;

class trelDeleteProject {
public:
    trelDeleteProject();
    virtual ~trelDeleteProject();
    trelDeleteProject(const trelDeleteProject&) = delete;
    trelDeleteProject& operator=(const trelDeleteProject&) = delete;

    trelError Execute(trelStringView project, trelStringView user);

private:
    trelError Run(trelStringView project, trelStringView user);
    // The projects whose parent is the project: its project children in the
    // memory tree, and every project whose "attributes.trel" names it.
    trelStringArray SubProjects(trelStringView project);

    trelObjectManager* m_pOm;
};
