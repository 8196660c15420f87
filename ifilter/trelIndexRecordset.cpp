// The index service's queries: a connection to a catalog and the record set
// of a SELECT over it.
#include "ifilter/trelIndexService.h"

#include "ifilter/trelIndexQuery.h"
#include "ifilter/trelIndexServiceParts.h"
#include "platform/trelCaseFold.h"
#include "platform/trelTextConvert.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

using namespace trelIndexParts;

// ---- connection ----------------------------------------------------------------

struct trelIndexConnection::Impl {
    // The catalog's database, acquired in Open from the location the catalog has registered. The
    // aliases hold what Execute's SET PROPERTYNAME statements declared, and they go away with the
    // Impl on Close.
    PooledDatabase db;
    std::unordered_map<trelString, trelString> aliases; // folded alias -> folded property name
};

trelIndexConnection::trelIndexConnection() = default;
trelIndexConnection::~trelIndexConnection() = default;

// Close runs first, so a failing Open leaves the connection closed rather than still on an earlier
// catalog. The string is split on ';' into key=value parts. Keys are folded but not trimmed, so
// "Provider=MSIDXS;Data Source=Docs" gives provider "MSIDXS" and source "Docs". A later duplicate
// key replaces an earlier one, and parts without '=' or with other keys are ignored.
HRESULT trelIndexConnection::Open(trelStringView connectionString)
{
    Close();
    m_error.clear();
    // A nonzero HRESULT from Check ends the call with that same code, before any other work.
    if (HRESULT hr = Check(trelIndexCall::ConnectionOpen)) {
        m_error = u"The provider refused the connection.";
        return hr;
    }
    trelString provider, source;
    size_t start = 0;
    // The <= bound makes the loop read the last part too, even an empty one after a trailing ';'.
    // Setting start = end + 1 then goes past the size and ends the loop.
    while (start <= connectionString.size()) {
        size_t end = connectionString.find(u';', start);
        if (end == trelStringView::npos)
            end = connectionString.size();
        trelStringView part = connectionString.substr(start, end - start);
        const size_t eq = part.find(u'=');
        if (eq != trelStringView::npos) {
            const trelString key = trel_FoldCase(part.substr(0, eq));
            if (key == u"provider")
                provider = trelString(part.substr(eq + 1));
            else if (key == u"data source")
                source = trelString(part.substr(eq + 1));
        }
        start = end + 1;
    }
    // The provider must be MSIDXS, compared without regard to case, and the catalog must exist;
    // both failures report the source name.
    if (!trel_EqualsNoCase(provider, u"MSIDXS") || !CatalogExists(source)) {
        m_error = u"No such catalog: " + source;
        return E_FAIL;
    }
    if (!ServiceRunning()) {
        m_error = u"The indexing service is not running.";
        return E_FAIL;
    }
    TouchWorker();
    trelString location;
    // The catalog's location is read from its registry key, and the database is opened from that
    // location.
    if (!GetText(HKEY_LOCAL_MACHINE, CatalogKey(source), u"Location", location)) {
        m_error = u"The catalog has no location.";
        return E_FAIL;
    }
    // The Impl is built on the side and moved into m_impl only once the database is acquired, so a
    // failed Acquire leaves m_impl null and its message in m_error.
    auto impl = std::make_unique<Impl>();
    if (!impl->db.Acquire(location, m_error))
        return E_FAIL;
    m_impl = std::move(impl);
    return S_OK;
}

// Only SET PROPERTYNAME for the kUserProps property set is accepted. It maps the folded alias to
// the folded property name, and a repeated alias replaces its earlier mapping. These declarations
// belong to the open connection and are lost when it is closed or reopened.
HRESULT trelIndexConnection::Execute(trelStringView statement)
{
    m_error.clear();
    if (HRESULT hr = Check(trelIndexCall::Execute)) {
        m_error = u"The statement failed.";
        return hr;
    }
    if (!m_impl) {
        m_error = u"The connection is closed.";
        return E_FAIL;
    }
    trelIndexStatement st;
    if (!trelIndexQuery::Parse(statement, st, m_error))
        return E_FAIL;
    if (st.kind != trelIndexStatement::Kind::SetPropertyName) {
        m_error = u"Only SET PROPERTYNAME can be executed.";
        return E_FAIL;
    }
    if (!trel_EqualsNoCase(st.propertySet, kUserProps)) {
        m_error = u"Unknown property set: " + st.propertySet;
        return E_FAIL;
    }
    m_impl->aliases[trel_FoldCase(st.alias)] = trel_FoldCase(st.propertyName);
    return S_OK;
}

void trelIndexConnection::Close()
{
    m_impl.reset();
}

trelIndexRecordset::trelIndexRecordset() = default;
trelIndexRecordset::~trelIndexRecordset() = default;

// ---- record set ----------------------------------------------------------------

namespace {

// Gathers the folded column of every CONTAINS and LIKE leaf, left subtree before right, and keeps
// duplicates. QueryRun uses the list both to check declarations and to know which columns Filter
// must load.
void CollectColumns(const trelIndexCondition& n, std::vector<trelString>& out)
{
    if (n.left)
        CollectColumns(*n.left, out);
    if (n.right)
        CollectColumns(*n.right, out);
    if (n.kind == trelIndexCondition::Kind::Contains || n.kind == trelIndexCondition::Kind::Like)
        out.push_back(trel_FoldCase(n.column));
}

// The value of a property per document position.
using Column = std::vector<trelString>;

// doc is a position in the column vectors, not a document id. at() needs every condition column to
// be present in columns, and Filter loads them all before it evaluates. And and Or short-circuit;
// comparing a LIKE result with negated inverts it for NOT LIKE.
bool Evaluate(const trelIndexCondition& n, size_t doc, const std::unordered_map<trelString, Column>& columns)
{
    using K = trelIndexCondition::Kind;
    switch (n.kind) {
    case K::And:
        return Evaluate(*n.left, doc, columns) && Evaluate(*n.right, doc, columns);
    case K::Or:
        return Evaluate(*n.left, doc, columns) || Evaluate(*n.right, doc, columns);
    case K::Not:
        return !Evaluate(*n.left, doc, columns);
    case K::Contains: {
        const Column& c = columns.at(trel_FoldCase(n.column));
        return trelIndexQuery::ContainsWords(c[doc], n.words, n.prefix);
    }
    case K::Like: {
        const Column& c = columns.at(trel_FoldCase(n.column));
        return trelIndexQuery::Like(c[doc], n.pattern) != n.negated;
    }
    }
    return false;
}

// Documents that may satisfy a condition, found through the word table: a
// sorted list of ids, or every document when the condition cannot narrow
// them down (NOT, NOT LIKE, a LIKE without a word prefix) or when they would
// be more than the limit. The full condition is evaluated on them after.
struct Candidates {
    // all being true means no narrowing, so a default-constructed Candidates stands for every
    // document. When all is false, ids are sorted and free of duplicates, which set_union and
    // set_intersection rely on.
    bool all = true;
    std::vector<int64_t> ids;
};

class CandidateFinder {
public:
    CandidateFinder(Database& db, const std::unordered_map<trelString, trelString>& aliases)
        : m_db(db), m_aliases(aliases)
    {
    }

    // Each lookup is bounded by limit, and a branch that goes past it answers every document
    // instead. The full condition is evaluated on the candidates afterwards, so answering all
    // costs only time.
    Candidates Find(const trelIndexCondition& n, size_t limit)
    {
        using K = trelIndexCondition::Kind;
        switch (n.kind) {
        case K::And: {
            Candidates left = Find(*n.left, limit);
            // Once the left side is narrowed, the right side need not read more ids than the left
            // holds: if it would, it answers all and the intersection keeps the left's list. For
            // example, left has 10 ids and the right word is in 500 documents; the right stops at
            // its 11th id, and the result is the left's 10.
            Candidates right = Find(*n.right, left.all ? limit : left.ids.size());
            return Intersect(std::move(left), std::move(right));
        }
        case K::Or: {
            Candidates left = Find(*n.left, limit);
            // One unbounded side makes the union unbounded, so the right side is not read at all
            // when the left is all.
            if (left.all)
                return left;
            Candidates right = Find(*n.right, limit);
            if (right.all)
                return right;
            Candidates both;
            both.all = false;
            std::set_union(left.ids.begin(), left.ids.end(), right.ids.begin(), right.ids.end(),
                           std::back_inserter(both.ids));
            return both;
        }
        case K::Not:
            return Candidates();
        case K::Contains: {
            // A column without an alias can only be rank, since Parse allows nothing else; the
            // word table has no rank, so it narrows nothing.
            auto alias = m_aliases.find(trel_FoldCase(n.column));
            if (alias == m_aliases.end())
                return Candidates(); // rank
            std::vector<std::pair<trelString, bool>> words;
            // Only the last word carries the prefix flag. The words are looked up one by one and
            // their order is ignored here; Evaluate checks that they stand next to each other, in
            // order, on the candidates.
            for (size_t i = 0; i < n.words.size(); ++i)
                words.emplace_back(n.words[i], n.prefix && i + 1 == n.words.size());
            return Words(alias->second, words, limit);
        }
        case K::Like: {
            auto alias = m_aliases.find(trel_FoldCase(n.column));
            if (n.negated || alias == m_aliases.end())
                return Candidates();
            std::vector<std::pair<trelString, bool>> words;
            // Each word prefix of the pattern becomes a prefix lookup. A pattern with none gives
            // an empty list, and for that Words answers every document.
            for (trelString& prefix : trelIndexQuery::LikeWordPrefixes(n.pattern))
                words.emplace_back(std::move(prefix), true);
            return Words(alias->second, words, limit);
        }
        }
        return Candidates();
    }

    // Set by Word when a statement cannot be prepared or a step fails. Narrow checks it after
    // Find, because a failed lookup also answers every document.
    bool failed = false;

private:
    // The bound for the next lookup: the limit, or fewer when fewer ids have been found so far,
    // since reading more than those cannot shrink an intersection.
    static size_t Limit(const Candidates& c, size_t limit) { return c.all ? limit : std::min(limit, c.ids.size()); }

    // The documents holding every one of the words (each a whole word or a
    // prefix). Each word is first tried with a small limit: a rare one
    // answers at once and the common ones are then left out (the condition
    // is evaluated on the candidates anyway); only when every word is common
    // are they read up to the limit.
    Candidates Words(const trelString& property, const std::vector<std::pair<trelString, bool>>& words, size_t limit)
    {
        // Example with limit 1000, where word a is in 50 documents and word b in 5000. a is probed
        // with bound 256 and gives its 50 ids. b is then probed with bound 50, goes past it and is
        // set aside as common, so it is never read in full. When every word is common, each one is
        // read again up to the limit; if the limit is not above kProbe, the probes already used it
        // and that second read is skipped.
        constexpr size_t kProbe = 256;
        Candidates found;
        std::vector<const std::pair<trelString, bool>*> common;
        for (const auto& w : words) {
            Candidates one = Word(property, w.first, w.second, std::min(kProbe, Limit(found, limit)));
            if (one.all)
                common.push_back(&w);
            else
                found = Intersect(std::move(found), std::move(one));
        }
        if (found.all && kProbe < limit)
            for (const auto* w : common)
                found = Intersect(std::move(found), Word(property, w->first, w->second, Limit(found, limit)));
        return found;
    }

    // An all side leaves the other side unchanged in an intersection, so that side is returned as
    // it is.
    static Candidates Intersect(Candidates a, Candidates b)
    {
        if (a.all)
            return b;
        if (b.all)
            return a;
        Candidates both;
        both.all = false;
        std::set_intersection(a.ids.begin(), a.ids.end(), b.ids.begin(), b.ids.end(), std::back_inserter(both.ids));
        return both;
    }

    // The documents holding the word (or a word that begins with it); every
    // document when they are more than the limit.
    Candidates Word(const trelString& property, const trelString& word, bool prefix, size_t limit)
    {
        // An exact word must equal its key. A prefix reads the range of keys from key up to the
        // key from KeyAfterPrefix; when that key is empty, the range has no upper end.
        const std::string key = WordKey(word);
        const std::string after = prefix ? KeyAfterPrefix(key) : std::string();
        sqlite3_stmt* st = !prefix ? m_db.Statement("SELECT doc FROM words WHERE name = ?1 AND word = ?2")
                           : after.empty()
                               ? m_db.Statement("SELECT doc FROM words WHERE name = ?1 AND word >= ?2")
                               : m_db.Statement("SELECT doc FROM words WHERE name = ?1 AND word >= ?2 AND word < ?3");
        Candidates found;
        if (!st) {
            failed = true;
            return found;
        }
        BindText(st, 1, property);
        BindWord(st, 2, key);
        if (!after.empty())
            BindWord(st, 3, after);
        // found.all is cleared only after the statement exists, so a missing statement answers
        // every document and sets failed.
        found.all = false;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            found.ids.push_back(sqlite3_column_int64(st, 0));
            // The count is of rows before duplicates are removed, and going past the bound drops
            // the list and answers every document. The statement is reset on every way out, so it
            // can be stepped again by the next lookup.
            if (found.ids.size() > limit) {
                sqlite3_reset(st);
                return Candidates();
            }
        }
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) {
            failed = true;
            return Candidates();
        }
        // Rows can repeat a document and come in any order, so the ids are sorted and deduplicated
        // for the set operations.
        std::sort(found.ids.begin(), found.ids.end());
        found.ids.erase(std::unique(found.ids.begin(), found.ids.end()), found.ids.end());
        return found;
    }

    Database& m_db;
    const std::unordered_map<trelString, trelString>& m_aliases;
};

const trelString& RankText()
{
    // Every row's rank is this constant, so ordering by rank leaves the stable order unchanged.
    static const trelString text = u"1000";
    return text;
}

// One SELECT over a catalog's index, in four steps: Parse (the statement,
// every column declared), Narrow (the documents it may hold), Filter (its
// condition on their values: the matches) and Order (the other columns of
// the matches, their order and the rows). A step that fails leaves its
// description in the error and ends the run.
class QueryRun {
public:
    // Holds references to the connection's database and aliases and to the record set's error
    // text, so it must not outlive the Open call that creates it. Parse, Narrow, Filter and Order
    // must run in that order.
    QueryRun(Database& db, const std::unordered_map<trelString, trelString>& aliases, trelString& error)
        : m_db(db), m_aliases(aliases), m_error(error)
    {
    }

    // Collects the WHERE columns first, so m_whereColumns is ready for Filter. It then checks that
    // every column named anywhere, once folded, is rank or a declared alias; the error message
    // names the folded column.
    bool Parse(trelStringView query)
    {
        if (!trelIndexQuery::Parse(query, m_st, m_error))
            return false;
        if (m_st.kind != trelIndexStatement::Kind::Select) {
            m_error = u"A query is a SELECT statement.";
            return false;
        }
        // Every column must be declared (rank always is).
        if (m_st.where)
            CollectColumns(*m_st.where, m_whereColumns);
        std::vector<trelString> all = m_whereColumns;
        for (const trelString& col : m_st.columns)
            all.push_back(trel_FoldCase(col));
        for (const trelIndexOrder& o : m_st.orderBy)
            all.push_back(trel_FoldCase(o.column));
        for (const trelString& col : all) {
            if (col != u"rank" && !m_aliases.count(col)) {
                m_error = u"Column " + col + u" is not defined.";
                return false;
            }
        }
        return true;
    }

    // The candidates, when the word table narrows them down to fewer than
    // reading whole columns would cost; then the filtered documents of them.
    bool Narrow()
    {
        // Without a WHERE clause, candidates stays all and every indexed document is read.
        Candidates candidates;
        if (m_st.where) {
            sqlite3_stmt* s = m_db.Statement("SELECT max(id) FROM docs");
            if (!s || sqlite3_step(s) != SQLITE_ROW)
                return ReadFailed();
            // The limit grows with the highest document id: max(id) = 3200 gives 3200/16 + 64 =
            // 264 candidates at most. An empty table gives a NULL maximum, which is read as 0, so
            // the limit is 64; a negative id is clamped to 0.
            const size_t limit = static_cast<size_t>(std::max<int64_t>(sqlite3_column_int64(s, 0), 0)) / 16 + 64;
            sqlite3_reset(s);
            CandidateFinder finder(m_db, m_aliases);
            candidates = finder.Find(*m_st.where, limit);
            if (finder.failed)
                return ReadFailed();
        }
        m_narrowed = !candidates.all;
        // Candidates whose row is missing or still pending are dropped. m_ids keeps the rest in
        // ascending id order, and m_position maps each id back to its position.
        if (m_narrowed) {
            sqlite3_stmt* s = m_db.Statement("SELECT pending FROM docs WHERE id = ?1");
            if (!s)
                return ReadFailed();
            for (int64_t id : candidates.ids) {
                sqlite3_reset(s);
                sqlite3_bind_int64(s, 1, id);
                const int rc = sqlite3_step(s);
                if (rc == SQLITE_ROW && sqlite3_column_int64(s, 0) == 0) {
                    m_position.emplace(id, m_ids.size());
                    m_ids.push_back(id);
                } else if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
                    return ReadFailed();
                }
            }
            sqlite3_reset(s);
        } else if (sqlite3_stmt* s = m_db.Statement("SELECT id FROM docs WHERE pending = 0 ORDER BY id")) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                m_position.emplace(sqlite3_column_int64(s, 0), m_ids.size());
                m_ids.push_back(sqlite3_column_int64(s, 0));
            }
        } else {
            return ReadFailed();
        }
        return true;
    }

    // The columns the condition needs, for every document (read whole, or
    // value by value for the candidates), and the documents that meet it.
    bool Filter()
    {
        // m_wanted lists the SELECT columns first and the ORDER BY columns after them, so its
        // first columns.size() entries are the result's columns in Order.
        for (const trelString& col : m_st.columns)
            m_wanted.push_back(trel_FoldCase(col));
        for (const trelIndexOrder& o : m_st.orderBy)
            m_wanted.push_back(trel_FoldCase(o.column));
        // With candidates, every named column is filled here position by position rather than read
        // whole. byProperty groups aliases that share a property so one row fills them all, and
        // Load fills rank with its constant.
        if (m_narrowed) {
            // Every column the query names, for every candidate: one pass over
            // each candidate's values.
            std::unordered_map<trelString, std::vector<trelString>> byProperty; // property -> aliases
            for (const std::vector<trelString>* list : {&m_whereColumns, &m_wanted}) {
                for (const trelString& alias : *list) {
                    if (alias == u"rank") {
                        Load(alias);
                    } else if (!m_columns.count(alias)) {
                        m_columns[alias].assign(m_ids.size(), trelString());
                        byProperty[m_aliases.at(alias)].push_back(alias);
                    }
                }
            }
            sqlite3_stmt* s = m_db.Statement("SELECT name, value FROM props WHERE doc = ?1");
            if (!s)
                return ReadFailed();
            for (size_t i = 0; i < m_ids.size(); ++i) {
                sqlite3_reset(s);
                sqlite3_bind_int64(s, 1, m_ids[i]);
                int rc;
                while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                    const void* name = sqlite3_column_text16(s, 0);
                    const size_t length = static_cast<size_t>(sqlite3_column_bytes16(s, 0)) / sizeof(char16_t);
                    // A NULL name comes back as a null pointer and is taken as an empty name of
                    // length 0.
                    auto it = byProperty.find(trelString(static_cast<const char16_t*>(name), name ? length : 0));
                    // When a document has several rows for one property, the last one read wins.
                    if (it != byProperty.end())
                        for (const trelString& alias : it->second)
                            m_columns[alias][i] = ColumnText(s, 1);
                }
                if (rc != SQLITE_DONE)
                    return ReadFailed();
            }
            sqlite3_reset(s);
        }
        // When not narrowed, the condition's columns are read whole here; when narrowed, they are
        // already present and Load returns at once. Either way, Evaluate finds each of them.
        for (const trelString& col : m_whereColumns)
            Load(col);
        // Without WHERE every document matches. m_matches holds positions in m_ids, in id order.
        for (size_t i = 0; i < m_ids.size(); ++i)
            if (!m_st.where || Evaluate(*m_st.where, i, m_columns))
                m_matches.push_back(i);
        return true;
    }

    // The other columns of the matching documents, their order (caseless
    // text, stable) and the rows.
    void Order(std::vector<trelString>& columns, std::vector<std::vector<trelString>>& rows)
    {
        // A wanted column can still be missing only when the run was not narrowed, because the
        // narrowed Filter filled them all.
        bool needSparse = false;
        for (const trelString& col : m_wanted)
            if (col != u"rank" && !m_columns.count(col))
                needSparse = true;
        // Whole columns are read when more than a quarter of the documents match; otherwise only
        // the matches' properties are read. With 1000 documents, 300 matches (1200 > 1000) read
        // whole columns, while 200 matches (800) read document by document.
        if (needSparse && !m_narrowed && m_matches.size() * 4 > m_ids.size()) {
            for (const trelString& col : m_wanted)
                Load(col);
        } else if (needSparse) {
            // A few documents: their properties one by one.
            std::unordered_map<trelString, std::vector<trelString>> byProperty; // property -> aliases
            for (const trelString& col : m_wanted)
                if (col != u"rank" && !m_columns.count(col))
                    byProperty[m_aliases.at(col)].push_back(col);
            sqlite3_stmt* s = m_db.Statement("SELECT name, value FROM props WHERE doc = ?1");
            for (size_t m : m_matches) {
                if (!s)
                    break;
                sqlite3_reset(s);
                sqlite3_bind_int64(s, 1, m_ids[m]);
                while (sqlite3_step(s) == SQLITE_ROW) {
                    auto it = byProperty.find(ColumnText(s, 0));
                    if (it != byProperty.end())
                        for (const trelString& alias : it->second)
                            m_sparse[alias][m] = ColumnText(s, 1);
                }
            }
        }
        if (!m_st.orderBy.empty()) {
            // Keys are indexed by position and built only for matches. Each key is the folded
            // value, so the comparison ignores case and compares code unit by code unit.
            std::vector<std::vector<trelString>> keys(m_ids.size());
            for (size_t m : m_matches)
                for (const trelIndexOrder& o : m_st.orderBy)
                    keys[m].push_back(trel_FoldCase(Value(trel_FoldCase(o.column), m)));
            // stable_sort keeps id order among equal keys, and descending reverses the comparison
            // for that key only.
            std::stable_sort(m_matches.begin(), m_matches.end(), [&](size_t a, size_t b) {
                for (size_t k = 0; k < m_st.orderBy.size(); ++k) {
                    const int cmp = keys[a][k].compare(keys[b][k]);
                    if (cmp != 0)
                        return m_st.orderBy[k].descending ? cmp > 0 : cmp < 0;
                }
                return false;
            });
        }
        // The result's column names are the folded SELECT columns, which GetText matches without
        // regard to case.
        columns = std::vector<trelString>(m_wanted.begin(),
                                          m_wanted.begin() + static_cast<std::ptrdiff_t>(m_st.columns.size()));
        rows.reserve(m_matches.size());
        for (size_t m : m_matches) {
            std::vector<trelString> row;
            for (const trelString& col : columns)
                row.push_back(Value(col, m));
            rows.push_back(std::move(row));
        }
    }

private:
    // Takes the database's last message and returns false, so a step can end with return
    // ReadFailed().
    bool ReadFailed()
    {
        m_error = u"Cannot read the catalog: " + trel_Utf8ToUtf16(sqlite3_errmsg(m_db.m_db));
        return false;
    }

    // A whole column, for every document (rank's is the constant rank).
    void Load(const trelString& alias)
    {
        if (m_columns.count(alias))
            return;
        Column& col = m_columns[alias];
        col.assign(m_ids.size(), alias == u"rank" ? RankText() : trelString());
        if (alias == u"rank")
            return;
        sqlite3_stmt* s = m_db.Statement("SELECT doc, value FROM props WHERE name = ?1");
        if (!s)
            return;
        BindText(s, 1, m_aliases.at(alias));
        while (sqlite3_step(s) == SQLITE_ROW) {
            auto it = m_position.find(sqlite3_column_int64(s, 0));
            if (it != m_position.end())
                col[it->second] = ColumnText(s, 1);
        }
    }

    // Looks first in whole columns, then in the values Order read per document; a value found in
    // neither is empty.
    trelString Value(const trelString& col, size_t doc) const
    {
        if (col == u"rank")
            return RankText();
        auto it = m_columns.find(col);
        if (it != m_columns.end())
            return it->second[doc];
        auto sp = m_sparse.find(col);
        if (sp == m_sparse.end())
            return trelString();
        auto v = sp->second.find(doc);
        return v == sp->second.end() ? trelString() : v->second;
    }

    Database& m_db;
    const std::unordered_map<trelString, trelString>& m_aliases;
    trelString& m_error;
    trelIndexStatement m_st;
    std::vector<trelString> m_whereColumns;
    std::vector<trelString> m_wanted; // the columns of the rows and of the order
    bool m_narrowed = false;
    // The filtered documents (of the candidates) and their positions.
    std::vector<int64_t> m_ids;
    // Document id to its position in m_ids, used to place values that are read by property.
    std::unordered_map<int64_t, size_t> m_position;
    // Folded alias to its values, by position.
    std::unordered_map<trelString, Column> m_columns;
    // Positions of the documents that meet the condition, sorted by Order when there is an ORDER
    // BY.
    std::vector<size_t> m_matches;
    // Folded alias to values read per matching document, keyed by position.
    std::unordered_map<trelString, std::unordered_map<size_t, trelString>> m_sparse;
};

} // namespace

// The previous result is cleared first, so a failure leaves an empty record set at EOF along with
// its message. The query steps stop at the first failure; Order cannot fail, so reaching it means
// success.
HRESULT trelIndexRecordset::Open(trelStringView query, trelIndexConnection& connection)
{
    m_columns.clear();
    m_rows.clear();
    m_current = 0;
    m_error.clear();
    if (HRESULT hr = Check(trelIndexCall::RecordsetOpen)) {
        m_error = u"The provider refused the query.";
        return hr;
    }
    if (!connection.m_impl) {
        m_error = u"The connection is closed.";
        return E_FAIL;
    }
    trelIndexConnection::Impl& c = *connection.m_impl;
    QueryRun run(*c.db, c.aliases, m_error);
    if (!run.Parse(query) || !run.Narrow() || !run.Filter())
        return E_FAIL;
    run.Order(m_columns, m_rows);
    return S_OK;
}

bool trelIndexRecordset::IsEOF() const
{
    return m_current >= m_rows.size();
}

// At EOF it fails without moving; a successful move may land on EOF.
HRESULT trelIndexRecordset::MoveNext()
{
    if (IsEOF())
        return E_FAIL;
    ++m_current;
    return S_OK;
}

// Column names are matched without regard to case, and the first match wins. An unknown column
// gives E_INVALIDARG and EOF gives E_FAIL; the value is cleared first in every case.
HRESULT trelIndexRecordset::GetText(trelStringView column, trelString& value) const
{
    value.clear();
    if (IsEOF())
        return E_FAIL;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (trel_EqualsNoCase(m_columns[i], column)) {
            value = m_rows[m_current][i];
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

// Accepts only decimal digits, so a sign or a blank fails, and an empty value gives 0. The bound
// is checked after each digit, so v always fits in int64: "2147483647" passes and "2147483648"
// fails.
HRESULT trelIndexRecordset::GetInt(trelStringView column, int32_t& value) const
{
    value = 0;
    trelString text;
    if (HRESULT hr = GetText(column, text))
        return hr;
    int64_t v = 0;
    for (char16_t ch : text) {
        if (ch < u'0' || ch > u'9')
            return E_FAIL;
        v = v * 10 + (ch - u'0');
        if (v > INT32_MAX)
            return E_FAIL;
    }
    value = static_cast<int32_t>(v);
    return S_OK;
}
