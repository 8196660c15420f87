/*
 * Decides which tree items a find request matches and, during a tree walk, records the path to
 * each item and builds report rows for the matches. The constructor folds the search text once
 * when case is ignored, so every comparison is made against folded text. Screen can work out hits
 * over a search index in advance; MatchesVisited then uses those slot bits and falls back to
 * Matches for items the index does not cover, or for every item when screening was declined.
 * EnterLevel and Visit keep a stack of remaining child counts and the path names, which
 * AddReportEntry turns into each row's parent path. A find-next request stops at the first hit
 * instead of adding rows.
 */
#include "search/trelFindMatch.h"

#include "datamgr/trelCustPropDefsManager.h"
#include "platform/trelCaseFold.h"
#include "records/trelConfigEntry.h"
#include "records/trelConfigInfo.h"
#include "records/trelCustPropDefsInfo.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelDocumentInfo2.h"
#include "records/trelFindReportResponse.h"
#include "records/trelRequestFind.h"
#include "search/trelFindDocumentInfo.h"
#include "search/trelMemTreeSearchIndex.h"
#include "search/trelSearchPath.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeItem.h"

#include <algorithm>
#include <memory>

trelFindMatch::trelFindMatch(trelRequestFind& request) : m_request(request), m_nRestriction(request.m_nRestriction)
{
    Reset();
    // m_request is a reference, so the caller's search text is folded in place; CompareField
    // relies on it already being folded whenever m_bIgnoreCase is set.
    if (m_request.m_bIgnoreCase)
        trel_FoldCaseInPlace(m_request.m_strSearch);
    m_customColumns = trel_NonSystemCustomProperties();
    // An empty column list turns off custom-property matching and the custom report columns, and
    // it lets Screen run where it would otherwise decline.
    m_bCustomPropertiesDefined = !m_customColumns.empty();
}

trelFindMatch::~trelFindMatch() = default;

void trelFindMatch::Reset()
{
    // Depth -1 means no level has been entered; Visit returns TREL_VISIT_NO_DESCEND until
    // EnterLevel with a positive count raises the depth to 0.
    m_nDepth = -1;
    m_bFound = false;
    m_bColumnsPending = true;
    m_path.clear();
    m_levelCounts.clear();
}

void trelFindMatch::PopPath()
{
    if (!m_path.empty())
        m_path.pop_back();
}

trelString trelFindMatch::GetPathString() const
{
    trelString text;
    // Each name is followed by '/', so the path A, B gives "A/B/" and an empty path gives an empty
    // string.
    for (trelStringView name : m_path) {
        text += name;
        text += u'/';
    }
    return text;
}

bool trelFindMatch::CompareField(trelStringView value)
{
    const trelString& search = m_request.m_strSearch;
    bool hit;
    // Exact match compares whole values and anything else is a substring test; with case ignored,
    // the value is folded into the member buffer m_folded and searched for the already folded
    // search text.
    if (m_request.m_bExactMatch)
        hit = m_request.m_bIgnoreCase ? trel_EqualsNoCase(value, search) : value == search;
    else if (m_request.m_bIgnoreCase) {
        m_folded.assign(value);
        trel_FoldCaseInPlace(m_folded);
        hit = m_folded.find(search) != trelString::npos;
    } else
        hit = value.find(search) != trelStringView::npos;
    // m_bFound stays true from the first hit until Reset.
    if (hit)
        m_bFound = true;
    return hit;
}

bool trelFindMatch::MatchCustomProperty(trelMemTreeItem* item, trelStringView name)
{
    // Projects, the root, unnamed items, and a vault with no non-system custom properties never
    // match on properties.
    if (item->GetType() == TREL_ITEM_PROJECT || item->GetType() == TREL_ITEM_ROOT || item->GetName().empty() ||
        !m_bCustomPropertiesDefined)
        return false;
    trelDocumentInfo2 info;
    if (!trel_InitSearchDocumentInfo(item->GetName(), info))
        return false;
    trelDocRevInfo2* revision = info.GetRevInfo(item->GetRevision());
    if (!revision)
        return false;
    trelPropertyInfo* properties = revision->GetPropertyInfo();
    properties->ResetCursor();
    while (trelPropertyEntry* entry = properties->GetNext()) {
        // An empty name tests every property value and returns on the first hit; a given name
        // stops at the first label equal to it ignoring case and returns that value's result, even
        // when it is false.
        if (name.empty()) {
            if (CompareField(entry->GetValue()))
                return true;
        } else if (trel_EqualsNoCase(entry->GetLabel(), name)) {
            return CompareField(entry->GetValue());
        }
    }
    return false;
}

bool trelFindMatch::Matches(trelMemTreeItem* item)
{
    if (!item)
        return false;
    switch (m_nRestriction) {
    case TREL_FIND_ANY:
        // The chain stops at the first matching field, and custom properties are read only after
        // all six plain fields miss.
        return CompareField(item->GetName()) || CompareField(item->GetNumber()) ||
               CompareField(item->GetDescription()) || CompareField(item->GetRevision()) ||
               CompareField(item->GetOwner()) || CompareField(item->GetStatus()) ||
               MatchCustomProperty(item, trelStringView());
    case TREL_FIND_NAME:
        return CompareField(item->GetName());
    case TREL_FIND_NUMBER:
        return CompareField(item->GetNumber());
    case TREL_FIND_DESCRIPTION:
        return CompareField(item->GetDescription());
    case TREL_FIND_REVISION:
        return CompareField(item->GetRevision());
    case TREL_FIND_OWNER:
        return CompareField(item->GetOwner());
    case TREL_FIND_DISPINFO: {
        // Only fields whose bit is set in m_nDisplayInfo are compared, so with no bits set nothing
        // matches.
        const int32_t bits = m_request.m_nDisplayInfo;
        return ((bits & TREL_FIND_DI_NAME) && CompareField(item->GetName())) ||
               ((bits & TREL_FIND_DI_NUMBER) && CompareField(item->GetNumber())) ||
               ((bits & TREL_FIND_DI_DESCRIPTION) && CompareField(item->GetDescription())) ||
               ((bits & TREL_FIND_DI_REVISION) && CompareField(item->GetRevision())) ||
               ((bits & TREL_FIND_DI_OWNER) && CompareField(item->GetOwner())) ||
               ((bits & TREL_FIND_DI_STATUS) && CompareField(item->GetStatus())) ||
               ((bits & TREL_FIND_DI_CUSTOM_PROPERTY) && MatchCustomProperty(item, m_request.m_strCustomProperty));
    }
    case TREL_FIND_STATUS:
        return CompareField(item->GetStatus());
    case TREL_FIND_CONFIGURATION:
        return false;
    default:
        // Any other restriction value is taken as a custom-property search on m_strCustomProperty.
        return MatchCustomProperty(item, m_request.m_strCustomProperty);
    }
}

bool trelFindMatch::Screen(const trelMemTreeSearchIndex& index, std::vector<size_t>& hits)
{
    // Cleared first so that a declined screen (return false) leaves MatchesVisited calling Matches
    // for every item.
    m_pScreenIndex = nullptr;
    using Index = trelMemTreeSearchIndex;
    const int32_t bits = m_request.m_nDisplayInfo;
    std::vector<Index::Field> fields;
    switch (m_nRestriction) {
    case TREL_FIND_ANY:
        // Declined when custom properties exist, because property hits are found only by Matches
        // and the fields screened here would miss them.
        if (m_bCustomPropertiesDefined)
            return false;
        fields = {Index::kName, Index::kNumber, Index::kDescription, Index::kRevision, Index::kOwner, Index::kStatus};
        break;
    case TREL_FIND_NAME:
        fields = {Index::kName};
        break;
    case TREL_FIND_NUMBER:
        fields = {Index::kNumber};
        break;
    case TREL_FIND_DESCRIPTION:
        fields = {Index::kDescription};
        break;
    case TREL_FIND_REVISION:
        fields = {Index::kRevision};
        break;
    case TREL_FIND_OWNER:
        fields = {Index::kOwner};
        break;
    case TREL_FIND_STATUS:
        fields = {Index::kStatus};
        break;
    case TREL_FIND_DISPINFO:
        if ((bits & TREL_FIND_DI_CUSTOM_PROPERTY) && m_bCustomPropertiesDefined)
            return false;
        for (const auto& [bit, field] :
             {std::pair{TREL_FIND_DI_NAME, Index::kName}, std::pair{TREL_FIND_DI_NUMBER, Index::kNumber},
              std::pair{TREL_FIND_DI_DESCRIPTION, Index::kDescription},
              std::pair{TREL_FIND_DI_REVISION, Index::kRevision}, std::pair{TREL_FIND_DI_OWNER, Index::kOwner},
              std::pair{TREL_FIND_DI_STATUS, Index::kStatus}})
            if (bits & bit)
                fields.push_back(field);
        break;
    // No fields are screened, so every slot stays clear and no item is a hit, just as Matches
    // returns false for configurations.
    case TREL_FIND_CONFIGURATION:
        break;
    default: // a custom property
        // With no custom properties defined, Matches returns false here too, so an empty screen
        // agrees with it.
        if (m_bCustomPropertiesDefined)
            return false;
        break;
    }
    // CompareField over the stored or folded texts, one field's buffer at a
    // time. Equality without regard to case is equality of the folded
    // texts when the search text has no surrogates and folds to itself
    // (surrogates fold to themselves, pairs to pairs); otherwise each
    // item's text of the search text's length is compared as Matches does.
    const trelString& search = m_request.m_strSearch;
    const bool ignoreCase = m_request.m_bIgnoreCase;
    const bool exact = m_request.m_bExactMatch;
    // A surrogate in the search text, or any character that trel_FoldChar changes, makes this
    // false and sends exact case-blind searches to the per-item loop below.
    const bool foldedEquality = std::all_of(
        search.begin(), search.end(), [](char16_t c) { return (c < 0xD800 || c > 0xDFFF) && trel_FoldChar(c) == c; });
    const size_t count = index.GetCount();
    // One bit per index slot; every field sets into the same bits, so an item is listed once
    // however many of its fields match.
    trelMemTreeSlotBits slots(count);
    for (Index::Field field : fields) {
        if (exact && ignoreCase && !foldedEquality) {
            for (size_t i = 0; i < count; ++i) {
                const trelStringView text = index.GetText(field, i);
                // Texts of another length are skipped before the case-blind compare.
                if (text.size() == search.size() && trel_EqualsNoCase(text, search))
                    slots.Set(i);
            }
            continue;
        }
        index.MarkMatching(field, ignoreCase, search, exact ? Index::TextMatch::kEquals : Index::TextMatch::kContains,
                           slots);
    }
    // The set slot numbers are appended to hits, and the bits are kept for MatchesVisited.
    slots.AppendTo(hits);
    m_screenHits = std::move(slots);
    // Set last, so the screen counts as active only once the hits are complete.
    m_pScreenIndex = &index;
    return true;
}

bool trelFindMatch::MatchesVisited(trelMemTreeItem* item)
{
    // The screen found exactly the items Matches holds for. Every item of
    // the tree has its slot in the index made for the items' current
    // state (which holds while the walk holds the tree's lock); a hit is
    // checked to be that item all the same.
    if (m_pScreenIndex) {
        const size_t slot = item->GetSearchSlot();
        // A slot at or beyond the index's count falls through to Matches.
        if (slot < m_pScreenIndex->GetCount()) {
            // A clear bit rejects the item without calling Matches, leaving m_bFound unchanged.
            if (!m_screenHits.Test(slot))
                return false;
            // A set bit whose index entry is a different item also falls through to Matches.
            if (m_pScreenIndex->GetItem(slot) == item) {
                m_bFound = true;
                return true;
            }
        }
    }
    return Matches(item);
}

void trelFindMatch::EnterLevel(int n)
{
    // A positive n pushes a level with n children still to visit; n of zero or less pops each
    // finished level from the top and trims the path to the new depth, so counts [1,0] at depth 1
    // become [1] at depth 0, and popping stops there.
    if (n > 0) {
        m_levelCounts.push_back(n);
        ++m_nDepth;
        return;
    }
    while (m_nDepth >= 0 && m_levelCounts[static_cast<size_t>(m_nDepth)] <= 0) {
        m_levelCounts.pop_back();
        if (m_path.size() > static_cast<size_t>(m_nDepth))
            m_path.resize(static_cast<size_t>(m_nDepth));
        --m_nDepth;
    }
}

int trelFindMatch::Visit(trelMemTreeItem* item, bool skip, bool, bool, trelString*)
{
    if (!item || m_nDepth < 0)
        return TREL_VISIT_NO_DESCEND;
    const size_t depth = static_cast<size_t>(m_nDepth);
    // One name per level; resizing to depth+1 drops the names of deeper, finished levels before
    // this item's name is stored.
    m_path.resize(depth + 1);
    m_path[depth] = item->GetName();
    // Each visited item uses up one of its level's remaining children, so EnterLevel can pop the
    // level once the count reaches 0.
    if (depth < m_levelCounts.size())
        --m_levelCounts[depth];
    // Skipped items still update the path and counts but are never matched.
    if (!skip && MatchesVisited(item)) {
        // A find-next request stops the walk at the first match without adding a row.
        if (m_request.GetRequestType() == trelRequestFindNext::kRequestCode)
            return TREL_VISIT_FOUND;
        AddReportEntry(item);
    }
    return TREL_VISIT_CONTINUE;
}

int trelFindMatch::AddReportEntry(trelMemTreeItem* item)
{
    // Every path returns 1.
    if (!m_pReport || !item)
        return 1;
    // Columns are written once after each Reset, on the first row, from the non-system property
    // labels.
    if (m_bColumnsPending) {
        m_bColumnsPending = false;
        trelPropertyInfo* columns = m_pReport->GetColumns();
        columns->Clear();
        for (const trelString& label : m_customColumns)
            columns->AddEntry()->SetLabel(label);
    }
    trelResponseGenerateFindReportEntry* row = m_pReport->AddEntry();
    auto parentPath = [this](trelString& path) { trel_AppendParentPath(path, trelStringView(), m_path); };
    // An item reached again copies its first row and rewrites only the parent path, so the
    // document lookups run once per item.
    if (auto first = m_firstRows.find(item); first != m_firstRows.end()) {
        row->CopyFrom(*first->second);
        parentPath(row->m_strParentPath);
        return 1;
    }
    // The map keeps a raw pointer to the report's row for later visits of the same item.
    m_firstRows.emplace(item, row);
    row->m_strName = item->GetName();
    row->m_strNumber = item->GetNumber();
    row->m_strDescription = item->GetDescription();
    row->m_strRevision = item->GetRevision();
    row->m_strOwner = item->GetOwner();
    row->m_strProject = item->GetProject();
    trelObjectManager* om = trel_GetObjectManager();
    // Projects get file type 1; documents take the object manager's type, or 0 when there is none.
    if (item->IsProject())
        row->m_nFileType = 1;
    else
        row->m_nFileType = om ? om->GetDocType(item->GetName()) : 0;
    parentPath(row->m_strParentPath);
    // Projects and the root get no configurations or properties, so their rows end here.
    if (item->IsProjectOrRoot())
        return 1;
    const auto part = trel_GetSearchRowPart(*item);
    if (!part)
        return 1;
    row->m_strConfigs = part->configs;
    // Configurations are always filled in, but properties are attached only when custom columns
    // exist.
    if (m_bCustomPropertiesDefined)
        row->ShareProperties(part->properties);
    return 1;
}
