#include "tree/trelMemTreeItemSet.h"

#include "tree/trelMemTreeItem.h"

void trelMemTreeItemSet::InsertWithAncestors(trelMemTreeItem* item)
{
    m_climb.clear();
    Enqueue(item, nullptr);
    Climb();
}

void trelMemTreeItemSet::InsertWithAncestors(const trelMemTreeItemList& items)
{
    m_climb.clear();
    for (trelMemTreeItem* item : items)
        Enqueue(item, nullptr);
    Climb();
}

void trelMemTreeItemSet::Enqueue(trelMemTreeItem* item, trelMemTreeItem* child)
{
    bool added = false;
    Entry& entry = Place(item, added);
    if (child) {
        entry.child = child;
        ++entry.children;
    }
    if (added) {
        // Asked for from memory now, read after the items queued before it.
        __builtin_prefetch(item);
        m_climb.push_back(item);
    }
}

void trelMemTreeItemSet::Climb()
{
    // Items are taken in the order they were added: any order counts the
    // same children.
    for (size_t next = 0; next < m_climb.size(); ++next) {
        trelMemTreeItem* child = m_climb[next];
        for (trelMemTreeItem* parent : child->Parents())
            Enqueue(parent, child);
    }
    m_climb.clear();
}
