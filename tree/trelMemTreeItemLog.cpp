/*
 * Records edits made to the memory tree in a deque and undoes them newest first. Each Log method
 * appends one entry of a fixed kind: two names for link changes, one name for an added item, and a
 * saved copy of the item's fields for a field change. Rollback walks the deque from the back and
 * calls the opposite operation through the current manager. It sets m_bReplaying for that whole
 * pass, so the tree operations it calls, which log through the same methods, add nothing to the
 * deque it is draining.
 */
#include "tree/trelMemTreeItemLog.h"

#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "tree/trelMemTreeItem.h"
#include "tree/trelMemTreeManager.h"

trelMemTreeItemLog::~trelMemTreeItemLog() = default;

void trelMemTreeItemLog::Append(int kind, trelStringView first, trelStringView second)
{
    Entry entry;
    entry.kind = kind;
    entry.first.assign(first);
    entry.second.assign(second);
    m_entries.push_back(std::move(entry));
}

void trelMemTreeItemLog::LogAddParent(trelStringView parent, trelStringView item)
{
    if (m_bReplaying)
        return;
    trel_LogMessage(TREL_LOG_DETAIL3, u"LOG: AddParent %s <==> %s\r\n", parent, item);
    Append(kAddParent, parent, item);
}

void trelMemTreeItemLog::LogAddChild(trelStringView parent, trelStringView child)
{
    if (m_bReplaying)
        return;
    trel_LogMessage(TREL_LOG_DETAIL3, u"LOG: AddChild %s <==> %s\r\n", parent, child);
    Append(kAddChild, parent, child);
}

void trelMemTreeItemLog::LogRemoveParent(trelStringView parent, trelStringView item)
{
    if (m_bReplaying)
        return;
    trel_LogMessage(TREL_LOG_DETAIL3, u"LOG: RemoveParent %s <==> %s\r\n", parent, item);
    Append(kRemoveParent, parent, item);
}

void trelMemTreeItemLog::LogRemoveChild(trelStringView parent, trelStringView child)
{
    if (m_bReplaying)
        return;
    trel_LogMessage(TREL_LOG_DETAIL3, u"LOG: RemoveChild %s <==> %s\r\n", parent, child);
    Append(kRemoveChild, parent, child);
}

void trelMemTreeItemLog::LogAddItem(trelStringView name)
{
    if (m_bReplaying)
        return;
    trel_LogMessage(TREL_LOG_DETAIL3, u"LOG: AddItem %s\r\n", name);
    // Only the name is kept: rollback of this kind reads first alone.
    Append(kAddItem, name, trelStringView());
}

void trelMemTreeItemLog::LogFields(trelStringView name, const trelMemTreeItemFields& old)
{
    if (m_bReplaying)
        return;
    // No log line for this kind; the entry carries its data in the fields pointer, not in the two
    // names.
    Append(kFields, name, trelStringView());
    // back() is the entry Append just pushed; entries of the other kinds keep a null pointer here.
    m_entries.back().fields = std::make_unique<trelMemTreeItemFields>(old);
}

int trelMemTreeItemLog::Rollback()
{
    trelMemTreeManager* manager = trelMemTreeManager::GetInstance();
    // Without a manager the entries are left in place and the replay flag is never set.
    if (!manager)
        return 0;
    // Set before the first undo, because undo calls such as RemoveParent log through this object
    // and would otherwise append to the deque being drained.
    m_bReplaying = true;
    while (!m_entries.empty()) {
        // Taken off before its undo runs, so every pass shrinks the deque and the loop ends even
        // when an undo step does nothing.
        Entry entry = std::move(m_entries.back());
        m_entries.pop_back();
        trel_LogMessage(TREL_LOG_DETAIL3, u"ROLLBACK: %d, %s <==> %s\r\n", entry.kind, entry.first, entry.second);
        switch (entry.kind) {
        case kAddParent:
            // An AddParent entry has the parent in first and the item in second. For example,
            // AddParent("P", "fresh") undoes as fresh->RemoveParent("P").
            if (trelMemTreeItem* item = manager->FindItem(entry.second))
                item->RemoveParent(entry.first);
            break;
        case kAddChild:
            if (trelMemTreeItem* item = manager->FindItem(entry.first))
                item->RemoveChild(entry.second);
            break;
        case kRemoveParent:
            if (trelMemTreeItem* item = manager->FindItem(entry.second))
                item->AddParent(entry.first);
            break;
        case kRemoveChild:
            if (trelMemTreeItem* item = manager->FindItem(entry.first))
                item->AddChild(entry.second);
            break;
        case kAddItem:
            manager->DeleteItem(entry.first);
            break;
        case kFields:
            // A field entry whose item is gone, or that has no saved fields, is skipped.
            if (trelMemTreeItem* item = manager->FindItem(entry.first); item && entry.fields) {
                item->SetNumber(entry.fields->number);
                item->SetDescription(entry.fields->description);
                item->SetRevision(entry.fields->revision);
                item->SetOwner(entry.fields->owner);
                item->SetStatus(entry.fields->status);
                item->SetLibraryValue(entry.fields->libraryValue);
            }
            break;
        default:
            break;
        }
    }
    // The caller holds the write lock; a file that cannot be written stays
    // dirty (logged) for the next flush.
    (void)manager->FlushDirtyProjects();
    // Cleared only after the flush, so any logging done while flushing is also ignored; 1 is
    // returned whatever the flush reported.
    m_bReplaying = false;
    return 1;
}
