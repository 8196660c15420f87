/*
 * Decides which tree items meet an advanced-find request and turns the hits into report rows. The
 * constructor keeps the criterion values, case-folded when the request ignores case, and the
 * custom property columns. A tree walk then calls Visit once per item, while EnterLevel and
 * CountOff keep a count of the children still to come at each level, so the names in m_path stay
 * in step with the walk. Visit checks for a stop, skips items outside the current project or left
 * out by the last Screen, and calls Matches, whose results are cached per item, or per name and
 * revision for the scratch items VisitAllRevisions builds. Hits go through AddReportEntry, which
 * drops duplicate rows and stops the walk at the result limit.
 */
#include "search/trelAdvFindMatch.h"

#include "datamgr/trelCustPropDefsManager.h"
#include "datamgr/trelDataManager.h"
#include "foundation/trelStrings.h"
#include "platform/trelCaseFold.h"
#include "platform/trelPlainMutex.h"
#include "records/trelConfigEntry.h"
#include "records/trelConfigInfo.h"
#include "records/trelCustPropDefsInfo.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelDocumentInfo2.h"
#include "records/trelFindReportResponse.h"
#include "records/trelRequestAdvFind.h"
#include "records/trelRevisionsData.h"
#include "search/trelFindDocumentInfo.h"
#include "search/trelMemTreeSearchIndex.h"
#include "search/trelSearchPath.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeItem.h"

#include <atomic>
#include <charconv>
#include <iterator>
#include <string>
#include <utility>

namespace {

// Separates the case-folded parts of a key: name and revision in Key, then the configuration as
// well in AddReportEntry.
constexpr char16_t kKeyJoin = u'\x000B';

// Test hook: Visit calls the observer with the running visit count. The mutex guards the function,
// and the atomic flag lets Visit skip the lock when no observer is set.
trelPlainMutex s_observerMutex;
std::function<void(int)> s_visitObserver TREL_GUARDED_BY(s_observerMutex);
std::atomic<bool> s_hasVisitObserver{false};

bool IsSpace(char16_t c)
{
    // True for a space or for one of the control characters from tab through carriage return.
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// The trimmed value of the first property of that label, or false.
bool FindProperty(trelPropertyInfo* properties, trelStringView label, trelString& value)
{
    if (!properties)
        return false;
    // Restarts the entry cursor, so the search always begins at the first entry; the cursor is
    // left wherever the match was found. Labels compare without case.
    properties->ResetCursor();
    while (trelPropertyEntry* entry = properties->GetNext()) {
        if (trel_EqualsNoCase(entry->GetLabel(), label)) {
            value = entry->GetValue();
            trel_Trim(value);
            return true;
        }
    }
    return false;
}

} // namespace

// Maps a property name, compared without case, to its position in the list; for example, "status"
// gives 7. Any name not listed, an empty one included, gives TREL_FP_CUSTOM.
int trel_GetFindPropertyCode(trelStringView property)
{
    static const char16_t* const kNames[] = {u"All Properties", u"Document", u"Number",
                                             u"Description",    u"Revision", u"Owner",
                                             u"Display Info",   u"Status",   u"Configuration"};
    for (int code = 0; code < static_cast<int>(std::size(kNames)); ++code)
        if (trel_EqualsNoCase(property, kNames[code]))
            return code;
    return TREL_FP_CUSTOM;
}

// The document information of one tested item, loaded on first need.
struct trelAdvFindMatch::DocumentData {
    explicit DocumentData(trelMemTreeItem* item) : item(item) {}
    // Loads the document information only on the first call. tried stays set even when loading
    // fails or the item is a project or the root, so later calls return null at once instead of
    // loading again. The revision is looked up in info, which the struct holds for its own
    // lifetime.
    trelDocRevInfo2* Revision()
    {
        if (!tried) {
            tried = true;
            if (!item->IsProjectOrRoot()) {
                info = std::make_unique<trelDocumentInfo2>();
                if (trel_InitSearchDocumentInfo(item->GetName(), *info))
                    revision = info->GetRevInfo(item->GetRevision());
            }
        }
        return revision;
    }

    trelMemTreeItem* item;
    bool tried = false;
    std::unique_ptr<trelDocumentInfo2> info;
    trelDocRevInfo2* revision = nullptr;
};

// m_values gets one entry per criterion, in the request's order, folded here when the request
// ignores case, so later comparisons fold only the item's side. Custom properties count as defined
// only for report-generation requests with at least one non-system custom property.
trelAdvFindMatch::trelAdvFindMatch(trelRequestAdvFind& request) : m_request(request), m_nCode(request.GetRequestType())
{
    Reset();
    m_customColumns = trel_NonSystemCustomProperties();
    for (size_t i = 0; i < m_request.GetCriteriaCount(); ++i) {
        trelString value = m_request.GetCriterion(i)->m_strValue;
        if (m_request.m_bIgnoreCase)
            trel_FoldCaseInPlace(value);
        m_values.push_back(std::move(value));
    }
    m_bCustomPropertiesDefined = m_nCode == trelRequestGenerateAdvFindReport::kRequestCode && !m_customColumns.empty();
}

trelAdvFindMatch::~trelAdvFindMatch() = default;

// The flag is set under the same lock as the function. A null observer clears the flag, so Visit
// stops taking the lock.
void trelAdvFindMatch::SetVisitObserverForTest(std::function<void(int)> observer)
{
    trelPlainLock lock(s_observerMutex);
    s_hasVisitObserver.store(static_cast<bool>(observer));
    s_visitObserver = std::move(observer);
}

void trelAdvFindMatch::Reset()
{
    // A depth of -1 means no level has been entered, and Visit then refuses to descend for
    // requests that track levels. The report rows in m_rows, the visit count and the last screen
    // are not cleared here.
    m_nDepth = -1;
    m_path.clear();
    m_levelCounts.clear();
    m_criterionResults.clear();
    m_strCurrentProject.clear();
    m_matched.clear();
    m_unmatched.clear();
    m_itemResults.clear();
    m_matchedConfigurations.clear();
    // The tables grow with the items a search tests (only looked up, never
    // listed): sizing them for every document of the vault up front cost each
    // search time in proportion to the vault, however few items it touched.
}

void trelAdvFindMatch::SetResponse(trelFindReportResponse* response)
{
    m_pResponse = response;
    // A null response turns reporting off, so AddReportEntry adds nothing. Otherwise the
    // response's columns are replaced by one labelled column per custom property, in
    // m_customColumns order.
    if (!response)
        return;
    trelPropertyInfo* columns = response->GetColumns();
    columns->Clear();
    for (const trelString& label : m_customColumns)
        columns->AddEntry()->SetLabel(label);
}

trelString trelAdvFindMatch::Key(trelMemTreeItem* item) const
{
    // Folded name, separator, folded revision: two items that differ only in the case of their
    // name or revision share one key.
    trelString key = trel_FoldCase(item->GetName());
    key += kKeyJoin;
    key += trel_FoldCase(item->GetRevision());
    return key;
}

trelString trelAdvFindMatch::GetParentPath(trelMemTreeItem*) const
{
    // The item is ignored; the path comes from the names kept for the walk's current position.
    trelString path;
    AppendParentPath(path, 0);
    return path;
}

void trelAdvFindMatch::AppendParentPath(trelString& path, size_t extra) const
{
    // The request's start path leads the path for every request except find-next. extra is passed
    // through to trel_AppendParentPath unchanged.
    const bool start = m_nCode != trelRequestAdvFindNext::kRequestCode;
    trel_AppendParentPath(path, start ? trelStringView(m_request.m_strStartPath) : trelStringView(), m_path, extra);
}

void trelAdvFindMatch::EnterLevel(int n)
{
    // A positive n opens a level that expects n children. Zero or less closes finished levels from
    // the innermost out, trimming m_path to the new depth, and stops at the first level that still
    // has children to come. For example, from depth -1, EnterLevel(2) gives depth 0 with counts
    // [2]; two CountOff calls leave [0]; EnterLevel(0) then pops that level, giving depth -1 and
    // an empty path.
    if (n > 0) {
        m_levelCounts.push_back(n);
        ++m_nDepth;
        return;
    }
    while (m_nDepth >= 0 && static_cast<size_t>(m_nDepth) < m_levelCounts.size() &&
           m_levelCounts[static_cast<size_t>(m_nDepth)] <= 0) {
        m_levelCounts.pop_back();
        if (m_path.size() > static_cast<size_t>(m_nDepth))
            m_path.resize(static_cast<size_t>(m_nDepth));
        --m_nDepth;
    }
}

void trelAdvFindMatch::CountOff()
{
    // Plain find requests keep no child counts. For other requests, one child of the innermost
    // open level is done, and the level closes on the next EnterLevel call with n of 0 or less.
    if (m_nCode == trelRequestAdvFind::kRequestCode)
        return;
    if (m_nDepth >= 0 && static_cast<size_t>(m_nDepth) < m_levelCounts.size())
        --m_levelCounts[static_cast<size_t>(m_nDepth)];
}

// ---- conditions ----

bool trelAdvFindMatch::ParseNumber(trelStringView text, double& number)
{
    // Accepts optional leading white space, an optional sign, digits with an optional fraction (at
    // least one digit in all), and an optional exponent with its own digits, with nothing after
    // them. For example, " -1.5e3" gives -1500, and ".5" and "5." are accepted, but ".", "1e" and
    // "1 " are not. The text is copied as ASCII because std::from_chars reads char and takes no
    // leading plus, so a plus is dropped.
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    std::string ascii;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-')
            ascii += '-';
        ++i;
    }
    size_t digits = 0;
    auto takeDigits = [&]() {
        size_t n = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            ascii += static_cast<char>(text[i++]);
            ++n;
        }
        return n;
    };
    digits += takeDigits();
    if (i < text.size() && text[i] == u'.') {
        ascii += '.';
        ++i;
        digits += takeDigits();
    }
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ascii += 'e';
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ascii += static_cast<char>(text[i++]);
        if (takeDigits() == 0)
            return false;
    }
    if (i != text.size())
        return false;
    double value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (end != ascii.data() + ascii.size() || (error != std::errc() && error != std::errc::result_out_of_range))
        return false;
    number = value;
    return true;
}

bool trelAdvFindMatch::TestCondition(int condition, trelStringView value, trelStringView criterion, bool ignoreCase)
{
    // Folds copies of both texts when ignoring case. TestField, by contrast, folds only the field
    // and expects a value that is already folded.
    if (!ignoreCase)
        return Compare(condition, value, criterion);
    trelString x(value);
    trelString v(criterion);
    trel_FoldCaseInPlace(x);
    trel_FoldCaseInPlace(v);
    return Compare(condition, x, v);
}

bool trelAdvFindMatch::Compare(int condition, trelStringView x, trelStringView v)
{
    // The text conditions compare the texts as given, and an empty criterion is contained in, and
    // begins, every text. The number conditions fail unless the field parses as a number, while an
    // empty criterion counts as 0: "5" is greater than "", but an empty field meets none of them.
    // Numbers compare as values, so "10" is greater than "9.5". Any other condition never holds.
    switch (condition) {
    case TREL_FC_EQUALS:
        return x == v;
    case TREL_FC_DIFFERS:
        return x != v;
    case TREL_FC_CONTAINS:
        return x.find(v) != trelString::npos;
    case TREL_FC_NOT_CONTAINS:
        return x.find(v) == trelString::npos;
    case TREL_FC_BEGINS_WITH:
        return x.substr(0, v.size()) == v;
    case TREL_FC_NOT_BEGINS_WITH:
        return x.substr(0, v.size()) != v;
    case TREL_FC_EMPTY:
        return x.empty();
    case TREL_FC_NOT_EMPTY:
        return !x.empty();
    case TREL_FC_NUMBER_EQUALS:
    case TREL_FC_NUMBER_DIFFERS:
    case TREL_FC_NUMBER_GREATER:
    case TREL_FC_NUMBER_LESS:
    case TREL_FC_NUMBER_AT_LEAST:
    case TREL_FC_NUMBER_AT_MOST: {
        double a = 0, b = 0;
        if (x.empty() || !ParseNumber(x, a))
            return false;
        if (!v.empty() && !ParseNumber(v, b))
            return false;
        switch (condition) {
        case TREL_FC_NUMBER_EQUALS:
            return a == b;
        case TREL_FC_NUMBER_DIFFERS:
            return a != b;
        case TREL_FC_NUMBER_GREATER:
            return a > b;
        case TREL_FC_NUMBER_LESS:
            return a < b;
        case TREL_FC_NUMBER_AT_LEAST:
            return a >= b;
        default: // TREL_FC_NUMBER_AT_MOST
            return a <= b;
        }
    }
    default:
        return false;
    }
}

bool trelAdvFindMatch::TestField(int condition, trelStringView field, trelStringView value)
{
    // The value is expected to be folded already, since the constructor folds m_values. So only
    // the field is folded, into the reused m_folded buffer. The result is also kept in
    // m_bLastConditionResult.
    if (m_request.m_bIgnoreCase) {
        m_folded.assign(field);
        trel_FoldCaseInPlace(m_folded);
        m_bLastConditionResult = Compare(condition, m_folded, value);
    } else {
        m_bLastConditionResult = Compare(condition, field, value);
    }
    return m_bLastConditionResult;
}

bool trelAdvFindMatch::IsRevisionManagedDocument(trelMemTreeItem* item)
{
    // Projects and the root never count, and no item counts while there is no object manager.
    if (item->IsProjectOrRoot())
        return false;
    trelObjectManager* om = trel_GetObjectManager();
    return om && !om->IsNotRevisionManaged(item->GetName(), item->GetProject());
}

bool trelAdvFindMatch::TestConfigurations(DocumentData& data, trelStringView property, int condition,
                                          trelStringView value)
{
    // Looks through the document's named configurations and succeeds on the first one whose
    // property with that label meets the condition. Unnamed configurations, and those without the
    // property, are passed over. The walk moves the configuration list's cursor.
    if (data.item->IsProjectOrRoot())
        return false;
    trelDocRevInfo2* revision = data.Revision();
    if (!revision)
        return false;
    trelConfigInfo* configurations = revision->GetConfigInfo();
    configurations->ResetCursor();
    while (trelConfigEntry* configuration = configurations->GetNext()) {
        if (configuration->GetName().empty())
            continue;
        trelString field;
        if (!FindProperty(configuration->GetProperties(false), property, field))
            continue;
        if (TestField(condition, field, value))
            return true;
    }
    return false;
}

bool trelAdvFindMatch::TestCriterion(trelMemTreeItem* item, DocumentData& data, int code, int condition,
                                     trelStringView property, trelStringView value)
{
    // The item's own fields are tested first. What needs the document's information comes after,
    // and DocumentData loads that only when a test reaches it. Projects and the root have no
    // custom properties or configurations. With configuration properties on, Number, Description
    // and custom properties also hold when any named configuration has a matching value. Any name
    // not listed in trel_GetFindPropertyCode is taken as a custom property label.
    const bool document = !item->IsProjectOrRoot();
    auto custom = [&](trelStringView name) {
        if (!document)
            return false;
        trelDocRevInfo2* revision = data.Revision();
        trelString field;
        return revision && FindProperty(revision->GetPropertyInfo(), name, field) && TestField(condition, field, value);
    };
    auto configurationNames = [&]() {
        if (!document)
            return false;
        trelDocRevInfo2* revision = data.Revision();
        if (!revision)
            return false;
        trelConfigInfo* configurations = revision->GetConfigInfo();
        configurations->ResetCursor();
        while (trelConfigEntry* configuration = configurations->GetNext()) {
            const trelString name = configuration->GetName();
            if (!name.empty() && TestField(condition, name, value))
                return true;
        }
        return false;
    };
    const bool configProps = m_request.m_bConfigProps;
    switch (code) {
    case TREL_FP_ALL: {
        // For all properties one field is enough, so the tests stop at the first hit. The fields
        // that need document information come after the item's own fields.
        if (TestField(condition, item->GetName(), value) || TestField(condition, item->GetNumber(), value) ||
            TestField(condition, item->GetDescription(), value) ||
            (IsRevisionManagedDocument(item) && TestField(condition, item->GetRevision(), value)) ||
            TestField(condition, item->GetOwner(), value) || TestField(condition, item->GetStatus(), value) ||
            configurationNames())
            return true;
        for (const trelString& column : m_customColumns)
            if (custom(column))
                return true;
        if (configProps) {
            if (TestConfigurations(data, u"Number", condition, value) ||
                TestConfigurations(data, u"Description", condition, value))
                return true;
            for (const trelString& column : m_customColumns)
                if (TestConfigurations(data, column, condition, value))
                    return true;
        }
        return false;
    }
    case TREL_FP_DOCUMENT:
        return TestField(condition, item->GetName(), value);
    case TREL_FP_NUMBER:
        return TestField(condition, item->GetNumber(), value) ||
               (configProps && TestConfigurations(data, u"Number", condition, value));
    case TREL_FP_DESCRIPTION:
        return TestField(condition, item->GetDescription(), value) ||
               (configProps && TestConfigurations(data, u"Description", condition, value));
    case TREL_FP_REVISION:
        return IsRevisionManagedDocument(item) && TestField(condition, item->GetRevision(), value);
    case TREL_FP_OWNER:
        return TestField(condition, item->GetOwner(), value);
    case TREL_FP_DISPLAY_INFO: {
        // Tests only the fields that the request's display flags select; the custom property
        // tested is the request's display property.
        const int32_t flags = m_request.m_nDisplayFlags;
        return ((flags & TREL_AFD_NAME) && TestField(condition, item->GetName(), value)) ||
               ((flags & TREL_AFD_NUMBER) && TestField(condition, item->GetNumber(), value)) ||
               ((flags & TREL_AFD_DESCRIPTION) && TestField(condition, item->GetDescription(), value)) ||
               ((flags & TREL_AFD_REVISION) && IsRevisionManagedDocument(item) &&
                TestField(condition, item->GetRevision(), value)) ||
               ((flags & TREL_AFD_STATUS) && TestField(condition, item->GetStatus(), value)) ||
               ((flags & TREL_AFD_OWNER) && TestField(condition, item->GetOwner(), value)) ||
               ((flags & TREL_AFD_CUSTOM_PROPERTY) && custom(m_request.m_strDisplayProp));
    }
    case TREL_FP_STATUS:
        return TestField(condition, item->GetStatus(), value);
    case TREL_FP_CONFIGURATION:
        return configurationNames();
    default:
        return custom(property) || (configProps && TestConfigurations(data, property, condition, value));
    }
}

bool trelAdvFindMatch::Matches(trelMemTreeItem* item, trelStringArray& configurations)
{
    // Every criterion is tested, each result is kept in m_criterionResults, and the results
    // combine strictly left to right with no precedence. For example, with hits true, false, true,
    // and the second and third criteria marked AND and then OR, the result is (true and false) or
    // true, which is true. No criteria give false. A cached result skips the tests, and only a
    // cached hit fills configurations. Storing the result is left to the caller, through Remember.
    configurations.clear();
    if (!item)
        return false;
    if (const int cached = Cached(item, configurations); cached >= 0)
        return cached == 1;
    m_criterionResults.clear();
    DocumentData data(item);
    bool result = false;
    const size_t count = m_request.GetCriteriaCount();
    for (size_t i = 0; i < count; ++i) {
        trelSearchCriteria* criterion = m_request.GetCriterion(i);
        const int code = trel_GetFindPropertyCode(criterion->m_strProperty);
        const bool hit =
            TestCriterion(item, data, code, criterion->m_nCondition, criterion->m_strProperty, m_values[i]);
        m_criterionResults.push_back(hit);
        if (i == 0)
            result = hit;
        else if (criterion->m_bAndOr)
            result = result && hit;
        else
            result = result || hit;
    }
    return result;
}

// The screen takes each criterion as met, not met, or not decided by the
// items' own fields (what only a document's information can tell). Matches
// combines them left to right; the combination may be met exactly when, at
// each step, both sides of an AND may be met, or either side of an OR. So it
// is enough to keep, per criterion and then per combination so far, the set
// of items for which it may be met: a criterion met for certain and one
// not decided are alike in that.
void trelAdvFindMatch::Screen(const trelMemTreeSearchIndex& index, std::vector<size_t>& mayMatch)
{
    using Index = trelMemTreeSearchIndex;
    using Slots = trelMemTreeSlotBits;
    const bool ignoreCase = m_request.m_bIgnoreCase;
    const bool configProps = m_request.m_bConfigProps;
    const int32_t flags = m_request.m_nDisplayFlags;
    const size_t count = index.GetCount();
    const size_t criteria = m_request.GetCriteriaCount();
    // Cleared first, so a request without criteria leaves Visit testing every item. mayMatch is
    // only appended to, never cleared.
    m_pScreenIndex = nullptr;
    if (criteria == 0)
        return;
    // What only a document's information can tell.
    const Slots& documents = index.GetDocuments();
    Slots result;
    for (size_t c = 0; c < criteria; ++c) {
        const trelSearchCriteria* entry = m_request.GetCriterion(c);
        const int condition = entry->m_nCondition;
        const trelStringView value = m_values[c];
        // The items whose field meets the condition (Compare over the
        // folded texts when ignoring case): the text conditions over the
        // field's whole buffer at once, their negations as the rest.
        auto field = [&](Index::Field f) {
            Slots holds(count);
            if (condition >= TREL_FC_EQUALS && condition <= TREL_FC_NOT_EMPTY) {
                // The text conditions by pairs: the even code of a pair
                // marks, the odd one is its complement.
                static constexpr Index::TextMatch kMatches[] = {Index::TextMatch::kEquals, Index::TextMatch::kContains,
                                                                Index::TextMatch::kBeginsWith,
                                                                Index::TextMatch::kEquals};
                // Empty, or not: equal to an empty text.
                const bool empty = condition >= TREL_FC_EMPTY;
                // For example, a not-contains condition marks the items containing the value, then
                // its odd code complements the set. Empty and not empty compare with an empty
                // text.
                index.MarkMatching(f, ignoreCase, empty ? trelStringView() : value, kMatches[condition / 2], holds);
                if (condition % 2)
                    holds.Complement();
                return holds;
            }
            // The number conditions are tested item by item with Compare, over the folded texts
            // when ignoring case, as TestField does.
            for (size_t i = 0; i < count; ++i)
                if (Compare(condition, ignoreCase ? index.GetFolded(f, i) : index.GetText(f, i), value))
                    holds.Set(i);
            return holds;
        };
        // A revision counts only for a revision-managed document.
        auto revision = [&]() {
            Slots holds = field(Index::kRevision);
            holds &= documents;
            return holds;
        };
        Slots met(count);
        switch (trel_GetFindPropertyCode(entry->m_strProperty)) {
        case TREL_FP_ALL:
            // All properties may also hold through configuration names and custom properties,
            // which only document information can tell, so the documents all stay in.
            met = documents;
            for (Index::Field f : {Index::kName, Index::kNumber, Index::kDescription, Index::kOwner, Index::kStatus})
                met |= field(f);
            break;
        case TREL_FP_DOCUMENT:
            met = field(Index::kName);
            break;
        case TREL_FP_NUMBER:
            met = field(Index::kNumber);
            // Configuration properties can be told only from document information.
            if (configProps)
                met |= documents;
            break;
        case TREL_FP_DESCRIPTION:
            met = field(Index::kDescription);
            if (configProps)
                met |= documents;
            break;
        case TREL_FP_REVISION:
            met = revision();
            break;
        case TREL_FP_OWNER:
            met = field(Index::kOwner);
            break;
        case TREL_FP_DISPLAY_INFO:
            for (const auto& [flag, f] :
                 {std::pair{TREL_AFD_NAME, Index::kName}, std::pair{TREL_AFD_NUMBER, Index::kNumber},
                  std::pair{TREL_AFD_DESCRIPTION, Index::kDescription}, std::pair{TREL_AFD_STATUS, Index::kStatus},
                  std::pair{TREL_AFD_OWNER, Index::kOwner}})
                if (flags & flag)
                    met |= field(f);
            if (flags & TREL_AFD_REVISION)
                met |= revision();
            if (flags & TREL_AFD_CUSTOM_PROPERTY)
                met |= documents;
            break;
        case TREL_FP_STATUS:
            met = field(Index::kStatus);
            break;
        default: // configuration names, custom properties
            met = documents;
            break;
        }
        // Left to right, as Matches combines them.
        if (c == 0)
            result = std::move(met);
        else if (entry->m_bAndOr)
            result &= met;
        else
            result |= met;
    }
    // The surviving slots are appended to mayMatch and kept together with the index, so Visit can
    // skip any item whose slot is clear.
    result.AppendTo(mayMatch);
    m_screenMay = std::move(result);
    m_pScreenIndex = &index;
}

int trelAdvFindMatch::Cached(trelMemTreeItem* item, trelStringArray& configurations)
{
    // Returns -1 when nothing is known, 0 for a remembered miss, and 1 for a remembered hit, with
    // its configurations copied out. Real items are looked up by address. Scratch items, which
    // VisitAllRevisions builds on the stack so their addresses repeat, are looked up by their
    // name-and-revision key.
    if (!m_bScratch) {
        auto it = m_itemResults.find(item);
        if (it == m_itemResults.end())
            return -1;
        if (it->second < 0)
            return 0;
        configurations = m_matchedConfigurations[static_cast<size_t>(it->second)];
        return 1;
    }
    const trelString key = Key(item);
    if (m_unmatched.count(key))
        return 0;
    if (auto it = m_matched.find(key); it != m_matched.end()) {
        configurations = m_matchedConfigurations[it->second];
        return 1;
    }
    return -1;
}

void trelAdvFindMatch::Remember(trelMemTreeItem* item, bool hit, const trelStringArray& configurations)
{
    // For real items the first result stays: a hit stores its configurations and their index, and
    // a miss stores -1. For scratch items, a miss adds the key to the unmatched set, and a hit
    // stores its configurations only the first time its key is seen.
    if (!m_bScratch) {
        if (m_itemResults.count(item))
            return;
        long index = -1;
        if (hit) {
            index = static_cast<long>(m_matchedConfigurations.size());
            m_matchedConfigurations.push_back(configurations);
        }
        m_itemResults.emplace(item, index);
        return;
    }
    if (!hit) {
        m_unmatched.insert(Key(item));
        return;
    }
    if (m_matched.emplace(Key(item), m_matchedConfigurations.size()).second)
        m_matchedConfigurations.push_back(configurations);
}

// ---- visiting ----

bool trelAdvFindMatch::AddReportEntry(trelMemTreeItem* item, trelStringView configuration, bool allowDuplicates)
{
    // Returns false only when the walk should stop because the result limit is reached; with no
    // response or no item there is nothing to add. Rows are keyed by name, revision and
    // configuration, all folded.
    if (!m_pResponse || !item)
        return true;
    trelString key = Key(item);
    key += kKeyJoin;
    key += trel_FoldCase(configuration);
    // A row already made for this key is left alone unless duplicates are allowed. In that case it
    // is copied with the current walk's parent path, so a document reached along another path is
    // listed again.
    if (auto it = m_rows.find(key); it != m_rows.end()) {
        if (allowDuplicates) {
            trelResponseGenerateFindReportEntry* copy = m_pResponse->AddEntry();
            copy->CopyFrom(*it->second);
            AppendParentPath(copy->m_strParentPath, 0);
        }
        return true;
    }
    trelResponseGenerateFindReportEntry* row = m_pResponse->AddEntry();
    row->m_strName = item->GetName();
    row->m_strNumber = item->GetNumber();
    row->m_strDescription = item->GetDescription();
    row->m_strRevision = item->GetRevision();
    row->m_strStatus = item->GetStatus();
    row->m_strOwner = item->GetOwner();
    row->m_strProject = item->GetProject();
    row->m_nIsLibraryDoc = item->GetLibraryValue();
    trelObjectManager* om = trel_GetObjectManager();
    // Projects and the root get file type 1. Documents take the object manager's type, or 0 when
    // there is no manager.
    if (item->IsProjectOrRoot())
        row->m_nFileType = 1;
    else
        row->m_nFileType = om ? om->GetDocType(item->GetName()) : 0;
    AppendParentPath(row->m_strParentPath, 0);
    // Only documents with a search row part carrying a revision are recorded in m_rows. Other rows
    // stay in the response, but they are neither checked for duplicates nor counted toward the
    // limit.
    if (item->IsProjectOrRoot())
        return true;
    const auto part = trel_GetSearchRowPart(*item);
    if (!part || !part->revision)
        return true;
    // The configurations list goes only into a row not made for a single configuration.
    if (configuration.empty())
        row->m_strConfigs = part->configs;
    if (m_bCustomPropertiesDefined)
        row->ShareProperties(part->properties);
    m_rows.emplace(std::move(key), row);
    // With a limit of 3, the third recorded row returns false, though that row stays added. A
    // limit of 0 or less means no limit.
    return !(m_request.m_nMaxResults > 0 && m_rows.size() >= static_cast<size_t>(m_request.m_nMaxResults));
}

int trelAdvFindMatch::VisitAllRevisions(trelMemTreeItem* item, bool allowDuplicates)
{
    // Tests each revision listed for the document as its own scratch item. The current revision
    // takes the item's own number, description and status. Other revisions read these from that
    // revision's properties, with a missing property becoming empty, and a revision without
    // information is skipped. Matching revisions are reported without a configuration.
    trelDataManager dataManager;
    std::unique_ptr<trelRevisionsData> table(dataManager.GetRevisionsData(item->GetName(), item->GetProject()));
    if (table) {
        trelDocumentInfo2 info;
        const bool haveInfo = trel_InitSearchDocumentInfo(item->GetName(), info);
        table->ResetRowCursor();
        for (trelString label = table->GetNextRev(); !label.empty(); label = table->GetNextRev()) {
            trelMemTreeItem scratch(item->GetName(), item->GetType());
            scratch.SetProject(item->GetProject());
            scratch.SetRevision(label);
            scratch.SetOwner(item->GetOwner());
            scratch.SetLibraryValue(item->GetLibraryValue());
            if (trel_EqualsNoCase(label, item->GetRevision())) {
                scratch.SetNumber(item->GetNumber());
                scratch.SetDescription(item->GetDescription());
                scratch.SetStatus(item->GetStatus());
            } else {
                trelDocRevInfo2* revision = haveInfo ? info.GetRevInfo(label) : nullptr;
                if (!revision)
                    continue;
                trelPropertyInfo* properties = revision->GetPropertyInfo();
                trelString value;
                scratch.SetNumber(FindProperty(properties, u"Number", value) ? value : trelString());
                scratch.SetDescription(FindProperty(properties, u"Description", value) ? value : trelString());
                scratch.SetStatus(FindProperty(properties, u"Status", value) ? value : trelString());
            }
            trelStringArray configurations;
            // The scratch flag makes Matches and Remember key the cache by name and revision
            // rather than by this short-lived item's address; it is cleared before the next step.
            m_bScratch = true;
            const bool hit = Matches(&scratch, configurations);
            Remember(&scratch, hit, configurations);
            m_bScratch = false;
            if (hit && !AddReportEntry(&scratch, trelStringView(), allowDuplicates))
                return TREL_VISIT_STOPPED;
        }
    }
    // The item is counted off once as a whole, even when the document has no revisions table.
    CountOff();
    return TREL_VISIT_CONTINUE;
}

int trelAdvFindMatch::Visit(trelMemTreeItem* item, bool skip, bool allRevisions, bool allowDuplicates,
                            trelString* outputPath)
{
    // The observer sees the count from before this visit, so the first call gets 0. The function
    // is copied under the lock and called outside it.
    if (s_hasVisitObserver.load(std::memory_order_relaxed)) {
        std::function<void(int)> observer;
        {
            trelPlainLock lock(s_observerMutex);
            observer = s_visitObserver;
        }
        if (observer)
            observer(m_nVisits);
    }
    ++m_nVisits;
    trelObjectManager* om = trel_GetObjectManager();
    // A pending stop for the request's user ends the walk, and m_bStopTaken records that.
    if (om && om->TakeSearchStop(m_request.m_strUserName)) {
        m_bStopTaken = true;
        return TREL_VISIT_STOPPED;
    }
    if (!item)
        return TREL_VISIT_NO_DESCEND;
    // Plain find requests, and find-next requests without an output path, treat every item as
    // depth 0. Other requests need a level already opened by EnterLevel.
    if (m_nCode == trelRequestAdvFind::kRequestCode || (m_nCode == trelRequestAdvFindNext::kRequestCode && !outputPath))
        m_nDepth = 0;
    else if (m_nDepth < 0)
        return TREL_VISIT_NO_DESCEND;

    const size_t depth = static_cast<size_t>(m_nDepth);
    // Resizing drops the names of deeper levels left over from an earlier branch, so m_path holds
    // exactly the names from the top down to this item.
    m_path.resize(depth + 1);
    m_path[depth] = item->GetName();
    // outputPath receives the item's full path: its parent path, then its name.
    if (outputPath) {
        outputPath->clear();
        AppendParentPath(*outputPath, item->GetName().size());
        *outputPath += item->GetName();
    }
    // A skipped item is counted off, but the call returns TREL_VISIT_CONTINUE rather than
    // TREL_VISIT_NO_DESCEND.
    if (skip) {
        CountOff();
        return TREL_VISIT_CONTINUE;
    }

    if (item->IsProject())
        m_strCurrentProject = item->GetName();
    // With links ignored, an item of any project other than the current one is passed over. Until
    // a project item is seen, the current project is the start path's first segment; for example,
    // "Alpha" from "Alpha/Parts", or the whole path when it has no slash.
    if (m_request.m_bIgnoreLinks) {
        if (m_strCurrentProject.empty()) {
            const trelString& start = m_request.m_strStartPath;
            m_strCurrentProject = start.substr(0, start.find(u'/'));
        }
        if (!m_strCurrentProject.empty() && !trel_EqualsNoCase(item->GetProject(), m_strCurrentProject)) {
            CountOff();
            return TREL_VISIT_CONTINUE;
        }
    }

    // All revisions go through VisitAllRevisions before the screen is consulted; the screen's
    // slots belong to real items only.
    if (allRevisions)
        return VisitAllRevisions(item, allowDuplicates);

    // An item the last screen left out cannot match (a scratch item has
    // no slot in any index).
    if (const size_t slot = item->GetSearchSlot();
        m_pScreenIndex && slot < m_pScreenIndex->GetCount() && !m_screenMay.Test(slot)) {
        CountOff();
        return TREL_VISIT_CONTINUE;
    }
    trelStringArray configurations;
    if (Matches(item, configurations)) {
        // A find-next request adds an empty entry for each matching item and builds no row.
        if (m_nCode == trelRequestAdvFindNext::kRequestCode) {
            if (m_pResponse)
                m_pResponse->AddEntry();
            return TREL_VISIT_CONTINUE;
        }
        bool more = true;
        // Adds one row without a configuration, or one row per matching configuration, stopping at
        // the first row that reaches the limit.
        if (configurations.empty()) {
            more = AddReportEntry(item, trelStringView(), allowDuplicates);
        } else {
            for (const trelString& configuration : configurations)
                if (!(more = AddReportEntry(item, configuration, allowDuplicates)))
                    break;
        }
        // The hit is remembered even when the limit stopped the rows.
        Remember(item, true, configurations);
        if (!more)
            return TREL_VISIT_STOPPED;
    } else {
        Remember(item, false, configurations);
    }
    CountOff();
    return TREL_VISIT_CONTINUE;
}
