#pragma once
// The advanced-find visitor: evaluates a request's criteria against memory
// tree items and collects report rows. Criteria combine strictly left to
// right: x OR y AND z is (x OR y) AND z. Results are cached per document
// revision for the request, so a document reached through several parents
// is tested once.
//
// Keys of the caches and of the rows join the folded name, revision (and
// configuration) with U+000B, a character no name holds, so two different
// triples never share a key.
//
// At every visit it asks the object manager's running-search table whether
// its user asked to stop; a stop ends the walk with 901 (the entry is then
// gone, see StopTaken).
//
// Thread-safety: one per request, on the request's thread.
#include "search/trelMemTreeSlotBits.h"
#include "tree/trelMemTreeFunctionInterface.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class trelDocRevInfo2;
class trelFindReportResponse;
class trelMemTreeItem;
class trelMemTreeSearchIndex;
class trelRequestAdvFind;
class trelResponseGenerateFindReportEntry;

// Property codes of the criteria's property names (compared without regard
// to case); any other name is 9, a custom property.
enum trelFindProperty : int {
    TREL_FP_ALL = 0,
    TREL_FP_DOCUMENT = 1,
    TREL_FP_NUMBER = 2,
    TREL_FP_DESCRIPTION = 3,
    TREL_FP_REVISION = 4,
    TREL_FP_OWNER = 5,
    TREL_FP_DISPLAY_INFO = 6,
    TREL_FP_STATUS = 7,
    TREL_FP_CONFIGURATION = 8,
    TREL_FP_CUSTOM = 9,
};
int trel_GetFindPropertyCode(trelStringView property);

// Bits of "display_flags" (property "Display Info").
enum trelAdvFindDisplayFlag : int32_t {
    TREL_AFD_NAME = 0x01,
    TREL_AFD_NUMBER = 0x02,
    TREL_AFD_DESCRIPTION = 0x04,
    TREL_AFD_REVISION = 0x08,
    TREL_AFD_STATUS = 0x10,
    TREL_AFD_OWNER = 0x20,
    TREL_AFD_CUSTOM_PROPERTY = 0x2000,
};

class trelAdvFindMatch : public trelMemTreeFunctionInterface {
public:
    explicit trelAdvFindMatch(trelRequestAdvFind& request);
    ~trelAdvFindMatch() override;

    // Attaches the response and fills its column list with the non-system
    // custom properties.
    void SetResponse(trelFindReportResponse* response);
    void Reset();
    void SetCurrentProject(trelStringView name) { m_strCurrentProject.assign(name); }

    int Visit(trelMemTreeItem* item, bool skip, bool allRevisions, bool allowDuplicates,
              trelString* outputPath) override;
    void EnterLevel(int n) override;
    // Whether the item meets the criteria; configurations receives the
    // configurations that hit (none: configuration-level hits name none).
    bool Matches(trelMemTreeItem* item, trelStringArray& configurations);
    // Matches for every item of the index at once, as far as the items'
    // own fields decide it: appends to mayMatch the position of every item
    // for which Matches may hold (what needs a document's information or
    // other tables, such as custom properties, configurations or whether a
    // document is revision managed, counts as possibly met). After a
    // screen, Visit takes an item of that index the screen leaves out as
    // not matching without testing it (the index must outlive the walk).
    void Screen(const trelMemTreeSearchIndex& index, std::vector<size_t>& mayMatch);
    // Adds the item's row (one per configuration name when given); false
    // when the row limit is reached.
    bool AddReportEntry(trelMemTreeItem* item, trelStringView configuration, bool allowDuplicates);
    // start_path (not for request 117), then the names down to the item's
    // parent, each followed by '/'.
    trelString GetParentPath(trelMemTreeItem* item) const;
    // The same appended to path, which is sized once for it and for extra
    // characters more.
    void AppendParentPath(trelString& path, size_t extra) const;
    // Whether the visitor removed its user's entry from the running-search
    // table (a stop was taken).
    bool StopTaken() const { return m_bStopTaken; }

    // The condition test (trelFindCondition; any other code never hits);
    // ignoreCase folds all three texts.
    static bool TestCondition(int condition, trelStringView value, trelStringView criterion, bool ignoreCase);
    // A whole decimal number ('.' as the separator, leading white space
    // allowed, nothing left over; no hexadecimal, infinity or NaN).
    static bool ParseNumber(trelStringView text, double& number);

    // Called at the start of every Visit with the number of visits so far
    // (tests only; empty by default).
    static void SetVisitObserverForTest(std::function<void(int visits)> observer);

private:
    struct DocumentData;
    bool TestCriterion(trelMemTreeItem* item, DocumentData& data, int code, int condition, trelStringView property,
                       trelStringView value);
    // value: the criterion's value, already folded when ignoring case.
    bool TestField(int condition, trelStringView field, trelStringView value);
    static bool Compare(int condition, trelStringView x, trelStringView v);
    // The cached result of the item (1 hit, 0 miss, -1 not tested yet).
    int Cached(trelMemTreeItem* item, trelStringArray& configurations);
    void Remember(trelMemTreeItem* item, bool hit, const trelStringArray& configurations);
    bool TestConfigurations(DocumentData& data, trelStringView property, int condition, trelStringView value);
    bool IsRevisionManagedDocument(trelMemTreeItem* item);
    void CountOff();
    int VisitAllRevisions(trelMemTreeItem* item, bool allowDuplicates);
    trelString Key(trelMemTreeItem* item) const;

    trelRequestAdvFind& m_request;
    trelFindReportResponse* m_pResponse = nullptr;
    int32_t m_nCode;
    // name U+000B revision -> index into m_matchedConfigurations
    std::unordered_map<trelString, size_t> m_matched;
    std::vector<trelStringArray> m_matchedConfigurations;
    std::unordered_set<trelString> m_unmatched;
    // The same results for the tree's own items (each item is one name and
    // its latest revision while the search holds the tree's read lock):
    // index into m_matchedConfigurations, or -1 for a miss.
    std::unordered_map<const trelMemTreeItem*, long> m_itemResults;
    // The last screen's index and the items it lets through.
    const trelMemTreeSearchIndex* m_pScreenIndex = nullptr;
    trelMemTreeSlotBits m_screenMay;
    // Set while the revisions of one document are tested (scratch items).
    bool m_bScratch = false;
    // The criteria's values, folded when ignoring case.
    trelStringArray m_values;
    trelString m_folded; // reused for folding field values
    // name U+000B revision U+000B configuration -> the row made for it
    std::unordered_map<trelString, trelResponseGenerateFindReportEntry*> m_rows;
    std::vector<bool> m_criterionResults;
    // Views of the items' names, which live while the search holds the
    // tree's read lock.
    std::vector<trelStringView> m_path;
    std::vector<int> m_levelCounts;
    int m_nDepth = -1;
    trelString m_strCurrentProject;
    bool m_bCustomPropertiesDefined = false;
    trelStringArray m_customColumns;
    bool m_bLastConditionResult = false;
    bool m_bStopTaken = false;
    int m_nVisits = 0;
};
