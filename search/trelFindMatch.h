#pragma once
// The find visitor: tests items against a find request's one criterion and,
// for the find report, adds a row per hit. It keeps the chain of names from
// the walk's first level down to the current item (path[0..depth]) by
// counting off the children of each open level.
//
// Matching: the search text is lower-cased (case fold) when ignore_case is
// set; exact_match compares whole values (folded when ignoring case),
// otherwise the text must occur in the value (an empty text occurs in
// every value). Custom properties are read from the document's latest
// revision, and only when a non-system custom property is defined.
//
// Thread-safety: one per request, on the request's thread.
#include "search/trelMemTreeSlotBits.h"
#include "tree/trelMemTreeFunctionInterface.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class trelDocRevInfo2;
class trelDocumentInfo2;
class trelFindReportResponse;
class trelMemTreeItem;
class trelMemTreeSearchIndex;
class trelRequestFind;
class trelResponseGenerateFindReportEntry;

class trelFindMatch : public trelMemTreeFunctionInterface {
public:
    // Lower-cases the request's search text in place when ignore_case is
    // set; reads the custom-property definitions once.
    explicit trelFindMatch(trelRequestFind& request);
    ~trelFindMatch() override;

    // Depth -1, found cleared, columns pending, path and counts emptied.
    void Reset();
    void SetReport(trelFindReportResponse* report)
    {
        m_pReport = report;
        m_firstRows.clear();
    }
    bool Matches(trelMemTreeItem* item);
    // Matches for every item of the index at once, from its fields alone:
    // appends to hits the position of every item for which Matches holds.
    // False (and nothing appended) when the criterion needs more than the
    // items' own fields (custom properties, when any is defined). After a
    // screen, Visit takes an item of that index as matching when it is
    // among the hits, without comparing its fields again (the index must
    // outlive the walk).
    bool Screen(const trelMemTreeSearchIndex& index, std::vector<size_t>& hits);
    bool IsFound() const { return m_bFound; }
    // The name must outlive the search (an item's name under the tree's lock).
    void PushPath(trelStringView name) { m_path.push_back(name); }
    void PopPath();
    // The path names, each followed by '/'.
    trelString GetPathString() const;
    const std::vector<trelStringView>& GetPath() const { return m_path; }

    int Visit(trelMemTreeItem* item, bool skip, bool allRevisions, bool allowDuplicates,
              trelString* outputPath) override;
    void EnterLevel(int n) override;
    // One report row for the item; 1. An item reached again along another
    // path gets a copy of its first row with this path's parent path (its
    // fields and its document's tables do not change while the search holds
    // the tree's lock).
    int AddReportEntry(trelMemTreeItem* item);

private:
    bool CompareField(trelStringView value);
    // Matches, answered by the last screen for an item of its index.
    bool MatchesVisited(trelMemTreeItem* item);
    // The named custom property of the latest revision (every property when
    // the name is empty).
    bool MatchCustomProperty(trelMemTreeItem* item, trelStringView name);

    trelRequestFind& m_request;
    trelFindReportResponse* m_pReport = nullptr;
    std::unordered_map<const trelMemTreeItem*, trelResponseGenerateFindReportEntry*> m_firstRows;
    bool m_bFound = false;
    // Views of the items' names, which live while the search holds the
    // tree's read lock.
    std::vector<trelStringView> m_path;
    std::vector<int> m_levelCounts;
    const trelMemTreeSearchIndex* m_pScreenIndex = nullptr; // the last screen's index and hits
    trelMemTreeSlotBits m_screenHits;
    trelString m_folded; // reused for folding field values
    int m_nDepth = -1;
    bool m_bColumnsPending = true;
    bool m_bCustomPropertiesDefined = false;
    trelStringArray m_customColumns;
    int m_nRestriction;
};
