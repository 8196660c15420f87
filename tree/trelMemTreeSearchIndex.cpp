#include "tree/trelMemTreeSearchIndex.h"

#include "platform/trelCaseFold.h"

trelMemTreeSearchIndex::trelMemTreeSearchIndex(const trelMemTreeItemList& items) : m_items(items)
{
    m_projectOrRoot.reserve(items.size());
    for (Column& column : m_columns) {
        column.begin.reserve(items.size() + 1);
        column.begin.push_back(0);
    }
    trelString folded;
    for (const trelMemTreeItem* item : items) {
        m_projectOrRoot.push_back(item->IsProjectOrRoot() ? 1 : 0);
        const trelString* fields[kFieldCount] = {&item->GetName(),     &item->GetNumber(), &item->GetDescription(),
                                                 &item->GetRevision(), &item->GetOwner(),  &item->GetStatus()};
        for (int f = 0; f < kFieldCount; ++f) {
            Column& column = m_columns[f];
            column.raw += *fields[f];
            folded.assign(*fields[f]);
            trel_FoldCaseInPlace(folded);
            column.folded += folded;
            column.begin.push_back(column.raw.size());
        }
    }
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
