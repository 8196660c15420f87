#pragma once
// The access rules that the walks and searches over the memory tree share:
// whether the vault hides what a user may not open, and whether a user has
// no access to a project or to a document's revision.
#include "platform/trelString.h"

class trelMemTreeItem;
class trelObjectManager;

// The vault-wide setting HideNoAccess; false without an object manager.
bool trel_HideNoAccessFiles(trelObjectManager* om);
// Whether the user has no access to the project: the access manager answers
// 3 (none), or 0 (no answer, as without an object manager).
bool trel_NoProjectAccess(trelObjectManager* om, trelStringView project, trelStringView user);
// Whether the user has no access (3) to the revision of the document item,
// the user's tree filter included; false without an object manager.
bool trel_NoDocumentAccess(trelObjectManager* om, const trelMemTreeItem* document, trelStringView user);
