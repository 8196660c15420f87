#pragma once
// The index service's own pieces, shared by its files and by nothing else
// (trelIndexService.h is the contract): the fault hook's check, the registry
// keys of the service and its catalogs, and a catalog's database with the
// pool of its idle handles.
//
// The service's files: trelIndexService.cpp (the fault hook and the
// registry), trelIndexCatalogDatabase.cpp (the database and its pool),
// trelIndexServiceWorker.cpp (the worker's scan and filtering passes and the
// filter library), trelIndexServiceAdmin.cpp (the administration objects) and
// trelIndexRecordset.cpp (the connection and a query's record set).
//
// Thread-safety: a Database serves one thread at a time; the pool, the
// registry functions and the fault hook are safe from any thread.
#include "ifilter/trelIndexService.h"
#include "platform/trelPlainMutex.h"
#include "platform/trelRegistry.h"
#include "platform/trelString.h"

#include <sqlite3.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace trelIndexParts {

// ---- fault hook ---------------------------------------------------------------

// The code the hook makes this call fail with; S_OK when it has none for it.
HRESULT Check(trelIndexCall call);

// ---- registry -----------------------------------------------------------------

// The property set of the documents' own properties.
inline constexpr const char16_t* kUserProps = u"d5cdd505-2e9c-101b-9397-08002b2cf9ae";

// A string value (REG_SZ or REG_EXPAND_SZ, without its ending zeros).
bool GetText(HKEY root, trelStringView key, trelStringView name, trelString& text);
bool SetText(HKEY root, trelStringView key, trelStringView name, trelStringView text);
// Whether the service runs: unless its "Stopped" value is a non-zero dword.
bool ServiceRunning();
bool SetServiceRunning(bool running);
// A catalog name names one key below Catalogs.
bool IsCatalogName(trelStringView name);
trelString CatalogKey(trelStringView name);
bool CatalogExists(trelStringView name);
std::vector<trelString> CatalogNames();
// The included scopes of a catalog, in their order.
std::vector<trelString> IncludedScopes(trelStringView name);
HRESULT DeleteKeyTree(HKEY root, const trelString& key);

// ---- the catalog's database -------------------------------------------------------

// "<location>\index.sqlite".
trelString DatabasePath(trelStringView location);
void BindText(sqlite3_stmt* st, int index, trelStringView text);
trelString ColumnText(sqlite3_stmt* st, int index);
// The word table holds every word of every value (folded, as CONTAINS
// splits them) with its document, so that a query finds its candidates
// without reading every value. A word is kept as the bytes of its code
// units: the words that begin with a text then form one range of keys.
std::string WordKey(trelStringView word);
// The first key after every key that begins with this one; empty when no key
// is (all bytes 0xFF).
std::string KeyAfterPrefix(std::string key);
void BindWord(sqlite3_stmt* st, int index, const std::string& key);

// One handle of a catalog's index, with its prepared statements.
class Database {
public:
    // The schema's version (user_version): 1 has the word table, 2 the
    // index of a document's values.
    static constexpr int kVersion = 2;

    ~Database() { Close(); }
    void Close();
    // Opens (and with create, makes) the catalog's database.
    bool Open(trelStringView location, bool create, trelString& error);
    // Brings the schema to this version when it is not (for a new handle, or
    // a kept one whose index another handle has changed).
    bool Prepare(trelString& error);
    // Brings an index made by an older version to this one: before 1 it had
    // no words (they are made once from its values); before 2 its values
    // were indexed by (doc, name) only (the schema statements replace it).
    bool Upgrade();
    int Version();
    // The words of one value of a document.
    bool AddWords(int64_t doc, const trelString& name, const trelString& value);
    // Removes a document's values and their words (and with the document
    // row too).
    bool RemoveValues(int64_t doc, bool row);
    bool Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    // Every kept statement reset: the handle holds no read.
    void ResetStatements();

    // A prepared statement, reset and unbound, kept for the connection's life.
    sqlite3_stmt* Statement(const char* sql);

    sqlite3* m_db = nullptr;

private:
    std::map<std::string, sqlite3_stmt*> m_statements;
};

// Idle handles of the catalogs' indexes, kept for the next query or count:
// a new handle costs an open, the reading of the schema and the preparing of
// its statements. A handle serves one user at a time and goes back without
// a read or a transaction open; a handle whose file was removed or replaced
// is closed instead of served.
class DatabasePool {
public:
    static DatabasePool& Get();

    // A handle of the location's existing index; null, with a description,
    // when there is none or it cannot be opened.
    std::unique_ptr<Database> Acquire(const trelString& location, trelString& error);

    void Release(const trelString& location, std::unique_ptr<Database> db);

    // Closes the location's idle handles (before its index is removed).
    void Drop(const trelString& location);

private:
    static constexpr size_t kMaxIdle = 8;
    trelPlainMutex m_mutex;
    std::deque<std::pair<trelString, std::unique_ptr<Database>>> m_idle TREL_GUARDED_BY(m_mutex); // oldest first
};

// A handle from the pool for one use, given back at the end.
class PooledDatabase {
public:
    PooledDatabase() = default;
    PooledDatabase(const PooledDatabase&) = delete;
    PooledDatabase& operator=(const PooledDatabase&) = delete;
    ~PooledDatabase() { Release(); }
    bool Acquire(const trelString& location, trelString& error)
    {
        Release();
        m_db = DatabasePool::Get().Acquire(location, error);
        m_location = location;
        return m_db != nullptr;
    }
    void Release()
    {
        if (m_db)
            DatabasePool::Get().Release(m_location, std::move(m_db));
    }
    Database& operator*() { return *m_db; }
    Database* operator->() { return m_db.get(); }

private:
    std::unique_ptr<Database> m_db;
    trelString m_location;
};

// The one number a count statement answers; -1 when it cannot be read.
int64_t QueryCount(Database& db, const char* sql);

// ---- the service's worker ----------------------------------------------------------

// Starts the worker when the service runs and the worker is wanted.
void TouchWorker();
// Stops the worker and waits for it.
void StopWorker();

} // namespace trelIndexParts
