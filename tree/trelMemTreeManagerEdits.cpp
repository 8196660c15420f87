// The edits that document and project operations make to the memory tree.
#include "tree/trelMemTreeManager.h"

#include "datamgr/trelDataManager.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelTimer.h"
#include "platform/trelCaseFold.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeItemLog.h"

#include <unistd.h>

namespace {

bool InSet(trelStringSet& set, trelStringView name)
{
    // An empty set counts as holding no name. The count is checked before Contains is called.
    return set.GetCount() > 0 && set.Contains(name);
}

} // namespace

trelStringSet trelMemTreeManager::Reach(trelMemTreeItem* item) const
{
    // Gathers the names of the project or root items that TraverseParents meets going up from
    // item. The callback answers 0 at each such item and 1 at every other item. The false flag and
    // 257 are passed as given.
    trelStringSet reach(false, 257);
    item->TraverseParents(
        [&reach](trelMemTreeItem* up) {
            if (up->IsProjectOrRoot()) {
                reach.Add(up->GetName(), 1);
                return 0;
            }
            return 1;
        },
        true);
    return reach;
}

void trelMemTreeManager::RelinkIfOrphaned(trelMemTreeItem* item)
{
    // A null item, a project and the root are left alone.
    if (!item || item->IsProjectOrRoot())
        return;
    trelStringSet reach = Reach(item);
    // The item is already reached from its own project through some parent chain, so no direct
    // link is added.
    if (InSet(reach, item->GetProject()))
        return;
    // The project is marked dirty only when Link reports that it made the link.
    if (Link(FindItem(item->GetProject()), item))
        MarkProjectDirty(item->GetProject());
}

void trelMemTreeManager::DropDirectLinks(trelMemTreeItem* start, trelStringSet& projects)
{
    // For every item below start whose project is named in projects, the first direct parent that
    // is a project of that name (compared case-insensitively) is unlinked. Such items are reached
    // through start, so the direct link is redundant. The callback always answers 1, so the whole
    // subtree is visited.
    start->TraverseChildren(
        [&](trelMemTreeItem* item) {
            if (InSet(projects, item->GetProject())) {
                for (trelMemTreeItem* p : item->Parents())
                    if (p->IsProject() && trel_EqualsNoCase(p->GetName(), item->GetProject())) {
                        Unlink(p, item);
                        break;
                    }
            }
            return 1;
        },
        false);
}

void trelMemTreeManager::RelinkUnderOld(trelMemTreeItem* start, trelMemTreeItem* project)
{
    // Used after item has been unlinked from its old project. Any descendant that belongs to that
    // project and no longer reaches it gets a direct link back to it. The callback answers 0 after
    // linking, and 1 for items that do not match or are still reached.
    start->TraverseChildren(
        [&](trelMemTreeItem* item) {
            if (!trel_EqualsNoCase(item->GetProject(), project->GetName()))
                return 1;
            trelStringSet reach = Reach(item);
            if (InSet(reach, project->GetName()))
                return 1;
            Link(project, item);
            return 0;
        },
        false);
}

void trelMemTreeManager::DropLinksToNew(trelMemTreeItem* start, trelMemTreeItem* project)
{
    // Used before item is linked under its new project. Descendants that belong to that project
    // lose their direct link to it, because they will be reached through item.
    start->TraverseChildren(
        [&](trelMemTreeItem* item) {
            if (!trel_EqualsNoCase(item->GetProject(), project->GetName()))
                return 1;
            Unlink(project, item);
            return 0;
        },
        false);
}

void trelMemTreeManager::MarkReachDirty(const trelStringSet& reach)
{
    // Marks every project name in the set as dirty, except the top-level root name, which has no
    // project file of its own.
    trelStringArray names;
    reach.GetStrings(names);
    for (const trelString& name : names)
        if (!trel_EqualsNoCase(name, TREL_TREE_TOPLEVEL))
            MarkProjectDirty(name);
}

trelMemTreeItem* trelMemTreeManager::CheckIn(trelStringView name, trelStringView project, trelStringView description,
                                             trelStringView number, trelStringView revision, trelStringView status,
                                             trelStringView owner, const trelStringArray& whereUsed,
                                             const trelStringArray& references, int libraryValue)
{
    // If the write lock cannot be taken, the check-in makes no change and returns nullptr.
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireWrite())
        return nullptr;
    trelTimer timer;
    if (trel_GetServerLog().IsOn(TREL_LOG_TIMING_START))
        timer.Start();

    trelMemTreeItem* item = FindItem(name);
    const bool isNew = item == nullptr;
    // A new item takes its type from its name and starts under project. If AddItem fails, the call
    // returns nullptr before any field is set.
    if (isNew) {
        item = AddItem(name, GetTypeFromName(name), project);
        if (!item)
            return nullptr;
    } else if (trelMemTreeItemLog* log = GetInstance()->GetLog()) {
        // Before an existing item is overwritten, its previous field values go to the item log,
        // when one exists.
        trelMemTreeItemFields old;
        old.number = item->GetNumber();
        old.description = item->GetDescription();
        old.revision = item->GetRevision();
        old.owner = item->GetOwner();
        old.status = item->GetStatus();
        old.libraryValue = item->GetLibraryValue();
        log->LogFields(item->GetName(), old);
    }
    item->SetNumber(number);
    item->SetDescription(description);
    item->SetRevision(revision);
    item->SetOwner(owner);
    item->SetStatus(status);
    item->SetLibraryValue(libraryValue);

    // Parents.
    trelStringArray parents = whereUsed;
    // An existing drawing or other document that is checked in with an empty where-used list is
    // placed back directly under its project.
    if (parents.empty() && !isNew && item->IsDrawingOrOther())
        parents.push_back(trelString(project));
    // Parent links are replaced only when there are parents to link. With an empty list, the
    // current parents stay.
    if (!parents.empty()) {
        UnlinkFromParents(item);
        for (const trelString& parentName : parents)
            Link(FindItem(parentName), item);
    }

    // Project link.
    trelStringSet reach = Reach(item);
    // The reach is taken after the parents have been relinked. A direct project link is added only
    // when no parent chain already leads to the project.
    if (!InSet(reach, project))
        Link(FindItem(project), item);

    // References.
    trelStringSet dropped(false, 257);
    // The children are copied because Unlink changes the live list during the loop. Drawing and
    // other children are kept. Every other child is unlinked and noted.
    trelMemTreeItemList current(item->Children());
    for (trelMemTreeItem* child : current) {
        if (child->IsDrawingOrOther())
            continue;
        dropped.Add(child->GetName(), 1);
        Unlink(item, child);
    }
    // Each reference is relinked and removed from dropped. For example, children A and B with
    // references B and C leave dropped = {A}, and only A is checked for orphaning.
    for (const trelString& reference : references) {
        Link(item, FindItem(reference));
        dropped.Remove(reference);
    }
    trelStringArray droppedNames;
    dropped.GetStrings(droppedNames);
    for (const trelString& droppedName : droppedNames)
        RelinkIfOrphaned(FindItem(droppedName));

    // Uses the reach from before the references changed. Descendants whose project is reached
    // above item lose their direct project link.
    if (reach.GetCount() > 0)
        DropDirectLinks(item, reach);

    // Only a new item marks its reach and its project dirty here.
    if (isNew) {
        MarkReachDirty(Reach(item));
        MarkProjectDirty(project);
    }

    if (trelObjectManager* om = trel_GetObjectManager()) {
        trelGlobalSettings settings;
        om->GetGlobalSettings(settings);
        // Sets UpdateProjectsDataFiles in the global settings the first time it is found unset. A
        // failed store is only logged and does not fail the check-in.
        if (!settings.UpdateProjectsDataFiles) {
            settings.UpdateProjectsDataFiles = 1;
            trelDataManager dataManager;
            if (!dataManager.SetGlobalSettings(settings).ok())
                trel_LogMessage(TREL_LOG_ERRORA,
                                u"trelMemTreeManager::CheckIn() -- Unable to store the global settings.");
        }
    }

    if (trel_GetServerLog().IsOn(TREL_LOG_TIMING_END)) {
        // Logs the thread id, the elapsed seconds and the document name on one tab-separated line.
        timer.Stop();
        trel_LogMessage(TREL_LOG_TIMING, u"trelMemTreeManager::CheckIn()\t%d\t%.4f\t%s", static_cast<int>(gettid()),
                        timer.GetElapsedSeconds(), name);
    }
    return item;
}

int trelMemTreeManager::RemoveDocument(trelStringView name, bool flushNow)
{
    // Returns 0, with no change, for an empty name, a failed lock or an unknown document.
    if (name.empty())
        return 0;
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireWrite())
        return 0;
    trelMemTreeItem* item = FindItem(name);
    if (!item)
        return 0;
    // The reach is taken before unlinking, so the projects the document was visible under are
    // still marked dirty once it is gone.
    trelStringSet reach = Reach(item);
    UnlinkFromParents(item);
    // Every child is unlinked first and only then checked for orphaning. This way, no orphan check
    // sees a link to the item that is being removed.
    trelMemTreeItemList children(item->Children());
    for (trelMemTreeItem* child : children)
        Unlink(item, child);
    for (trelMemTreeItem* child : children)
        RelinkIfOrphaned(child);
    MarkProjectDirty(item->GetProject());
    DeleteItem(name);
    MarkReachDirty(reach);
    // RemoveProject passes false so that one flush covers all of its removals.
    if (flushNow)
        (void)FlushDirtyProjects(); // under our write hold; an unwritten file stays dirty
    return 1;
}

int trelMemTreeManager::MoveDocument(trelStringView name, trelStringView newProject)
{
    if (name.empty() || newProject.empty())
        return 0;
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireWrite())
        return 0;
    trelMemTreeItem* item = FindItem(name);
    if (!item)
        return 0;
    const trelString oldProject = item->GetProject();
    // Only a direct link under the old project is undone. The old project's item must exist, or
    // the move returns 0 with nothing changed.
    if (item->HasParent(oldProject)) {
        trelMemTreeItem* oldItem = FindItem(oldProject);
        if (!oldItem)
            return 0;
        Unlink(oldItem, item);
        // Descendants of the old project that were reached only through item are linked directly
        // under that project.
        RelinkUnderOld(item, oldItem);
        MarkProjectDirty(oldProject);
    }
    trelStringSet reach = Reach(item);
    // No link is added when item already reaches the new project through another parent. The new
    // project is marked dirty either way.
    if (!InSet(reach, newProject)) {
        if (trelMemTreeItem* newItem = FindItem(newProject)) {
            DropLinksToNew(item, newItem);
            Link(newItem, item);
        }
        MarkProjectDirty(newProject);
    }
    // The item's project is changed only after the links. The traversals above compare descendants
    // against the old and new project names, not against item's own project.
    item->SetProject(newProject);
    (void)FlushDirtyProjects(); // under our write hold; an unwritten file stays dirty
    return 1;
}

int trelMemTreeManager::AddProject(trelStringView name, trelStringView parent, trelStringView description)
{
    if (name.empty())
        return 0;
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireWrite())
        return 0;
    // An empty parent places the project at the top level. A null item from AddItem returns 0.
    trelMemTreeItem* item = AddItem(name, TREL_ITEM_PROJECT, parent.empty() ? TREL_TREE_TOPLEVEL : parent);
    if (item)
        item->SetDescription(description);
    (void)FlushDirtyProjects(); // under our write hold; an unwritten file stays dirty
    return item ? 1 : 0;
}

int trelMemTreeManager::SetProjectParent(trelStringView project, trelStringView newParent, trelStringView description)
{
    if (project.empty())
        return 0;
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireWrite())
        return 0;
    trelMemTreeItem* item = FindItem(project);
    if (!item || !item->IsProject())
        return 0;
    const trelStringView parentName = newParent.empty() ? trelStringView(TREL_TREE_TOPLEVEL) : newParent;
    trelMemTreeItem* parent = FindItem(parentName);
    // When the parent already holds the project as a child, the links stay and only the
    // description is replaced. An unknown parent name falls back to the root.
    if (!parent || !parent->HasChild(item->GetName())) {
        if (!parent)
            parent = GetRoot();
        if (!parent)
            return 0;
        // A refused link (a document as parent, or the project's own
        // sub-project, which would make a cycle) leaves the old links.
        trelMemTreeItemList oldParents(item->Parents());
        UnlinkFromParents(item);
        if (!Link(parent, item))
            for (trelMemTreeItem* old : oldParents)
                Link(old, item);
    }
    // The description is replaced on every successful call, including with an empty value.
    item->SetDescription(description);
    (void)FlushDirtyProjects(); // under our write hold; an unwritten file stays dirty
    return 1;
}

int trelMemTreeManager::RemoveProject(trelStringView name)
{
    if (name.empty())
        return 0;
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireWrite())
        return 0;
    trelMemTreeItem* project = FindItem(name);
    if (!project || !project->IsProject())
        return 0;
    const trelString projectName = project->GetName();
    trelStringArray documents;
    trelMemTreeItemList subProjects;
    // Sub-projects are collected but not descended into. Every item below that names this project
    // is collected as a document, even when it is reached only through another document.
    project->TraverseChildren(
        [&](trelMemTreeItem* item) {
            if (item->IsProjectOrRoot()) {
                subProjects.push_back(item);
                return 0;
            }
            if (trel_EqualsNoCase(item->GetProject(), projectName))
                documents.push_back(item->GetName());
            return 1;
        },
        false);
    trelMemTreeItem* root = GetRoot();
    // Only sub-projects linked directly under this project are moved to the root. Deeper ones stay
    // under their own parents.
    for (trelMemTreeItem* sub : subProjects) {
        if (!sub->HasParent(projectName))
            continue;
        Unlink(project, sub);
        Link(root, sub);
    }
    // Each name was found under this write hold: each removal is made.
    for (const trelString& document : documents)
        (void)RemoveDocument(document, false);
    UnlinkFromParents(project);
    // Whatever still hangs below (documents of other projects) is unlinked
    // on both sides before the project item goes.
    trelMemTreeItemList children(project->Children());
    for (trelMemTreeItem* child : children) {
        Unlink(project, child);
        RelinkIfOrphaned(child);
    }
    // The dirty flag is cleared after the item is deleted. WriteProjectTree returns 0 for an
    // unknown project without clearing the flag, so a left-over flag would be retried on every
    // flush.
    DeleteItem(projectName);
    ClearProjectDirty(projectName);
    (void)FlushDirtyProjects(); // under our write hold; an unwritten file stays dirty
    return 1;
}

int trelMemTreeManager::AddAttachment(trelStringView document, trelStringView project,
                                      const trelStringArray& attachedTo)
{
    if (document.empty() || attachedTo.empty())
        return 0;
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireWrite())
        return 0;
    trelMemTreeItem* item = FindItem(document);
    if (!item)
        return 0;
    // All current parents are replaced by the listed items. The project link and the dropping of
    // redundant links then follow the same steps as CheckIn.
    UnlinkFromParents(item);
    for (const trelString& name : attachedTo)
        Link(FindItem(name), item);
    trelStringSet reach = Reach(item);
    if (!InSet(reach, project))
        Link(FindItem(project), item);
    if (reach.GetCount() > 0)
        DropDirectLinks(item, reach);
    (void)FlushDirtyProjects(); // under our write hold; an unwritten file stays dirty
    return 1;
}

int trelMemTreeManager::RemoveAttachment(trelStringView document, trelStringView attachedTo)
{
    if (document.empty() || attachedTo.empty())
        return 0;
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireWrite())
        return 0;
    trelMemTreeItem* item = FindItem(document);
    // The document, its project's item and the target must all exist, or nothing changes.
    trelMemTreeItem* projectItem = item ? FindItem(item->GetProject()) : nullptr;
    trelMemTreeItem* target = FindItem(attachedTo);
    if (!item || !projectItem || !target)
        return 0;
    Unlink(target, item);
    // An other-type document left with no parent is put back directly under its project.
    if (item->GetParentCount() == 0 && GetTypeFromName(item->GetName()) == TREL_ITEM_OTHER)
        Link(projectItem, item);
    trelStringSet reach = Reach(item);
    // Links the document under its project when the reach no longer includes that project. This
    // covers documents that still have parents but lost their path to it.
    if (!InSet(reach, item->GetProject()))
        Link(projectItem, item);
    if (reach.GetCount() > 0)
        DropDirectLinks(item, reach);
    // The document's project, the target's project and every project in the reach are marked dirty
    // before the flush.
    MarkProjectDirty(item->GetProject());
    MarkProjectDirty(target->GetProject());
    MarkReachDirty(reach);
    (void)FlushDirtyProjects(); // under our write hold; an unwritten file stays dirty
    return 1;
}

int trelMemTreeManager::RenameItem(trelStringView oldName, trelStringView newName)
{
    // Fails when oldName is unknown, when newName is empty, or when another item already has
    // newName's key. A name that maps to the same key is allowed.
    auto found = m_items.find(MakeKey(oldName));
    if (found == m_items.end() || newName.empty())
        return 0;
    auto other = m_items.find(MakeKey(newName));
    if (other != m_items.end() && other != found)
        return 0; // another item bears the new name
    // The entry is taken out and put back because its key is made from the name.
    std::unique_ptr<trelMemTreeItem> item = std::move(found->second);
    m_items.erase(found);
    const trelString previous = item->GetName();
    item->SetName(newName);
    // A project's own project name follows its new name.
    if (item->IsProject())
        item->SetProject(newName);
    for (trelMemTreeItem* parent : item->Parents()) {
        // The parent's child-name index follows the new name.
        parent->RenameChildInIndex(previous, newName);
        parent->ClearSorted();
    }
    // The key is made from the name as the item now stores it.
    const ItemKey key = MakeKey(item->GetName());
    m_items.emplace(key, std::move(item));
    return 1;
}

int trelMemTreeManager::SetField(trelStringView name, trelStringView value,
                                 void (trelMemTreeItem::*setter)(trelStringView))
{
    if (name.empty())
        return 0;
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireWrite())
        return 0;
    trelMemTreeItem* item = FindItem(name);
    if (!item)
        return 0;
    (item->*setter)(value);
    return 1;
}

int trelMemTreeManager::SetOwner(trelStringView name, trelStringView value)
{
    return SetField(name, value, &trelMemTreeItem::SetOwner);
}

int trelMemTreeManager::SetDescription(trelStringView name, trelStringView value)
{
    return SetField(name, value, &trelMemTreeItem::SetDescription);
}

int trelMemTreeManager::SetNumber(trelStringView name, trelStringView value)
{
    return SetField(name, value, &trelMemTreeItem::SetNumber);
}

int trelMemTreeManager::SetStatus(trelStringView name, trelStringView value)
{
    return SetField(name, value, &trelMemTreeItem::SetStatus);
}

int trelMemTreeManager::SetRevision(trelStringView name, trelStringView value)
{
    return SetField(name, value, &trelMemTreeItem::SetRevision);
}

int trelMemTreeManager::GetLibraryValue(trelStringView name, int defaultValue)
{
    // Holds only a read lock. The default is returned on a failed lock or an unknown name.
    ReadWriteLockInstance lock(m_lock);
    if (!lock.AcquireRead())
        return defaultValue;
    trelMemTreeItem* item = FindItem(name);
    return item ? item->GetLibraryValue() : defaultValue;
}
