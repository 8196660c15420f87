#include "ifilter/trelIndexService.h"

#include "ifilter/trelIndexQuery.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelModule.h"
#include "platform/trelRegistry.h"
#include "platform/trelTextConvert.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

// ---- fault hook ---------------------------------------------------------------

struct Fault {
    std::atomic<HRESULT> code{S_OK};
    std::atomic<int64_t> left{0}; // < 0: every call
};
std::array<Fault, static_cast<size_t>(trelIndexCall::Count_)> g_faults;
std::atomic<bool> g_anyFault{false};

HRESULT Check(trelIndexCall call)
{
    if (!g_anyFault.load(std::memory_order_relaxed))
        return S_OK;
    Fault& f = g_faults[static_cast<size_t>(call)];
    const HRESULT code = f.code.load();
    if (code == S_OK)
        return S_OK;
    int64_t left = f.left.load();
    if (left < 0)
        return code;
    while (left > 0 && !f.left.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0 ? code : S_OK;
}

// ---- registry -----------------------------------------------------------------

constexpr const char16_t* kUserProps = u"d5cdd505-2e9c-101b-9397-08002b2cf9ae";
const trelString kServiceKey = trelIndexService::kRegistryKey;
const trelString kCatalogsKey = kServiceKey + u"\\Catalogs";

bool GetText(HKEY root, trelStringView key, trelStringView name, trelString& text)
{
    uint32_t type = 0;
    std::string data;
    if (trelRegistry::QueryValue(root, key, name, &type, &data) != 0 || (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    text = trel_FromUtf16LeBytes(data);
    while (!text.empty() && text.back() == 0) text.pop_back();
    return true;
}

bool SetText(HKEY root, trelStringView key, trelStringView name, trelStringView text)
{
    return trelRegistry::SetValue(root, key, name, REG_SZ, trel_ToUtf16LeBytes(text)) == 0;
}

bool ServiceRunning()
{
    std::string data;
    uint32_t type = 0;
    if (trelRegistry::QueryValue(HKEY_LOCAL_MACHINE, kServiceKey, u"Stopped", &type, &data) != 0)
        return true;
    return !(type == REG_DWORD && data.size() == 4 && data != std::string(4, '\0'));
}

bool SetServiceRunning(bool running)
{
    std::string data(4, '\0');
    data[0] = running ? 0 : 1;
    return trelRegistry::SetValue(HKEY_LOCAL_MACHINE, kServiceKey, u"Stopped", REG_DWORD, data) == 0;
}

// A catalog name names one key below Catalogs.
bool IsCatalogName(trelStringView name)
{
    return !name.empty() && name.find(u'\\') == trelStringView::npos && name != u"." && name != u"..";
}

trelString CatalogKey(trelStringView name) { return kCatalogsKey + u"\\" + trelString(name); }

bool CatalogExists(trelStringView name)
{
    return IsCatalogName(name) && trelRegistry::OpenKey(HKEY_LOCAL_MACHINE, CatalogKey(name)) == 0;
}

std::vector<trelString> CatalogNames()
{
    std::vector<trelString> names;
    (void)trelRegistry::EnumKeys(HKEY_LOCAL_MACHINE, kCatalogsKey, names); // none: no catalog
    return names;
}

// The included scopes of a catalog, in their order.
std::vector<trelString> IncludedScopes(trelStringView name)
{
    std::vector<trelRegValue> values;
    std::vector<trelString> scopes;
    if (trelRegistry::EnumValues(HKEY_LOCAL_MACHINE, CatalogKey(name) + u"\\Scopes", values) != 0)
        return scopes;
    for (const trelRegValue& v : values)
        if (!v.name.empty() && v.type == REG_DWORD && v.data == std::string(4, '\0'))
            scopes.push_back(v.name);
    return scopes;
}

HRESULT DeleteKeyTree(HKEY root, const trelString& key)
{
    std::vector<trelString> below;
    if (trelRegistry::EnumKeys(root, key, below) != 0)
        return E_FAIL;
    for (const trelString& k : below)
        if (HRESULT hr = DeleteKeyTree(root, key + u"\\" + k); hr != S_OK)
            return hr;
    return trelRegistry::DeleteKey(root, key) == 0 ? S_OK : E_FAIL;
}

// ---- the catalog's database -------------------------------------------------------

trelString DatabasePath(trelStringView location)
{
    trelString path(location);
    if (!path.empty() && path.back() != u'\\')
        path += u'\\';
    return path + u"index.sqlite";
}

void BindText(sqlite3_stmt* st, int index, trelStringView text)
{
    sqlite3_bind_text16(st, index, text.data(), static_cast<int>(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
}

trelString ColumnText(sqlite3_stmt* st, int index)
{
    const void* p = sqlite3_column_text16(st, index);
    const int bytes = sqlite3_column_bytes16(st, index);
    return p ? trelString(static_cast<const char16_t*>(p), static_cast<size_t>(bytes) / sizeof(char16_t)) : trelString();
}

// The word table holds every word of every value (folded, as CONTAINS
// splits them) with its document, so that a query finds its candidates
// without reading every value. A word is kept as the bytes of its code
// units: the words that begin with a text then form one range of keys.
std::string WordKey(trelStringView word)
{
    return std::string(reinterpret_cast<const char*>(word.data()), word.size() * sizeof(char16_t));
}

// The first key after every key that begins with this one; empty when no key
// is (all bytes 0xFF).
std::string KeyAfterPrefix(std::string key)
{
    while (!key.empty() && static_cast<unsigned char>(key.back()) == 0xFF) key.pop_back();
    if (!key.empty())
        key.back() = static_cast<char>(static_cast<unsigned char>(key.back()) + 1);
    return key;
}

void BindWord(sqlite3_stmt* st, int index, const std::string& key)
{
    sqlite3_bind_blob(st, index, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

class Database {
public:
    // The schema's version (user_version): 1 has the word table, 2 the
    // index of a document's values.
    static constexpr int kVersion = 2;

    ~Database() { Close(); }
    void Close()
    {
        for (auto& s : m_statements) sqlite3_finalize(s.second);
        m_statements.clear();
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
    }
    // Opens (and with create, makes) the catalog's database.
    bool Open(trelStringView location, bool create, trelString& error)
    {
        Close();
        const std::string native = trelFileSystem::ToNative(DatabasePath(location));
        if (!create && !trelFileSystem::IsFile(DatabasePath(location))) {
            error = u"The catalog has no index at " + DatabasePath(location);
            return false;
        }
        const int flags = create ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) : SQLITE_OPEN_READWRITE;
        if (sqlite3_open_v2(native.c_str(), &m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            error = u"Cannot open the catalog's index: " + trel_Utf8ToUtf16(m_db ? sqlite3_errmsg(m_db) : "");
            Close();
            return false;
        }
        sqlite3_busy_timeout(m_db, 10000);
        return Prepare(error);
    }
    // Brings the schema to this version when it is not (for a new handle, or
    // a kept one whose index another handle has changed).
    bool Prepare(trelString& error)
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
            error = u"Cannot prepare the catalog's index: " + trel_Utf8ToUtf16(sqlite3_errmsg(m_db));
            Close();
            return false;
        }
        return true;
    }
    // Brings an index made by an older version to this one: before 1 it had
    // no words (they are made once from its values); before 2 its values
    // were indexed by (doc, name) only (the schema statements replace it).
    bool Upgrade()
    {
        if (Version() >= kVersion)
            return true;
        if (!Exec("BEGIN IMMEDIATE"))
            return false;
        bool ok = true;
        const int version = Version();
        if (version < 1) {
            ok = Exec("DELETE FROM words");
            sqlite3_stmt* rows = nullptr;
            ok = ok && sqlite3_prepare_v2(m_db, "SELECT doc, name, value FROM props", -1, &rows, nullptr) == SQLITE_OK;
            int rc = SQLITE_DONE;
            while (ok && (rc = sqlite3_step(rows)) == SQLITE_ROW)
                ok = AddWords(sqlite3_column_int64(rows, 0), ColumnText(rows, 1), ColumnText(rows, 2));
            ok = ok && rc == SQLITE_DONE;
            sqlite3_finalize(rows);
        }
        if (version < kVersion)
            ok = ok && Exec("PRAGMA user_version = 2");
        if (ok && Exec("COMMIT"))
            return true;
        Exec("ROLLBACK");
        return false;
    }
    int Version()
    {
        sqlite3_stmt* st = Statement("PRAGMA user_version");
        const int version = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
        if (st)
            sqlite3_reset(st);
        return version;
    }
    // The words of one value of a document.
    bool AddWords(int64_t doc, const trelString& name, const trelString& value)
    {
        std::vector<trelString> words;
        trelIndexQuery::SplitWords(value, words);
        for (const trelString& word : words) {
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
    // Removes a document's values and their words (and with the document
    // row too).
    bool RemoveValues(int64_t doc, bool row)
    {
        std::vector<std::pair<trelString, trelString>> values;
        sqlite3_stmt* st = Statement("SELECT name, value FROM props WHERE doc = ?1");
        if (!st)
            return false;
        sqlite3_bind_int64(st, 1, doc);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) values.emplace_back(ColumnText(st, 0), ColumnText(st, 1));
        if (rc != SQLITE_DONE)
            return false;
        std::vector<trelString> words;
        for (const auto& [name, value] : values) {
            words.clear();
            trelIndexQuery::SplitWords(value, words);
            for (const trelString& word : words) {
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
        return run("DELETE FROM props WHERE doc = ?1") && (!row || run("DELETE FROM docs WHERE id = ?1"));
    }
    bool Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    // Every kept statement reset: the handle holds no read.
    void ResetStatements()
    {
        for (auto& s : m_statements) sqlite3_reset(s.second);
    }

    // A prepared statement, reset and unbound, kept for the connection's life.
    sqlite3_stmt* Statement(const char* sql)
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
    static DatabasePool& Get()
    {
        static DatabasePool* pool = new DatabasePool(); // lives until the process ends
        return *pool;
    }

    // A handle of the location's existing index; null, with a description,
    // when there is none or it cannot be opened.
    std::unique_ptr<Database> Acquire(const trelString& location, trelString& error)
    {
        if (!trelFileSystem::IsFile(DatabasePath(location))) {
            Drop(location);
            error = u"The catalog has no index at " + DatabasePath(location);
            return nullptr;
        }
        for (;;) {
            std::unique_ptr<Database> db;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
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
            if (sqlite3_file_control(db->m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && !moved &&
                db->Prepare(error))
                return db;
        }
        auto db = std::make_unique<Database>();
        if (!db->Open(location, false, error))
            return nullptr;
        return db;
    }

    void Release(const trelString& location, std::unique_ptr<Database> db)
    {
        if (!db || !db->m_db)
            return;
        db->ResetStatements();
        if (!sqlite3_get_autocommit(db->m_db))
            return; // a transaction left open: closed
        std::unique_ptr<Database> evicted;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_idle.emplace_back(location, std::move(db));
        if (m_idle.size() > kMaxIdle) {
            evicted = std::move(m_idle.front().second);
            m_idle.pop_front();
        }
    }

    // Closes the location's idle handles (before its index is removed).
    void Drop(const trelString& location)
    {
        std::vector<std::unique_ptr<Database>> closed;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_idle.begin(); it != m_idle.end();) {
            if (it->first == location) {
                closed.push_back(std::move(it->second));
                it = m_idle.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    static constexpr size_t kMaxIdle = 8;
    std::mutex m_mutex;
    std::deque<std::pair<trelString, std::unique_ptr<Database>>> m_idle; // oldest first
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

int64_t QueryCount(Database& db, const char* sql)
{
    sqlite3_stmt* st = db.Statement(sql);
    if (!st)
        return -1;
    const int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_reset(st); // no read left open on a kept handle
    return n;
}

// ---- the filter library --------------------------------------------------------------

bool ParseGuid(trelStringView text, GUID& guid)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}')
        return false;
    uint8_t bytes[16];
    size_t b = 0;
    for (size_t i = 1; i < 37;) {
        if (text[i] == u'-') {
            ++i;
            continue;
        }
        auto hex = [](char16_t c) -> int {
            if (c >= u'0' && c <= u'9') return c - u'0';
            if (c >= u'a' && c <= u'f') return c - u'a' + 10;
            if (c >= u'A' && c <= u'F') return c - u'A' + 10;
            return -1;
        };
        const int hi = hex(text[i]), lo = i + 1 < 37 ? hex(text[i + 1]) : -1;
        if (hi < 0 || lo < 0 || b >= 16)
            return false;
        bytes[b++] = static_cast<uint8_t>(hi * 16 + lo);
        i += 2;
    }
    if (b != 16)
        return false;
    guid.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    guid.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
    return true;
}

// The library that filters an extension, as the registry names it.
bool ResolveFilter(trelStringView extension, trelString& library, GUID& clsid)
{
    trelString handler, filter;
    if (!GetText(HKEY_CLASSES_ROOT, trelString(extension) + u"\\PersistentHandler", u"", handler) ||
        !GetText(HKEY_CLASSES_ROOT,
                 u"CLSID\\" + handler + u"\\PersistentAddinsRegistered\\{89BCB740-6119-101A-BCB7-00DD010655AF}", u"",
                 filter) ||
        !GetText(HKEY_CLASSES_ROOT, u"CLSID\\" + filter + u"\\InprocServer32", u"", library) || library.empty())
        return false;
    return ParseGuid(filter, clsid);
}

// Runs one file through a filter; false when the filter cannot be had.
bool FilterFile(trelModule& module, trelString& loadedPath, const trelString& library, const GUID& clsid,
                trelStringView file, std::vector<std::pair<trelString, trelString>>& props)
{
    props.clear();
    if (!module.IsLoaded() || loadedPath != library) {
        module.Unload();
        loadedPath.clear();
        if (!module.Load(library))
            return false;
        loadedPath = library;
    }
    auto getClassObject = reinterpret_cast<trelDllGetClassObjectFn>(module.Symbol("DllGetClassObject"));
    auto freeMemory = reinterpret_cast<trelDllFreeMemoryFn>(module.Symbol("DllFreeMemory"));
    if (!getClassObject || !freeMemory)
        return false;
    IClassFactory* factory = nullptr;
    if (getClassObject(&clsid, &IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK || !factory)
        return false;
    IFilter* filter = nullptr;
    HRESULT hr = factory->lpVtbl->CreateInstance(factory, nullptr, &IID_IFilter, reinterpret_cast<void**>(&filter));
    factory->lpVtbl->Release(factory);
    if (hr != S_OK || !filter)
        return false;
    IPersistFile* persist = nullptr;
    bool ok = filter->lpVtbl->QueryInterface(filter, &IID_IPersistFile, reinterpret_cast<void**>(&persist)) == S_OK;
    if (ok) {
        const trelString name(file);
        ok = persist->lpVtbl->Load(persist, name.c_str(), 0) == S_OK;
        persist->lpVtbl->Release(persist);
    }
    uint32_t flags = 0;
    ok = ok && filter->lpVtbl->Init(filter, 0, 0, nullptr, &flags) == S_OK;
    for (int guard = 0; ok && guard < 1000000; ++guard) {
        STAT_CHUNK stat;
        hr = filter->lpVtbl->GetChunk(filter, &stat);
        if (hr != S_OK)
            break;
        if (stat.attribute.psProperty.ulKind != PRSPEC_LPWSTR || !stat.attribute.psProperty.lpwstr ||
            !trel_IsEqualGUID(stat.attribute.guidPropSet, FMTID_UserDefinedProperties))
            continue;
        trelString name(stat.attribute.psProperty.lpwstr);
        PROPVARIANT* value = nullptr;
        if (filter->lpVtbl->GetValue(filter, &value) == S_OK && value) {
            trelString text = value->vt == VT_BSTR && value->bstrVal ? trelString(value->bstrVal) : trelString();
            if (value->vt == VT_BSTR)
                freeMemory(value->bstrVal);
            freeMemory(value);
            props.emplace_back(trel_FoldCase(name), std::move(text));
        }
    }
    filter->lpVtbl->Release(filter);
    return ok;
}

// ---- the service's state ----------------------------------------------------------------

class Service {
public:
    static Service& Get()
    {
        static Service* service = new Service(); // lives until the process ends
        return *service;
    }

    // Starts the worker when the service runs and the worker is wanted.
    void Touch()
    {
        std::lock_guard<std::mutex> lock(m_workerMutex);
        if (m_workerEnabled && !m_thread.joinable() && ServiceRunning()) {
            m_stop = false;
            m_thread = std::thread([this] { Work(); });
        }
    }

    void StopWorker()
    {
        std::thread t;
        {
            std::lock_guard<std::mutex> lock(m_workerMutex);
            m_stop = true;
            t = std::move(m_thread);
        }
        m_wake.notify_all();
        if (t.joinable())
            t.join();
    }

    void SetWorkerEnabled(bool enabled)
    {
        {
            std::lock_guard<std::mutex> lock(m_workerMutex);
            m_workerEnabled = enabled;
        }
        if (!enabled)
            StopWorker();
    }

    int Scan()
    {
        std::lock_guard<std::mutex> lock(m_workMutex);
        int pending = 0;
        for (const trelString& name : CatalogNames())
            pending += ScanCatalog(name);
        return pending;
    }

    int FilterPending(int n)
    {
        std::lock_guard<std::mutex> lock(m_workMutex);
        int done = 0;
        for (const trelString& name : CatalogNames()) {
            if (n >= 0 && done >= n)
                break;
            done += FilterCatalog(name, n < 0 ? -1 : n - done);
        }
        return done;
    }

private:
    void Work()
    {
        std::unique_lock<std::mutex> lock(m_workerMutex);
        while (!m_stop) {
            lock.unlock();
            if (ServiceRunning()) {
                Scan();
                FilterPending(64);
            }
            lock.lock();
            m_wake.wait_for(lock, std::chrono::milliseconds(500), [this] { return m_stop; });
        }
    }

    static bool Location(trelStringView name, trelString& location)
    {
        return GetText(HKEY_LOCAL_MACHINE, CatalogKey(name), u"Location", location) && !location.empty();
    }

    // Every "*.tvxi" below the folder, with its size and time.
    static void Walk(const trelString& folder, std::vector<std::pair<trelString, trelFileInfo>>& out, int depth)
    {
        if (depth > 64)
            return;
        std::vector<trelFileInfo> entries;
        if (trelFileSystem::ListDirectory(folder, entries) != 0)
            return;
        trelString base = folder;
        if (!base.empty() && base.back() != u'\\')
            base += u'\\';
        for (const trelFileInfo& e : entries) {
            if (e.isSymlink)
                continue;
            if (e.isDirectory) {
                Walk(base + e.name, out, depth + 1);
            } else if (e.name.size() > 5 && trel_EqualsNoCase(trelStringView(e.name).substr(e.name.size() - 5), u".tvxi")) {
                out.emplace_back(base + e.name, e);
            }
        }
    }

    int ScanCatalog(const trelString& name)
    {
        trelString location, error;
        Database db;
        if (!Location(name, location) || !db.Open(location, true, error))
            return 0;
        std::vector<std::pair<trelString, trelFileInfo>> files;
        for (const trelString& scope : IncludedScopes(name)) Walk(scope, files, 0);
        std::unordered_map<trelString, const trelFileInfo*> found;
        for (const auto& f : files) found.emplace(f.first, &f.second);

        if (!db.Exec("BEGIN IMMEDIATE"))
            return 0;
        std::unordered_map<trelString, std::tuple<int64_t, int64_t, int64_t>> known; // id, size, mtime
        if (sqlite3_stmt* st = db.Statement("SELECT id, path, size, mtime FROM docs")) {
            while (sqlite3_step(st) == SQLITE_ROW)
                known.emplace(ColumnText(st, 1), std::make_tuple(sqlite3_column_int64(st, 0),
                                                                 sqlite3_column_int64(st, 2),
                                                                 sqlite3_column_int64(st, 3)));
        }
        for (const auto& [path, row] : known) {
            if (!found.count(path))
                db.RemoveValues(std::get<0>(row), true); // a failure leaves it for the next scan
        }
        for (const auto& [path, info] : found) {
            auto it = known.find(path);
            const int64_t size = static_cast<int64_t>(info->size), mtime = info->modifiedTimeNs;
            if (it == known.end()) {
                sqlite3_stmt* st = db.Statement("INSERT INTO docs(path, size, mtime, pending) VALUES(?1, ?2, ?3, 1)");
                BindText(st, 1, path);
                sqlite3_bind_int64(st, 2, size);
                sqlite3_bind_int64(st, 3, mtime);
                sqlite3_step(st);
            } else if (std::get<1>(it->second) != size || std::get<2>(it->second) != mtime) {
                sqlite3_stmt* st = db.Statement("UPDATE docs SET size = ?2, mtime = ?3, pending = 1 WHERE id = ?1");
                sqlite3_bind_int64(st, 1, std::get<0>(it->second));
                sqlite3_bind_int64(st, 2, size);
                sqlite3_bind_int64(st, 3, mtime);
                sqlite3_step(st);
            }
        }
        db.Exec("COMMIT");
        return static_cast<int>(QueryCount(db, "SELECT count(*) FROM docs WHERE pending = 1"));
    }

    int FilterCatalog(const trelString& name, int n)
    {
        trelString location, error;
        Database db;
        if (!Location(name, location) || !db.Open(location, true, error))
            return 0;
        // A pass stores many values and words into large trees: a bigger
        // page cache, and commits that wait for the disk only at checkpoints
        // (the index stays whole; after a power loss the last batches are
        // simply filtered again).
        db.Exec("PRAGMA cache_size = -65536; PRAGMA synchronous = NORMAL;");
        std::vector<std::pair<int64_t, trelString>> waiting;
        if (sqlite3_stmt* st = db.Statement("SELECT id, path FROM docs WHERE pending = 1 ORDER BY id")) {
            while (sqlite3_step(st) == SQLITE_ROW && (n < 0 || static_cast<int>(waiting.size()) < n))
                waiting.emplace_back(sqlite3_column_int64(st, 0), ColumnText(st, 1));
            sqlite3_reset(st);
        }
        // The filter, as the registry names it for this pass; without one
        // every file stays waiting.
        trelString library;
        GUID clsid{};
        if (waiting.empty() || !ResolveFilter(u".tvxi", library, clsid))
            return 0;
        // Files are stored in batches, one transaction each: a file is stored
        // whole (its savepoint) or not at all, and a batch that cannot be
        // committed leaves all of its files waiting.
        constexpr int kBatch = 256;
        int done = 0, inBatch = 0;
        bool open = false;
        auto commit = [&] {
            if (open && db.Exec("COMMIT"))
                done += inBatch;
            else if (open)
                db.Exec("ROLLBACK");
            open = false;
            inBatch = 0;
        };
        std::vector<std::pair<trelString, trelString>> props;
        for (const auto& [id, path] : waiting) {
            if (!FilterFile(m_module, m_modulePath, library, clsid, path, props))
                continue; // stays waiting
            // The file as filtered (the filter may have rewritten it once).
            trelFileInfo info;
            if (trelFileSystem::GetInfo(path, info) != 0)
                continue; // gone: the next scan removes it
            if (!open && !(open = db.Exec("BEGIN IMMEDIATE")))
                continue;
            if (!db.Exec("SAVEPOINT file"))
                continue;
            bool ok = db.RemoveValues(id, false);
            for (size_t i = 0; ok && i < props.size(); ++i) {
                const auto& [propName, value] = props[i];
                // A name given twice keeps its last value (and only its words).
                bool last = true;
                for (size_t k = i + 1; k < props.size() && last; ++k) last = props[k].first != propName;
                if (!last)
                    continue;
                sqlite3_stmt* ins = db.Statement("INSERT OR REPLACE INTO props(name, doc, value) VALUES(?1, ?2, ?3)");
                ok = ins != nullptr;
                if (ok) {
                    BindText(ins, 1, propName);
                    sqlite3_bind_int64(ins, 2, id);
                    BindText(ins, 3, value);
                    ok = sqlite3_step(ins) == SQLITE_DONE && db.AddWords(id, propName, value);
                }
            }
            sqlite3_stmt* upd = ok ? db.Statement("UPDATE docs SET pending = 0, size = ?2, mtime = ?3 WHERE id = ?1")
                                   : nullptr;
            if (upd) {
                sqlite3_bind_int64(upd, 1, id);
                sqlite3_bind_int64(upd, 2, static_cast<int64_t>(info.size));
                sqlite3_bind_int64(upd, 3, info.modifiedTimeNs);
                ok = sqlite3_step(upd) == SQLITE_DONE;
            } else {
                ok = false;
            }
            if (ok) {
                db.Exec("RELEASE file");
                ++inBatch;
            } else {
                db.Exec("ROLLBACK TO file");
                db.Exec("RELEASE file");
            }
            if (inBatch >= kBatch)
                commit();
        }
        commit();
        return done;
    }

    std::mutex m_workerMutex; // guards the worker's fields
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_stop = false;
    bool m_workerEnabled = true;

    std::mutex m_workMutex; // one scan or filtering pass at a time
    trelModule m_module;    // guarded by m_workMutex
    trelString m_modulePath;
};

// ---- administration objects ------------------------------------------------------------

class ScopeAdmin : public trelScopeAdmin {
public:
    explicit ScopeAdmin(trelString path) : m_path(std::move(path)) {}
    HRESULT Path(trelString& path) override
    {
        if (HRESULT hr = Check(trelIndexCall::ScopePath))
            return hr;
        path = m_path;
        return S_OK;
    }

private:
    trelString m_path;
};

class CatalogAdmin : public trelCatalogAdmin {
public:
    explicit CatalogAdmin(trelString name) : m_name(std::move(name)) {}

    HRESULT AddScope(trelStringView path, bool exclude, std::unique_ptr<trelScopeAdmin>& scope) override
    {
        scope.reset();
        if (HRESULT hr = Check(trelIndexCall::AddScope))
            return hr;
        if (path.empty() || !CatalogExists(m_name))
            return E_INVALIDARG;
        std::string data(4, '\0');
        data[0] = exclude ? 1 : 0;
        if (trelRegistry::SetValue(HKEY_LOCAL_MACHINE, CatalogKey(m_name) + u"\\Scopes", path, REG_DWORD, data) != 0)
            return E_FAIL;
        scope = std::make_unique<ScopeAdmin>(trelString(path));
        return S_OK;
    }
    HRESULT IsCatalogRunning(bool& running) override
    {
        running = false;
        if (HRESULT hr = Check(trelIndexCall::IsCatalogRunning))
            return hr;
        running = ServiceRunning() && CatalogExists(m_name);
        return S_OK;
    }
    HRESULT StartCatalog() override
    {
        if (HRESULT hr = Check(trelIndexCall::StartCatalog))
            return hr;
        if (!ServiceRunning())
            return E_FAIL;
        Service::Get().Touch();
        return S_OK;
    }
    HRESULT IsUpToDate(bool& upToDate) override
    {
        upToDate = false;
        int32_t waiting = 0;
        if (HRESULT hr = Check(trelIndexCall::IsUpToDate))
            return hr;
        if (HRESULT hr = Counts(nullptr, &waiting))
            return hr;
        upToDate = waiting == 0;
        return S_OK;
    }
    HRESULT TotalDocumentCount(int32_t& count) override
    {
        count = 0;
        if (HRESULT hr = Check(trelIndexCall::TotalDocumentCount))
            return hr;
        return Counts(&count, nullptr);
    }
    HRESULT DocumentsToFilter(int32_t& count) override
    {
        count = 0;
        if (HRESULT hr = Check(trelIndexCall::DocumentsToFilter))
            return hr;
        return Counts(nullptr, &count);
    }
    HRESULT CatalogLocation(trelString& location) override
    {
        location.clear();
        if (HRESULT hr = Check(trelIndexCall::CatalogLocation))
            return hr;
        return GetText(HKEY_LOCAL_MACHINE, CatalogKey(m_name), u"Location", location) ? S_OK : E_FAIL;
    }
    HRESULT GetScope(std::unique_ptr<trelScopeAdmin>& scope) override
    {
        scope.reset();
        if (HRESULT hr = Check(trelIndexCall::GetScope))
            return hr;
        std::vector<trelString> scopes = IncludedScopes(m_name);
        if (scopes.empty())
            return S_FALSE;
        scope = std::make_unique<ScopeAdmin>(scopes.front());
        return S_OK;
    }

private:
    // The catalog's counts; a catalog without its index yet counts nothing.
    HRESULT Counts(int32_t* total, int32_t* waiting)
    {
        trelString location, error;
        if (!GetText(HKEY_LOCAL_MACHINE, CatalogKey(m_name), u"Location", location))
            return E_FAIL;
        if (!trelFileSystem::IsFile(DatabasePath(location)))
            return S_OK;
        PooledDatabase pooled;
        if (!pooled.Acquire(location, error))
            return E_FAIL;
        Database& db = *pooled;
        if (total) {
            const int64_t n = QueryCount(db, "SELECT count(*) FROM docs");
            if (n < 0)
                return E_FAIL;
            *total = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
        }
        if (waiting) {
            const int64_t n = QueryCount(db, "SELECT count(*) FROM docs WHERE pending = 1");
            if (n < 0)
                return E_FAIL;
            *waiting = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
        }
        return S_OK;
    }

    trelString m_name;
};

class AdminIndexServer : public trelAdminIndexServer {
public:
    HRESULT IsRunning(bool& running) override
    {
        running = false;
        if (HRESULT hr = Check(trelIndexCall::IsRunning))
            return hr;
        running = ServiceRunning();
        if (running)
            Service::Get().Touch();
        return S_OK;
    }
    HRESULT Start() override
    {
        if (HRESULT hr = Check(trelIndexCall::Start))
            return hr;
        if (!ServiceRunning() && !SetServiceRunning(true))
            return E_FAIL;
        Service::Get().Touch();
        return S_OK;
    }
    HRESULT Stop() override
    {
        if (HRESULT hr = Check(trelIndexCall::Stop))
            return hr;
        Service::Get().StopWorker();
        return SetServiceRunning(false) ? S_OK : E_FAIL;
    }
    HRESULT GetCatalogByName(trelStringView name, std::unique_ptr<trelCatalogAdmin>& catalog) override
    {
        catalog.reset();
        if (HRESULT hr = Check(trelIndexCall::GetCatalogByName))
            return hr;
        if (!CatalogExists(name))
            return E_FAIL;
        catalog = std::make_unique<CatalogAdmin>(trelString(name));
        return S_OK;
    }
    HRESULT AddCatalog(trelStringView name, trelStringView location,
                       std::unique_ptr<trelCatalogAdmin>& catalog) override
    {
        catalog.reset();
        if (HRESULT hr = Check(trelIndexCall::AddCatalog))
            return hr;
        if (!IsCatalogName(name) || location.empty() || CatalogExists(name))
            return E_INVALIDARG;
        if (!trelFileSystem::IsDirectory(location) && trelFileSystem::CreateDirectories(location) != 0)
            return E_FAIL;
        if (!SetText(HKEY_LOCAL_MACHINE, CatalogKey(name), u"Location", location))
            return E_FAIL;
        catalog = std::make_unique<CatalogAdmin>(trelString(name));
        return S_OK;
    }
    HRESULT RemoveCatalog(trelStringView name, bool deleteFolder) override
    {
        if (HRESULT hr = Check(trelIndexCall::RemoveCatalog))
            return hr;
        if (!CatalogExists(name))
            return E_FAIL;
        trelString location;
        GetText(HKEY_LOCAL_MACHINE, CatalogKey(name), u"Location", location);
        if (HRESULT hr = DeleteKeyTree(HKEY_LOCAL_MACHINE, CatalogKey(name)); hr != S_OK)
            return hr;
        if (deleteFolder && !location.empty()) {
            DatabasePool::Get().Drop(location);
            for (const char16_t* suffix : {u"", u"-wal", u"-shm"}) {
                const trelString file = DatabasePath(location) + suffix;
                if (trelFileSystem::Exists(file) && trelFileSystem::DeleteFile(file) != 0)
                    return E_FAIL;
            }
        }
        return S_OK;
    }
};

} // namespace

void trel_IndexFaultSet(trelIndexCall call, HRESULT code, uint32_t times)
{
    Fault& f = g_faults[static_cast<size_t>(call)];
    f.left.store(times == 0 ? -1 : static_cast<int64_t>(times));
    f.code.store(code);
    g_anyFault.store(true);
}

void trel_IndexFaultClearAll()
{
    for (Fault& f : g_faults) {
        f.code.store(S_OK);
        f.left.store(0);
    }
    g_anyFault.store(false);
}

std::unique_ptr<trelAdminIndexServer> trel_CreateAdminIndexServer()
{
    if (Check(trelIndexCall::CreateAdmin) != S_OK)
        return nullptr;
    return std::make_unique<AdminIndexServer>();
}

int trelIndexService::Scan() { return Service::Get().Scan(); }
int trelIndexService::FilterPending(int n) { return Service::Get().FilterPending(n); }
void trelIndexService::SetWorkerEnabled(bool enabled) { Service::Get().SetWorkerEnabled(enabled); }
void trelIndexService::Shutdown() { Service::Get().StopWorker(); }

// ---- connection and record set ---------------------------------------------------

struct trelIndexConnection::Impl {
    PooledDatabase db;
    std::unordered_map<trelString, trelString> aliases; // folded alias -> folded property name
};

trelIndexConnection::trelIndexConnection() = default;
trelIndexConnection::~trelIndexConnection() = default;

HRESULT trelIndexConnection::Open(trelStringView connectionString)
{
    Close();
    m_error.clear();
    if (HRESULT hr = Check(trelIndexCall::ConnectionOpen)) {
        m_error = u"The provider refused the connection.";
        return hr;
    }
    trelString provider, source;
    size_t start = 0;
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
    if (!trel_EqualsNoCase(provider, u"MSIDXS") || !CatalogExists(source)) {
        m_error = u"No such catalog: " + source;
        return E_FAIL;
    }
    if (!ServiceRunning()) {
        m_error = u"The indexing service is not running.";
        return E_FAIL;
    }
    Service::Get().Touch();
    trelString location;
    if (!GetText(HKEY_LOCAL_MACHINE, CatalogKey(source), u"Location", location)) {
        m_error = u"The catalog has no location.";
        return E_FAIL;
    }
    auto impl = std::make_unique<Impl>();
    if (!impl->db.Acquire(location, m_error))
        return E_FAIL;
    m_impl = std::move(impl);
    return S_OK;
}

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

void trelIndexConnection::Close() { m_impl.reset(); }

trelIndexRecordset::trelIndexRecordset() = default;
trelIndexRecordset::~trelIndexRecordset() = default;

namespace {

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

bool Evaluate(const trelIndexCondition& n, size_t doc, const std::unordered_map<trelString, Column>& columns)
{
    using K = trelIndexCondition::Kind;
    switch (n.kind) {
    case K::And: return Evaluate(*n.left, doc, columns) && Evaluate(*n.right, doc, columns);
    case K::Or: return Evaluate(*n.left, doc, columns) || Evaluate(*n.right, doc, columns);
    case K::Not: return !Evaluate(*n.left, doc, columns);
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
    bool all = true;
    std::vector<int64_t> ids;
};

class CandidateFinder {
public:
    CandidateFinder(Database& db, const std::unordered_map<trelString, trelString>& aliases)
        : m_db(db), m_aliases(aliases)
    {
    }

    Candidates Find(const trelIndexCondition& n, size_t limit)
    {
        using K = trelIndexCondition::Kind;
        switch (n.kind) {
        case K::And: {
            Candidates left = Find(*n.left, limit);
            Candidates right = Find(*n.right, left.all ? limit : left.ids.size());
            return Intersect(std::move(left), std::move(right));
        }
        case K::Or: {
            Candidates left = Find(*n.left, limit);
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
        case K::Not: return Candidates();
        case K::Contains: {
            auto alias = m_aliases.find(trel_FoldCase(n.column));
            if (alias == m_aliases.end())
                return Candidates(); // rank
            std::vector<std::pair<trelString, bool>> words;
            for (size_t i = 0; i < n.words.size(); ++i)
                words.emplace_back(n.words[i], n.prefix && i + 1 == n.words.size());
            return Words(alias->second, words, limit);
        }
        case K::Like: {
            auto alias = m_aliases.find(trel_FoldCase(n.column));
            if (n.negated || alias == m_aliases.end())
                return Candidates();
            std::vector<std::pair<trelString, bool>> words;
            for (trelString& prefix : trelIndexQuery::LikeWordPrefixes(n.pattern))
                words.emplace_back(std::move(prefix), true);
            return Words(alias->second, words, limit);
        }
        }
        return Candidates();
    }

    bool failed = false;

private:
    static size_t Limit(const Candidates& c, size_t limit) { return c.all ? limit : std::min(limit, c.ids.size()); }

    // The documents holding every one of the words (each a whole word or a
    // prefix). Each word is first tried with a small limit: a rare one
    // answers at once and the common ones are then left out (the condition
    // is evaluated on the candidates anyway); only when every word is common
    // are they read up to the limit.
    Candidates Words(const trelString& property, const std::vector<std::pair<trelString, bool>>& words, size_t limit)
    {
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
        const std::string key = WordKey(word);
        const std::string after = prefix ? KeyAfterPrefix(key) : std::string();
        sqlite3_stmt* st =
            !prefix ? m_db.Statement("SELECT doc FROM words WHERE name = ?1 AND word = ?2")
            : after.empty() ? m_db.Statement("SELECT doc FROM words WHERE name = ?1 AND word >= ?2")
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
        found.all = false;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            found.ids.push_back(sqlite3_column_int64(st, 0));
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
        std::sort(found.ids.begin(), found.ids.end());
        found.ids.erase(std::unique(found.ids.begin(), found.ids.end()), found.ids.end());
        return found;
    }

    Database& m_db;
    const std::unordered_map<trelString, trelString>& m_aliases;
};

} // namespace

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
    trelIndexStatement st;
    if (!trelIndexQuery::Parse(query, st, m_error))
        return E_FAIL;
    if (st.kind != trelIndexStatement::Kind::Select) {
        m_error = u"A query is a SELECT statement.";
        return E_FAIL;
    }
    // Every column must be declared (rank always is).
    std::vector<trelString> whereColumns;
    if (st.where)
        CollectColumns(*st.where, whereColumns);
    std::vector<trelString> all = whereColumns;
    for (const trelString& col : st.columns) all.push_back(trel_FoldCase(col));
    for (const trelIndexOrder& o : st.orderBy) all.push_back(trel_FoldCase(o.column));
    for (const trelString& col : all) {
        if (col != u"rank" && !c.aliases.count(col)) {
            m_error = u"Column " + col + u" is not defined.";
            return E_FAIL;
        }
    }
    auto readFailed = [&] {
        m_error = u"Cannot read the catalog: " + trel_Utf8ToUtf16(sqlite3_errmsg(c.db->m_db));
        return E_FAIL;
    };
    // The candidates, when the word table narrows them down to fewer than
    // reading whole columns would cost.
    Candidates candidates;
    if (st.where) {
        sqlite3_stmt* s = c.db->Statement("SELECT max(id) FROM docs");
        if (!s || sqlite3_step(s) != SQLITE_ROW)
            return readFailed();
        const size_t limit = static_cast<size_t>(std::max<int64_t>(sqlite3_column_int64(s, 0), 0)) / 16 + 64;
        sqlite3_reset(s);
        CandidateFinder finder(*c.db, c.aliases);
        candidates = finder.Find(*st.where, limit);
        if (finder.failed)
            return readFailed();
    }
    const bool narrowed = !candidates.all;
    // The filtered documents (of the candidates).
    std::vector<int64_t> ids;
    std::unordered_map<int64_t, size_t> position;
    if (narrowed) {
        sqlite3_stmt* s = c.db->Statement("SELECT pending FROM docs WHERE id = ?1");
        if (!s)
            return readFailed();
        for (int64_t id : candidates.ids) {
            sqlite3_reset(s);
            sqlite3_bind_int64(s, 1, id);
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW && sqlite3_column_int64(s, 0) == 0) {
                position.emplace(id, ids.size());
                ids.push_back(id);
            } else if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
                return readFailed();
            }
        }
        sqlite3_reset(s);
    } else if (sqlite3_stmt* s = c.db->Statement("SELECT id FROM docs WHERE pending = 0 ORDER BY id")) {
        while (sqlite3_step(s) == SQLITE_ROW) {
            position.emplace(sqlite3_column_int64(s, 0), ids.size());
            ids.push_back(sqlite3_column_int64(s, 0));
        }
    } else {
        return readFailed();
    }
    // The columns the condition needs, for every document: read whole, or
    // value by value for the candidates.
    std::unordered_map<trelString, Column> columns;
    static const trelString kRankText = u"1000";
    auto load = [&](const trelString& alias) {
        if (columns.count(alias))
            return;
        Column& col = columns[alias];
        col.assign(ids.size(), alias == u"rank" ? kRankText : trelString());
        if (alias == u"rank")
            return;
        sqlite3_stmt* s = c.db->Statement("SELECT doc, value FROM props WHERE name = ?1");
        if (!s)
            return;
        BindText(s, 1, c.aliases.at(alias));
        while (sqlite3_step(s) == SQLITE_ROW) {
            auto it = position.find(sqlite3_column_int64(s, 0));
            if (it != position.end())
                col[it->second] = ColumnText(s, 1);
        }
    };
    std::vector<trelString> wanted; // the columns of the rows and of the order
    for (const trelString& col : st.columns) wanted.push_back(trel_FoldCase(col));
    for (const trelIndexOrder& o : st.orderBy) wanted.push_back(trel_FoldCase(o.column));
    if (narrowed) {
        // Every column the query names, for every candidate: one pass over
        // each candidate's values.
        std::unordered_map<trelString, std::vector<trelString>> byProperty; // property -> aliases
        for (const std::vector<trelString>* list : {&whereColumns, &wanted}) {
            for (const trelString& alias : *list) {
                if (alias == u"rank") {
                    load(alias);
                } else if (!columns.count(alias)) {
                    columns[alias].assign(ids.size(), trelString());
                    byProperty[c.aliases.at(alias)].push_back(alias);
                }
            }
        }
        sqlite3_stmt* s = c.db->Statement("SELECT name, value FROM props WHERE doc = ?1");
        if (!s)
            return readFailed();
        for (size_t i = 0; i < ids.size(); ++i) {
            sqlite3_reset(s);
            sqlite3_bind_int64(s, 1, ids[i]);
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                const void* name = sqlite3_column_text16(s, 0);
                const size_t length = static_cast<size_t>(sqlite3_column_bytes16(s, 0)) / sizeof(char16_t);
                auto it = byProperty.find(trelString(static_cast<const char16_t*>(name), name ? length : 0));
                if (it != byProperty.end())
                    for (const trelString& alias : it->second) columns[alias][i] = ColumnText(s, 1);
            }
            if (rc != SQLITE_DONE)
                return readFailed();
        }
        sqlite3_reset(s);
    }
    for (const trelString& col : whereColumns) load(col);
    std::vector<size_t> matches;
    for (size_t i = 0; i < ids.size(); ++i)
        if (!st.where || Evaluate(*st.where, i, columns))
            matches.push_back(i);
    // The other columns of the matching documents.
    std::unordered_map<trelString, std::unordered_map<size_t, trelString>> sparse;
    bool needSparse = false;
    for (const trelString& col : wanted)
        if (col != u"rank" && !columns.count(col)) needSparse = true;
    if (needSparse && !narrowed && matches.size() * 4 > ids.size()) {
        for (const trelString& col : wanted) load(col);
    } else if (needSparse) {
        // A few documents: their properties one by one.
        std::unordered_map<trelString, std::vector<trelString>> byProperty; // property -> aliases
        for (const trelString& col : wanted)
            if (col != u"rank" && !columns.count(col))
                byProperty[c.aliases.at(col)].push_back(col);
        sqlite3_stmt* s = c.db->Statement("SELECT name, value FROM props WHERE doc = ?1");
        for (size_t m : matches) {
            if (!s)
                break;
            sqlite3_reset(s);
            sqlite3_bind_int64(s, 1, ids[m]);
            while (sqlite3_step(s) == SQLITE_ROW) {
                auto it = byProperty.find(ColumnText(s, 0));
                if (it != byProperty.end())
                    for (const trelString& alias : it->second) sparse[alias][m] = ColumnText(s, 1);
            }
        }
    }
    auto value = [&](const trelString& col, size_t doc) -> trelString {
        if (col == u"rank")
            return kRankText;
        auto it = columns.find(col);
        if (it != columns.end())
            return it->second[doc];
        auto sp = sparse.find(col);
        if (sp == sparse.end())
            return trelString();
        auto v = sp->second.find(doc);
        return v == sp->second.end() ? trelString() : v->second;
    };
    // Order: caseless text, stable.
    if (!st.orderBy.empty()) {
        std::vector<std::vector<trelString>> keys(ids.size());
        for (size_t m : matches)
            for (const trelIndexOrder& o : st.orderBy) keys[m].push_back(trel_FoldCase(value(trel_FoldCase(o.column), m)));
        std::stable_sort(matches.begin(), matches.end(), [&](size_t a, size_t b) {
            for (size_t k = 0; k < st.orderBy.size(); ++k) {
                const int cmp = keys[a][k].compare(keys[b][k]);
                if (cmp != 0)
                    return st.orderBy[k].descending ? cmp > 0 : cmp < 0;
            }
            return false;
        });
    }
    m_columns = std::vector<trelString>(wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(st.columns.size()));
    m_rows.reserve(matches.size());
    for (size_t m : matches) {
        std::vector<trelString> row;
        for (const trelString& col : m_columns) row.push_back(value(col, m));
        m_rows.push_back(std::move(row));
    }
    return S_OK;
}

bool trelIndexRecordset::IsEOF() const { return m_current >= m_rows.size(); }

HRESULT trelIndexRecordset::MoveNext()
{
    if (IsEOF())
        return E_FAIL;
    ++m_current;
    return S_OK;
}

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
