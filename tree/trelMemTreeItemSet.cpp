#include "tree/trelMemTreeItemSet.h"

#include "tree/trelMemTreeItem.h"

void trelMemTreeItemSet::InsertWithAncestors(trelMemTreeItem* item)
{
    bool added = false;
    Place(item, added);
    if (!added)
        return;
    m_climb.push_back(item);
    while (!m_climb.empty()) {
        trelMemTreeItem* child = m_climb.back();
        m_climb.pop_back();
        for (trelMemTreeItem* parent : child->Parents()) {
            Entry& entry = Place(parent, added);
            entry.child = child;
            ++entry.children;
            if (added)
                m_climb.push_back(parent);
        }
    }
}
