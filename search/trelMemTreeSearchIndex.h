#pragma once
// A flat copy of the searched fields of every item of one memory tree (name,
// number, description, revision, owner, status; each as stored and
// case-folded, end to end in one buffer per field), so that a search can
// test every item in one pass over a few contiguous buffers before it walks
// the tree, and then walk only towards the items that may meet its criteria.
// The manager makes one per state of its items (see
// trelMemTreeManager::GetSearchIndex); it never changes once made.
//
// A field's buffer only grows: a copy that takes an item again appends its
// new texts at the end, so a buffer also holds texts items had earlier.
// Each text appended is recorded in order (where it starts, whose it is);
// only the one its item's slot points at counts. A text search runs over a
// whole buffer at once and maps each place found to the text it lies in.
//
// Thread-safety: immutable after construction (and UseWideScreen). The item pointers are valid
// only while the caller holds the tree's lock (for reading).
#include "platform/trelString.h"
#include "search/trelMemTreeSlotBits.h"
#include "tree/trelMemTreeItem.h"

#include <cstdint>
#include <memory>
#include <vector>

class trelMemTreeSearchIndex {
public:
    enum Field : int { kName, kNumber, kDescription, kRevision, kOwner, kStatus, kFieldCount };
    enum class TextMatch { kContains, kBeginsWith, kEquals };

    // Each item's slot is set to its position.
    explicit trelMemTreeSearchIndex(const trelMemTreeItemList& items);
    // A copy with the fields of those items (each at its slot) taken again;
    // null when one of them is not in this index or so many items were
    // taken again since the index was made that a new one is cheaper.
    std::shared_ptr<const trelMemTreeSearchIndex> WithChanged(const trelMemTreeItemList& changed) const;

    size_t GetCount() const { return m_items.size(); }
    trelMemTreeItem* GetItem(size_t i) const { return m_items[i]; }
    bool IsProjectOrRoot(size_t i) const { return !m_documents.Test(i); }
    // The field as stored, or folded with the server's case fold (each
    // field folded on its own, as trel_FoldCaseInPlace folds it).
    trelStringView GetText(Field field, size_t i) const { return m_columns[field].Text(m_columns[field].raw, i); }
    trelStringView GetFolded(Field field, size_t i) const { return m_columns[field].Text(m_columns[field].folded, i); }
    // Items that are neither a project nor the root.
    const trelMemTreeSlotBits& GetDocuments() const { return m_documents; }

    // Sets in slots (GetCount() of them) every item whose field (folded,
    // or as stored) contains, begins with or equals the text, unit for
    // unit, in one pass over the field's buffer. An empty text is in every
    // field and equals only an empty one.
    void MarkMatching(Field field, bool folded, trelStringView text, TextMatch match, trelMemTreeSlotBits& slots) const;
    // MarkMatching screens the places of a buffer in one of two forms, with
    // the same result: one for every x86-64 processor (SSE2), and one for
    // processors with AVX2, taken by default where the processor has it
    // (known once per process). Elsewhere places are compared one at a time.
    static bool WideScreenAvailable();
    // Chooses the form of this index's searches (for tests, before the
    // index is shared); false, and no change, when the wide form is asked
    // for where it is not available. A copy made by WithChanged keeps it.
    bool UseWideScreen(bool wide);
    bool UsesWideScreen() const { return m_bWideScreen; }

    // Adds the items at those positions and every item above them (through
    // all their parents) to the set; an item already in the set ends the
    // climb on that path, so each ancestor costs once, and even a graph with
    // a cycle ends.
    void MarkWithAncestors(const std::vector<size_t>& positions, trelMemTreeItemSet& marks) const;
    // The same for one item.
    static void MarkWithAncestors(trelMemTreeItem* item, trelMemTreeItemSet& marks);

private:
    struct Column {
        trelString raw;
        trelString folded;           // same length as raw
        std::vector<uint32_t> begin; // item i's text is [begin[i], end[i])
        std::vector<uint32_t> end;
        // Every text that is not empty, in the order appended (so at
        // increasing offsets, each up to the next one's start): where it
        // starts and the slot it was taken for.
        std::vector<uint32_t> regionStart;
        std::vector<uint32_t> regionSlot;
        trelMemTreeSlotBits empty; // the items whose text is empty
        trelStringView Text(const trelString& text, size_t i) const
        {
            return trelStringView(text).substr(begin[i], end[i] - begin[i]);
        }
    };
    trelMemTreeSearchIndex() = default;
    trelMemTreeSearchIndex(const trelMemTreeSearchIndex&) = default;
    // Appends the item's fields and points its slot at them.
    void Take(const trelMemTreeItem* item, size_t slot, trelString& scratch);

    trelMemTreeItemList m_items;
    trelMemTreeSlotBits m_documents;
    Column m_columns[kFieldCount];
    size_t m_nTakenAgain = 0; // items taken again since the index was made
    bool m_bWideScreen = WideScreenAvailable();
};
