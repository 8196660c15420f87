// A catalog's database: its schema, the values and words of its documents,
// and the pool of idle handles.
#include "ifilter/trelIndexServiceParts.h"

#include "ifilter/trelIndexQuery.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"

#include <iterator>

namespace trelIndexParts {

// Adds a backslash only when the location lacks one. For example, "C:\cat" gives
// "C:\cat\index.sqlite"; an empty location gives the bare file name.
trelString DatabasePath(trelStringView location)
{
    trelString path(location);
    if (!path.empty() && path.back() != u'\\')
        path += u'\\';
    return path + u"index.sqlite";
}

void BindText(sqlite3_stmt* st, int index, trelStringView text)
{
    // The length is in bytes, two per UTF-16 unit. SQLITE_TRANSIENT makes SQLite copy the text, so
    // the view need not outlive the bind.
    sqlite3_bind_text16(st, index, text.data(), static_cast<int>(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
}

trelString ColumnText(sqlite3_stmt* st, int index)
{
    // The text is fetched before its byte count so that the count describes the UTF-16 form just
    // produced; a NULL column gives an empty string.
    const void* p = sqlite3_column_text16(st, index);
    const int bytes = sqlite3_column_bytes16(st, index);
    return p ? trelString(static_cast<const char16_t*>(p), static_cast<size_t>(bytes) / sizeof(char16_t))
             : trelString();
}

std::string WordKey(trelStringView word)
{
    // The raw in-memory bytes of the UTF-16 units, two per unit, are stored as a blob and compared
    // bytewise.
    return std::string(reinterpret_cast<const char*>(word.data()), word.size() * sizeof(char16_t));
}

// The first key after every key that begins with this one; empty when no key
// is (all bytes 0xFF).
std::string KeyAfterPrefix(std::string key)
{
    // Trailing 0xFF bytes cannot be incremented, so they are dropped before the last byte is
    // raised. For example, 'a' 'b' 0xFF gives "ac".
    while (!key.empty() && static_cast<unsigned char>(key.back()) == 0xFF)
        key.pop_back();
    if (!key.empty())
        key.back() = static_cast<char>(static_cast<unsigned char>(key.back()) + 1);
    return key;
}

void BindWord(sqlite3_stmt* st, int index, const std::string& key)
{
    // A blob, not text, so SQLite orders and compares words bytewise rather than by a text
    // collation.
    sqlite3_bind_blob(st, index, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

void Database::Close()
{
    // Cached statements are finalized before the connection is closed, because sqlite3_close
    // refuses a connection with unfinalized statements.
    for (auto& s : m_statements)
        sqlite3_finalize(s.second);
    m_statements.clear();
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

bool Database::Open(trelStringView location, bool create, trelString& error)
{
    // Any earlier connection and its cached statements are released first, so reopening never
    // keeps two.
    Close();
    const std::string native = trelFileSystem::ToNative(DatabasePath(location));
    // Without create, a missing file is reported with its path rather than left to SQLite's open
    // error.
    if (!create && !trelFileSystem::IsFile(DatabasePath(location))) {
        error = u"The catalog has no index at " + DatabasePath(location);
        return false;
    }
    const int flags = create ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) : SQLITE_OPEN_READWRITE;
    // NOMUTEX leaves serialization to the caller: one handle is used by one thread at a time, as
    // the pool hands each out to a single owner.
    if (sqlite3_open_v2(native.c_str(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 may set a handle even when it fails, which is why its message is read
        // from it and Close releases it.
        error = u"Cannot open the catalog's index: " + trel_Utf8ToUtf16(m_db ? sqlite3_errmsg(m_db) : "");
        Close();
        return false;
    }
    // Waits up to 10 seconds for another connection's lock instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, 10000);
    return Prepare(error);
}

bool Database::Prepare(trelString& error)
{
    // An index of this version has its schema.
    if (Version() == kVersion)
        return true;
    // The schema is made, or brought to this version, by whoever opens
    // first (a query may meet an index that the worker has just created).
    if (!Exec("PRAGMA encoding='UTF-16le';"
              "PRAGMA journal_mode=WAL;"
              "CREATE TABLE IF NOT EXISTS docs(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE,"
              " size INTEGER NOT NULL, mtime INTEGER NOT NULL, pending INTEGER NOT NULL);"
              "CREATE INDEX IF NOT EXISTS docs_pending ON docs(pending);"
              "CREATE TABLE IF NOT EXISTS props(name TEXT NOT NULL, doc INTEGER NOT NULL, value TEXT NOT NULL,"
              " PRIMARY KEY(name, doc)) WITHOUT ROWID;"
              // A document's values are read in one range of this index
              // (an older index of (doc, name) made every value a seek).
              "DROP INDEX IF EXISTS props_doc;"
              "CREATE INDEX IF NOT EXISTS props_doc_value ON props(doc, name, value);"
              "CREATE TABLE IF NOT EXISTS words(name TEXT NOT NULL, word BLOB NOT NULL, doc INTEGER NOT NULL,"
              " PRIMARY KEY(name, word, doc)) WITHOUT ROWID;") ||
        !Upgrade()) {
        // Close drops the handle on failure, so the Database is left unopened.
        error = u"Cannot prepare the catalog's index: " + trel_Utf8ToUtf16(sqlite3_errmsg(m_db));
        Close();
        return false;
    }
    return true;
}

bool Database::Upgrade()
{
    // The version is checked again after BEGIN IMMEDIATE takes the write lock, because another
    // connection may have finished the upgrade in the meantime.
    if (Version() >= kVersion)
        return true;
    if (!Exec("BEGIN IMMEDIATE"))
        return false;
    bool ok = true;
    const int version = Version();
    // Versions below 1 rebuild every word row from the stored values.
    if (version < 1) {
        ok = Exec("DELETE FROM words");
        sqlite3_stmt* rows = nullptr;
        ok = ok && sqlite3_prepare_v2(m_db, "SELECT doc, name, value FROM props", -1, &rows, nullptr) == SQLITE_OK;
        int rc = SQLITE_DONE;
        // Stops at the first failed insert; rc then remains SQLITE_ROW, so the check below fails
        // too.
        while (ok && (rc = sqlite3_step(rows)) == SQLITE_ROW)
            ok = AddWords(sqlite3_column_int64(rows, 0), ColumnText(rows, 1), ColumnText(rows, 2));
        ok = ok && rc == SQLITE_DONE;
        sqlite3_finalize(rows);
    }
    if (version < kVersion)
        ok = ok && Exec("PRAGMA user_version = 2");
    if (ok && Exec("COMMIT"))
        return true;
    // Any failure rolls back the whole transaction, so a half-rebuilt words table is never kept.
    Exec("ROLLBACK");
    return false;
}

int Database::Version()
{
    sqlite3_stmt* st = Statement("PRAGMA user_version");
    // Gives -1 when the statement cannot be prepared or does not return a row; the reset keeps the
    // cached statement from holding a read open.
    const int version = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    if (st)
        sqlite3_reset(st);
    return version;
}

bool Database::AddWords(int64_t doc, const trelString& name, const trelString& value)
{
    std::vector<trelString> words;
    trelIndexQuery::SplitWords(value, words);
    for (const trelString& word : words) {
        // Fetched per word because Statement resets the cached statement and clears its bindings.
        // OR IGNORE turns a repeated word of the same value into one row.
        sqlite3_stmt* st = Statement("INSERT OR IGNORE INTO words(name, word, doc) VALUES(?1, ?2, ?3)");
        if (!st)
            return false;
        BindText(st, 1, name);
        BindWord(st, 2, WordKey(word));
        sqlite3_bind_int64(st, 3, doc);
        if (sqlite3_step(st) != SQLITE_DONE)
            return false;
    }
    return true;
}

bool Database::RemoveValues(int64_t doc, bool row)
{
    // All values are read before any deletion, so the SELECT has finished before the same doc's
    // rows change.
    std::vector<std::pair<trelString, trelString>> values;
    sqlite3_stmt* st = Statement("SELECT name, value FROM props WHERE doc = ?1");
    if (!st)
        return false;
    sqlite3_bind_int64(st, 1, doc);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        values.emplace_back(ColumnText(st, 0), ColumnText(st, 1));
    if (rc != SQLITE_DONE)
        return false;
    std::vector<trelString> words;
    for (const auto& [name, value] : values) {
        words.clear();
        trelIndexQuery::SplitWords(value, words);
        for (const trelString& word : words) {
            // Repeated words of one value cause extra deletes that find no row; these still end in
            // SQLITE_DONE.
            sqlite3_stmt* del = Statement("DELETE FROM words WHERE name = ?1 AND word = ?2 AND doc = ?3");
            if (!del)
                return false;
            BindText(del, 1, name);
            BindWord(del, 2, WordKey(word));
            sqlite3_bind_int64(del, 3, doc);
            if (sqlite3_step(del) != SQLITE_DONE)
                return false;
        }
    }
    auto run = [&](const char* sql) {
        sqlite3_stmt* del = Statement(sql);
        if (!del)
            return false;
        sqlite3_bind_int64(del, 1, doc);
        return sqlite3_step(del) == SQLITE_DONE;
    };
    // Word rows go first, because they are found from the values being removed. The docs row is
    // deleted only when row is set.
    return run("DELETE FROM props WHERE doc = ?1") && (!row || run("DELETE FROM docs WHERE id = ?1"));
}

void Database::ResetStatements()
{
    // Resetting ends any read still open on a cached statement before the handle goes idle.
    for (auto& s : m_statements)
        sqlite3_reset(s.second);
}

// Returns the cached statement for sql, reset and with bindings cleared, or prepares and caches a
// new one. A failed prepare returns null and caches nothing.
sqlite3_stmt* Database::Statement(const char* sql)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK)
        return nullptr;
    m_statements.emplace(sql, st);
    return st;
}

DatabasePool& DatabasePool::Get()
{
    // The pool is never deleted.
    static DatabasePool* pool = new DatabasePool(); // lives until the process ends
    return *pool;
}

std::unique_ptr<Database> DatabasePool::Acquire(const trelString& location, trelString& error)
{
    // When the index file is gone, idle handles for that location are closed as well.
    if (!trelFileSystem::IsFile(DatabasePath(location))) {
        Drop(location);
        error = u"The catalog has no index at " + DatabasePath(location);
        return nullptr;
    }
    for (;;) {
        std::unique_ptr<Database> db;
        {
            trelPlainLock lock(m_mutex);
            // Takes the most recently released handle first; std::next(it).base() is the forward
            // iterator to that same element.
            for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
                if (it->first == location) {
                    db = std::move(it->second);
                    m_idle.erase(std::next(it).base());
                    break;
                }
            }
        }
        if (!db)
            break;
        int moved = 1;
        // moved starts at 1 so that a failed file-control call counts as moved. A handle whose
        // file moved, or whose Prepare fails, is dropped at the end of the iteration, and the next
        // idle one is tried.
        if (sqlite3_file_control(db->m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && !moved &&
            db->Prepare(error))
            return db;
    }
    // No usable idle handle was found, so a new one opens the existing file without create.
    auto db = std::make_unique<Database>();
    if (!db->Open(location, false, error))
        return nullptr;
    return db;
}

void DatabasePool::Release(const trelString& location, std::unique_ptr<Database> db)
{
    if (!db || !db->m_db)
        return;
    db->ResetStatements();
    // A handle left inside a transaction is not kept; it is closed when db goes out of scope.
    if (!sqlite3_get_autocommit(db->m_db))
        return; // a transaction left open: closed
    // evicted is declared before the lock, so the evicted handle closes after the mutex is
    // released.
    std::unique_ptr<Database> evicted;
    trelPlainLock lock(m_mutex);
    m_idle.emplace_back(location, std::move(db));
    // New handles go to the back, so the front is the oldest and the one evicted past kMaxIdle.
    if (m_idle.size() > kMaxIdle) {
        evicted = std::move(m_idle.front().second);
        m_idle.pop_front();
    }
}

void DatabasePool::Drop(const trelString& location)
{
    // As in Release, the removed handles close only after the lock is released, because closed
    // outlives it.
    std::vector<std::unique_ptr<Database>> closed;
    trelPlainLock lock(m_mutex);
    for (auto it = m_idle.begin(); it != m_idle.end();) {
        if (it->first == location) {
            closed.push_back(std::move(it->second));
            it = m_idle.erase(it);
        } else {
            ++it;
        }
    }
}

int64_t QueryCount(Database& db, const char* sql)
{
    sqlite3_stmt* st = db.Statement(sql);
    if (!st)
        return -1;
    // Gives -1 when the statement cannot be prepared or returns no row.
    const int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_reset(st); // no read left open on a kept handle
    return n;
}

} // namespace trelIndexParts
