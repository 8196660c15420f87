#include "tree/trelMemTreeSearchIndex.h"

#include "platform/trelCaseFold.h"

trelMemTreeSearchIndex::trelMemTreeSearchIndex(const trelMemTreeItemList& items) : m_items(items)
{
    m_projectOrRoot.reserve(items.size());
    for (Column& column : m_columns) {
        column.begin.resize(items.size());
        column.end.resize(items.size());
    }
    trelString scratch;
    for (size_t i = 0; i < items.size(); ++i) {
        m_projectOrRoot.push_back(items[i]->IsProjectOrRoot() ? 1 : 0);
        items[i]->SetSearchSlot(i);
        Take(items[i], i, scratch);
    }
}

void trelMemTreeSearchIndex::Take(const trelMemTreeItem* item, size_t slot, trelString& scratch)
{
    const trelString* fields[kFieldCount] = {&item->GetName(),     &item->GetNumber(), &item->GetDescription(),
                                             &item->GetRevision(), &item->GetOwner(),  &item->GetStatus()};
    for (int f = 0; f < kFieldCount; ++f) {
        Column& column = m_columns[f];
        column.begin[slot] = column.raw.size();
        column.raw += *fields[f];
        scratch.assign(*fields[f]);
        trel_FoldCaseInPlace(scratch);
        column.folded += scratch;
        column.end[slot] = column.raw.size();
    }
}

std::shared_ptr<const trelMemTreeSearchIndex> trelMemTreeSearchIndex::WithChanged(
    const trelMemTreeItemList& changed) const
{
    if (m_nTakenAgain + changed.size() > m_items.size() / 8 + 64)
        return nullptr;
    for (const trelMemTreeItem* item : changed)
        if (item->GetSearchSlot() >= m_items.size() || m_items[item->GetSearchSlot()] != item)
            return nullptr;
    std::shared_ptr<trelMemTreeSearchIndex> copy(new trelMemTreeSearchIndex(*this));
    trelString scratch;
    // An item changed several times is taken once, as it stands.
    trelMemTreeItemSet taken;
    for (const trelMemTreeItem* item : changed)
        if (taken.Insert(item))
            copy->Take(item, item->GetSearchSlot(), scratch);
    copy->m_nTakenAgain += taken.Size();
    return copy;
}

namespace {

void Climb(trelMemTreeItemList& stack, trelMemTreeItemSet& marks)
{
    while (!stack.empty()) {
        trelMemTreeItem* item = stack.back();
        stack.pop_back();
        if (marks.Insert(item))
            stack.insert(stack.end(), item->Parents().begin(), item->Parents().end());
    }
}

} // namespace

void trelMemTreeSearchIndex::MarkWithAncestors(const std::vector<size_t>& positions, trelMemTreeItemSet& marks) const
{
    trelMemTreeItemList stack;
    stack.reserve(64);
    for (size_t i : positions) {
        stack.push_back(m_items[i]);
        Climb(stack, marks);
    }
}

void trelMemTreeSearchIndex::MarkWithAncestors(trelMemTreeItem* item, trelMemTreeItemSet& marks)
{
    trelMemTreeItemList stack{item};
    Climb(stack, marks);
}
