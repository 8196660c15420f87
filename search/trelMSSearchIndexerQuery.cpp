// The catalog indexer: advanced-find reports and find-next candidates from
// the catalog.
#include "search/trelMSSearchIndexer.h"

#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelRegistryAccess.h"
#include "ifilter/trelIndexService.h"
#include "platform/trelCaseFold.h"
#include "platform/trelCollate.h"
#include "platform/trelDebugOutput.h"
#include "platform/trelFormat.h"
#include "records/trelGlobalSettings.h"
#include "records/trelPropertyEntry.h"
#include "records/trelPropertyInfo.h"
#include "records/trelRequestAdvFind.h"
#include "records/trelResponseGenerateAdvFindReport.h"
#include "records/trelResponseGenerateFindReportEntry.h"
#include "records/trelSearchCriteria.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace {

// The fixed columns every query selects. SetUp appends the declared custom columns to them. The
// result-set list adds indexed.
constexpr const char16_t* kReportColumns =
    u"docname, rev, config, descr, number, owner, author, project, status, configs, islib, islrev, modifd";
constexpr const char16_t* kResultColumns =
    u"docname, rev, config, descr, number, owner, author, project, status, configs, islib, islrev, modifd, indexed";

// A ' doubled: the text stays one literal.
trelString QuoteLiteral(trelStringView text)
{
    // For example, it's becomes it''s.
    trelString out;
    for (char16_t c : text) {
        out += c;
        if (c == u'\'')
            out += c;
    }
    return out;
}

// Inside a CONTAINS phrase: " and * doubled.
trelString EscapePhrase(trelStringView text)
{
    // For example, a"b* becomes a""b**.
    trelString out;
    for (char16_t c : text) {
        out += c;
        if (c == u'"' || c == u'*')
            out += c;
    }
    return out;
}

// Inside a LIKE pattern: % _ [ stand for themselves.
trelString EscapeLike(trelStringView text)
{
    // Each special character is wrapped in brackets, for example 50% becomes 50[%].
    trelString out;
    for (char16_t c : text) {
        if (c == u'%' || c == u'_' || c == u'[')
            out += trelString(u"[") + c + u"]";
        else
            out += c;
    }
    return out;
}

// Catalog values carry a two-character prefix, the same "S_" that BuildQuery puts in front of
// search values, so "S_Widget" becomes "Widget". Text shorter than two characters gives an empty
// string.
trelString StripPrefix(const trelString& text)
{
    return text.size() >= 2 ? text.substr(2) : trelString();
}

// The leading decimal integer of the text (0 without one).
int32_t LeadingInt(trelStringView text)
{
    int64_t v = 0;
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == u'-';
    if (negative)
        ++i;
    // Stops at the first non-digit, or once v reaches INT32_MAX. Since v is below INT32_MAX before
    // each step, v * 10 + 9 still fits in int64_t. For example, "-12ab" gives -12, and
    // "99999999999" stops early and is clamped to INT32_MAX.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && v < INT32_MAX; ++i)
        v = v * 10 + (text[i] - u'0');
    // A large negative value is clamped to -INT32_MAX, not INT32_MIN.
    return static_cast<int32_t>(negative ? -std::min<int64_t>(v, INT32_MAX) : std::min<int64_t>(v, INT32_MAX));
}

} // namespace

// The connection of one query: the catalog's statements go through it.
class trelMSSearchIndexer::Connection {
public:
    // One connection per query. columns grows as SetUp declares custom properties, and BuildQuery
    // selects exactly that list.
    trelIndexConnection connection;
    trelString columns;
};

// Every character that is not an ASCII letter becomes '_', digits included, so "Part No 2" becomes
// "Part_No__". Declaring and reading both use this function, so names that differ only in
// non-letters share a column.
trelString trelMSSearchIndexer::MakeColumnName(trelStringView property)
{
    trelString out(property);
    for (char16_t& c : out)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')))
            c = u'_';
    return out;
}

// Multi-valued catalog text is separated by " S_", and only the part before the first separator is
// kept, so "A S_B" gives "A". Text without a separator is returned whole.
trelString trelMSSearchIndexer::FirstValue(trelStringView text)
{
    const size_t pos = text.find(u" S_");
    return trelString(pos == trelStringView::npos ? text : text.substr(0, pos));
}

trelString trelMSSearchIndexer::MakeSetPropertyStatement(trelStringView property, trelStringView column)
{
    // The property is quoted as a literal. The column is inserted bare, which relies on
    // MakeColumnName producing only letters and underscores.
    return trel_Format(u"SET PROPERTYNAME 'd5cdd505-2e9c-101b-9397-08002b2cf9ae' PROPID '%s' as %s",
                       QuoteLiteral(property), column);
}

// Builds the SET statements for the 15 fixed columns. SetUp runs them before any custom
// declaration. The extra tab for rev only changes whitespace.
std::vector<trelString> trelMSSearchIndexer::FixedSetStatements()
{
    std::vector<trelString> out;
    for (const char16_t* name : {u"docname", u"rev", u"islrev", u"modifd", u"created", u"islib", u"config", u"descr",
                                 u"number", u"owner", u"author", u"project", u"status", u"configs", u"indexed"}) {
        const trelString tabs = trelStringView(name) == u"rev" ? u"\t\t\t" : u"\t\t";
        out.push_back(u"SET PROPERTYNAME 'd5cdd505-2e9c-101b-9397-08002b2cf9ae' PROPID '" + trelString(name) + u"'" +
                      tabs + u"as " + name);
    }
    return out;
}

trelString trelMSSearchIndexer::BuildQuery(trelRequestAdvFind& request, trelStringView columns)
{
    // The custom names are copied under the lock, so the lock is not held while the query text is
    // built.
    std::vector<trelString> customNames;
    {
        trelPlainLock lock(m_lock);
        customNames = m_customNames;
    }
    trelString criteria;
    bool topLevelOr = false;
    for (size_t i = 0; i < request.GetCriteriaCount(); ++i) {
        const trelSearchCriteria* c = request.GetCriterion(i);
        trelString value;
        bool like = false, negated = false;
        // Each condition becomes a value carrying the stored "S_" prefix. Equality and begins-with
        // use a quoted CONTAINS phrase, with begins-with adding '*'. Contains uses a LIKE pattern
        // wrapped in '%'. Negated conditions set negated, and LIKE-based ones set like.
        switch (c->m_nCondition) {
        case TREL_FC_EQUALS:
            value = u" \"S_" + EscapePhrase(c->m_strValue) + u"\" ";
            break;
        case TREL_FC_DIFFERS:
            value = u" \"S_" + EscapePhrase(c->m_strValue) + u"\" ";
            negated = true;
            break;
        case TREL_FC_CONTAINS:
            value = u"S_%" + EscapeLike(c->m_strValue) + u"%";
            like = true;
            break;
        case TREL_FC_NOT_CONTAINS:
            value = u"S_%" + EscapeLike(c->m_strValue) + u"%";
            like = negated = true;
            break;
        case TREL_FC_NOT_BEGINS_WITH:
            value = u" \"S_" + EscapePhrase(c->m_strValue) + u"*\" ";
            negated = true;
            break;
        // The bare prefix matches a value that was stored empty.
        case TREL_FC_EMPTY:
            value = u"S_";
            break;
        case TREL_FC_NOT_EMPTY:
            value = u"S_";
            like = true;
            negated = true;
            break;
        // Begins with; the comparisons as numbers (which the catalog cannot
        // make) and any other code search as begins with too.
        default:
            value = u" \"S_" + EscapePhrase(c->m_strValue) + u"*\" ";
            break;
        }
        // Doubling ' comes after the phrase or LIKE escaping, because the finished value sits
        // inside a single-quoted literal.
        value = QuoteLiteral(value);
        trelString clause;
        // "All Properties" tests the seven fixed columns plus every custom column. Plain
        // conditions join them with OR. Negated ones join with AND, so the value must be absent
        // from every column.
        if (trel_EqualsNoCase(c->m_strProperty, u"All Properties")) {
            std::vector<trelString> cols = {u"docname", u"rev", u"number", u"descr", u"owner", u"status", u"config"};
            for (const trelString& name : customNames)
                cols.push_back(MakeColumnName(name));
            clause = u"(";
            for (size_t k = 0; k < cols.size(); ++k) {
                const trelString join = k == 0 ? u"" : negated ? u"AND " : u"OR ";
                if (!like)
                    clause += join + (negated ? u"NOT " : u"") + trel_Format(u"CONTAINS(%s, '%s') ", cols[k], value);
                else
                    clause += join + trel_Format(negated ? u"%s NOT LIKE '%s' " : u"%s LIKE '%s' ", cols[k], value);
            }
            clause += u")";
        } else {
            trelString column;
            // The first display name matching case-insensitively picks the column, and "Display
            // Info" also maps to docname. Any other property goes through MakeColumnName.
            const std::pair<const char16_t*, const char16_t*> known[] = {
                {u"Document", u"docname"},  {u"Revision", u"rev"},        {u"Number", u"number"},
                {u"Description", u"descr"}, {u"Owner", u"owner"},         {u"Display Info", u"docname"},
                {u"Status", u"status"},     {u"Configuration", u"config"}};
            for (const auto& k : known)
                if (column.empty() && trel_EqualsNoCase(c->m_strProperty, k.first))
                    column = k.second;
            if (column.empty())
                column = MakeColumnName(c->m_strProperty);
            if (!like)
                clause = trel_Format(negated ? u"NOT CONTAINS(%s, '%s') " : u"CONTAINS(%s, '%s') ", column, value);
            else
                clause = trel_Format(negated ? u"%s NOT LIKE '%s' " : u"%s LIKE '%s' ", column, value);
        }
        // Criteria combine left to right. An AND that follows an OR wraps everything so far, so A
        // OR B AND C becomes (A OR B) AND C.
        if (i > 0) {
            if (c->m_bAndOr) {
                // Left to right, as the memory-tree search combines them.
                if (topLevelOr)
                    criteria = u"(" + criteria + u")";
                topLevelOr = false;
                criteria += u" AND ";
            } else {
                topLevelOr = true;
                criteria += u" OR ";
            }
        }
        criteria += clause;
    }
    // The criteria are wrapped in parentheses and then limited to the latest revisions when the
    // server setting SearchOnlyLatestRev is 1, otherwise to indexed rows. The ordering groups rows
    // by docname, newest first, which the report loop depends on.
    trelString text = trel_Format(u"SELECT rank, %s FROM Scope() WHERE (", columns) + criteria;
    text += trel_GetServerRegDWORD(u"SearchOnlyLatestRev", 0) == 1 ? u") AND CONTAINS(islrev, 'S_1')"
                                                                   : u") AND CONTAINS(indexed, 'S_1')";
    text += u" ORDER BY docname, modifd DESC, islrev DESC, RANK DESC";
    return text;
}

bool trelMSSearchIndexer::SetUp(trelRequestAdvFind& request, trelStringView fixedColumns, Connection& c,
                                trelString& query)
{
    // The property list is refreshed first, so the custom names copied below are current.
    RefreshPropertyList();
    c.columns = trelString(fixedColumns);
    if (c.connection.Open(u"PROVIDER=MSIDXS;DATA SOURCE=Trelwise") != S_OK)
        return false;
    // Fails at the first SET statement that does not run, leaving the caller to return an empty
    // answer.
    for (const trelString& statement : FixedSetStatements())
        if (c.connection.Execute(statement) != S_OK)
            return false;
    std::vector<trelString> customNames;
    {
        trelPlainLock lock(m_lock);
        customNames = m_customNames;
    }
    // A column is appended only when its declaration succeeds, so the query never selects an
    // undeclared name.
    auto declare = [&](const trelString& property) {
        const trelString column = MakeColumnName(property);
        if (c.connection.Execute(MakeSetPropertyStatement(property, column)) == S_OK)
            c.columns += u", " + column;
    };
    for (const trelString& name : customNames)
        declare(name);
    // Properties named by criteria that are not known columns are declared too, so that
    // BuildQuery's MakeColumnName columns exist.
    for (size_t i = 0; i < request.GetCriteriaCount(); ++i) {
        const trelString& property = request.GetCriterion(i)->m_strProperty;
        bool known;
        {
            trelPlainLock lock(m_lock);
            known = m_knownColumns.Contains(property);
        }
        if (!known)
            declare(property);
    }
    query = BuildQuery(request, c.columns);
    return true;
}

std::unique_ptr<trelResponseGenerateAdvFindReport>
trelMSSearchIndexer::GenerateAdvFindReport(trelRequestGenerateAdvFindReport& request)
{
    trelGlobalSettings settings;
    trelObjectManager* om = trel_GetObjectManager();
    if (om)
        om->GetGlobalSettings(settings);
    // Both availability checks always run, so both messages can be logged before the fallback.
    const bool running = IsServiceRunning();
    if (!running)
        trel_LogMessage(TREL_LOG_ERRORA, u"trelMSSearchIndexer::GenerateAdvFindReport() -- Indexing Service is not "
                                         u"running. Using metadata search.");
    const bool ready = IsCatalogReady();
    if (!ready)
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelMSSearchIndexer::GenerateAdvFindReport() -- Trelwise catalog is indexing... Using "
                        u"metadata search.");
    // With no object manager, the setting off, the service stopped or the catalog not ready, the
    // memory tree answers instead.
    if (!om || settings.EnableMSSearch == 0 || !running || !ready)
        return trelMemTreeManager::GetInstance()->GenerateAdvFindReport(request);
    const trelString& user = request.m_strUserName;
    // A stop request ends this user's running search and returns an empty report.
    if (request.m_bStop) {
        om->StopRunningSearch(user);
        return std::make_unique<trelResponseGenerateAdvFindReport>();
    }
    // The search is marked as running before the query, so a later stop request from the same user
    // is seen by TakeSearchStop on each row.
    om->StartRunningSearch(user);
    Connection c;
    trelString query;
    auto response = std::make_unique<trelResponseGenerateAdvFindReport>();
    // A setup failure returns an empty report, not the memory-tree one.
    if (!SetUp(request, kReportColumns, c, query))
        return response;
    trelIndexRecordset rows;
    const auto start = std::chrono::steady_clock::now();
    if (rows.Open(query, c.connection) != S_OK) {
        const trelString text =
            trel_Format(u"trelMSSearchIndexer::GenerateAdvFindReport() -- Failed to run Indexing Service query (%s)",
                        rows.ErrorDescription());
        trel_LogMessage(TREL_LOG_ERRORA, u"%s", text);
        trel_OutputDebugString(text);
        return response;
    }
    const double openSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    trel_LogMessage(TREL_LOG_TIMING, u"Search: [%s]. Time: %.2f sec.", query, openSeconds);
    std::vector<trelString> customNames;
    {
        trelPlainLock lock(m_lock);
        customNames = m_customNames;
    }
    int count = 0;
    trelString previousDoc, previousRev;
    const auto walkStart = std::chrono::steady_clock::now();
    for (; !rows.IsEOF(); rows.MoveNext()) {
        if (om->TakeSearchStop(user))
            break;
        // A non-positive m_nMaxResults means no limit. Otherwise it caps the entries added, not
        // the rows read.
        if (request.m_nMaxResults > 0 && count >= request.m_nMaxResults)
            break;
        trelString docname, rev, config;
        rows.GetText(u"docname", docname);
        rows.GetText(u"rev", rev);
        rows.GetText(u"config", config);
        // Rows are ordered by docname, then newest first, so the first row of each document sets
        // its revision. Later rows of that document with another revision are skipped, while rows
        // with the same revision pass. For example, A rev2, A rev1, A rev2 keeps the first and
        // third rows.
        if (trel_EqualsNoCase(docname, previousDoc) && !trel_EqualsNoCase(rev, previousRev))
            continue;
        // An empty docname is skipped before previousDoc is updated, so it does not break the
        // grouping.
        if (docname.empty())
            continue;
        previousDoc = docname;
        previousRev = rev;
        const trelString name = StripPrefix(docname);
        const int access = om->GetDocAccessPermissions(name, StripPrefix(rev), user, false);
        // Only access codes 1, 2 and 4 let a row into the report. The row was already recorded as
        // previous, so its other revisions stay skipped.
        if (access != 1 && access != 2 && access != 4)
            continue;
        ++count;
        trelResponseGenerateFindReportEntry* entry = response->AddEntry();
        trelString text;
        entry->m_strName = name;
        entry->m_strRevision = FirstValue(StripPrefix(rev));
        rows.GetText(u"descr", text);
        entry->m_strDescription = FirstValue(StripPrefix(text));
        rows.GetText(u"number", text);
        entry->m_strNumber = FirstValue(StripPrefix(text));
        rows.GetText(u"owner", text);
        entry->m_strOwner = StripPrefix(text);
        rows.GetText(u"project", text);
        entry->m_strProject = StripPrefix(text);
        rows.GetText(u"status", text);
        entry->m_strStatus = StripPrefix(text);
        rows.GetText(u"configs", text);
        entry->m_strConfigs = StripPrefix(text);
        int32_t rank = 0;
        rows.GetInt(u"rank", rank);
        entry->m_nRank = rank;
        // Custom properties are read back by their column names. A column the recordset cannot
        // supply is skipped.
        for (const trelString& property : customNames) {
            if (rows.GetText(MakeColumnName(property), text) != S_OK)
                continue;
            if (trelPropertyEntry* p = entry->GetProperties().AddEntry())
                p->Set(property, FirstValue(StripPrefix(text)));
        }
        entry->m_nFileType = om->GetDocType(name);
        rows.GetText(u"islib", text);
        entry->m_nIsLibraryDoc = LeadingInt(StripPrefix(text));
        entry->m_strParentPath.clear();
    }
    const auto now = std::chrono::steady_clock::now();
    trel_LogMessage(TREL_LOG_TIMING, u"Building set: %.2f", std::chrono::duration<double>(now - walkStart).count());
    trel_LogMessage(TREL_LOG_TIMING, u"Entire Method: %.2f sec", std::chrono::duration<double>(now - start).count());
    return response;
}

// Unlike the report, this returns false on every unavailable case, including a failed settings
// read, so the caller can fall back. It applies no permission check and no result limit.
bool trelMSSearchIndexer::GetResultsSet(trelRequestAdvFind& request, trelStringSet& names)
{
    trelGlobalSettings settings;
    trelObjectManager* om = trel_GetObjectManager();
    if (!om || !om->GetGlobalSettings(settings) || settings.EnableMSSearch == 0)
        return false;
    if (!IsServiceRunning()) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelMSSearchIndexer::GetResultsSet() -- Indexing Service is not running. "
                                         u"Using metadata search.");
        return false;
    }
    if (!IsCatalogReady()) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelMSSearchIndexer::GetResultsSet() -- Trelwise catalog is indexing... "
                                         u"Using metadata search.");
        return false;
    }
    Connection c;
    trelString query;
    if (!SetUp(request, kResultColumns, c, query))
        return false;
    trelIndexRecordset rows;
    if (rows.Open(query, c.connection) != S_OK) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelMSSearchIndexer::GetResultsSet() -- Failed to run Indexing Service query (%s)",
                        rows.ErrorDescription());
        return false;
    }
    trelString previous;
    for (; !rows.IsEOF(); rows.MoveNext()) {
        trelString docname;
        rows.GetText(u"docname", docname);
        // Rows arrive grouped by docname, so skipping a case-insensitive repeat of the previous
        // name adds each document once.
        if (trel_EqualsNoCase(docname, previous))
            continue;
        previous = docname;
        names.Add(StripPrefix(docname), 0);
    }
    return true;
}
