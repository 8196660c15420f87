// The index service's worker: the scan of every catalog's scopes, the
// filtering passes through the filter library the registry names, and the
// service's entry points.
#include "ifilter/trelIndexServiceParts.h"

#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelModule.h"
#include "platform/trelPlainMutex.h"

#include <chrono>
#include <condition_variable>
#include <thread>
#include <tuple>
#include <unordered_map>

namespace trelIndexParts {
namespace {

// ---- the filter library --------------------------------------------------------------

bool ParseGuid(trelStringView text, GUID& guid)
{
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}')
        return false;
    // ParseGuid fills the 16 bytes from the hex digits in text order and skips a dash wherever one
    // appears. The layout is checked only by the length of 38, the braces and the final count of
    // 16 bytes, so too few digits fail at the b != 16 test.
    uint8_t bytes[16];
    size_t b = 0;
    for (size_t i = 1; i < 37;) {
        if (text[i] == u'-') {
            ++i;
            continue;
        }
        auto hex = [](char16_t c) -> int {
            if (c >= u'0' && c <= u'9')
                return c - u'0';
            if (c >= u'a' && c <= u'f')
                return c - u'a' + 10;
            if (c >= u'A' && c <= u'F')
                return c - u'A' + 10;
            return -1;
        };
        // Each pair of digits makes one byte, high digit first: "7F" gives 7*16+15 = 127. The low
        // digit is -1 when i+1 reaches the closing brace, so an odd digit left just before '}'
        // fails the parse.
        const int hi = hex(text[i]), lo = i + 1 < 37 ? hex(text[i + 1]) : -1;
        if (hi < 0 || lo < 0 || b >= 16)
            return false;
        bytes[b++] = static_cast<uint8_t>(hi * 16 + lo);
        i += 2;
    }
    if (b != 16)
        return false;
    // Data1, Data2 and Data3 are built big-endian from bytes 0-3, 4-5 and 6-7, as the digits are
    // written; for example, text starting "{01020304-0506-0708" gives 0x01020304, 0x0506 and
    // 0x0708. Data4 takes the last 8 bytes unchanged.
    guid.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    guid.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    guid.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = bytes[8 + i];
    return true;
}

// The library that filters an extension, as the registry names it.
bool ResolveFilter(trelStringView extension, trelString& library, GUID& clsid)
{
    // The lookups chain. The extension's PersistentHandler default value names a handler CLSID.
    // That handler's PersistentAddinsRegistered subkey names the filter CLSID. The filter's
    // InprocServer32 default value is the library path. A missing value at any step, or an empty
    // path, returns false.
    trelString handler, filter;
    if (!GetText(HKEY_CLASSES_ROOT, trelString(extension) + u"\\PersistentHandler", u"", handler) ||
        !GetText(HKEY_CLASSES_ROOT,
                 u"CLSID\\" + handler + u"\\PersistentAddinsRegistered\\{89BCB740-6119-101A-BCB7-00DD010655AF}", u"",
                 filter) ||
        !GetText(HKEY_CLASSES_ROOT, u"CLSID\\" + filter + u"\\InprocServer32", u"", library) || library.empty())
        return false;
    // The filter CLSID text must also parse as a braced GUID. When it does not, false is returned
    // although library has already been set.
    return ParseGuid(filter, clsid);
}

// Runs one file through a filter; false when the filter cannot be had.
bool FilterFile(trelModule& module, trelString& loadedPath, const trelString& library, const GUID& clsid,
                trelStringView file, std::vector<std::pair<trelString, trelString>>& props)
{
    // Cleared first, so a file that fails leaves no properties from the previous file in the
    // caller's vector.
    props.clear();
    // The module and its path live in the caller across calls, so a library is loaded once and
    // reused for file after file. It is unloaded and reloaded only when the registry names another
    // one. After a failed load loadedPath stays empty, and the next call tries again.
    if (!module.IsLoaded() || loadedPath != library) {
        module.Unload();
        loadedPath.clear();
        if (!module.Load(library))
            return false;
        loadedPath = library;
    }
    // Both exports are needed: the class object builds the filter, and DllFreeMemory releases the
    // values GetValue hands back.
    auto getClassObject = reinterpret_cast<trelDllGetClassObjectFn>(module.Symbol("DllGetClassObject"));
    auto freeMemory = reinterpret_cast<trelDllFreeMemoryFn>(module.Symbol("DllFreeMemory"));
    if (!getClassObject || !freeMemory)
        return false;
    IClassFactory* factory = nullptr;
    if (getClassObject(&clsid, &IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK || !factory)
        return false;
    IFilter* filter = nullptr;
    HRESULT hr = factory->lpVtbl->CreateInstance(factory, nullptr, &IID_IFilter, reinterpret_cast<void**>(&filter));
    // The factory is released whether or not CreateInstance succeeded; only the filter is kept
    // from here on.
    factory->lpVtbl->Release(factory);
    if (hr != S_OK || !filter)
        return false;
    IPersistFile* persist = nullptr;
    // The file is handed to the filter through IPersistFile. A failure leaves ok false, but the
    // filter is still released at the end.
    bool ok = filter->lpVtbl->QueryInterface(filter, &IID_IPersistFile, reinterpret_cast<void**>(&persist)) == S_OK;
    if (ok) {
        const trelString name(file);
        ok = persist->lpVtbl->Load(persist, name.c_str(), 0) == S_OK;
        persist->lpVtbl->Release(persist);
    }
    uint32_t flags = 0;
    // Init runs only after a successful load; the flags it fills are not read.
    ok = ok && filter->lpVtbl->Init(filter, 0, 0, nullptr, &flags) == S_OK;
    // The guard caps the loop at a million chunks. Any GetChunk result other than S_OK ends the
    // loop, and that end does not make ok false.
    for (int guard = 0; ok && guard < 1000000; ++guard) {
        STAT_CHUNK stat;
        hr = filter->lpVtbl->GetChunk(filter, &stat);
        if (hr != S_OK)
            break;
        // Only chunks whose property is named by a string in the user-defined property set become
        // properties; every other chunk is skipped.
        if (stat.attribute.psProperty.ulKind != PRSPEC_LPWSTR || !stat.attribute.psProperty.lpwstr ||
            !trel_IsEqualGUID(stat.attribute.guidPropSet, FMTID_UserDefinedProperties))
            continue;
        trelString name(stat.attribute.psProperty.lpwstr);
        PROPVARIANT* value = nullptr;
        if (filter->lpVtbl->GetValue(filter, &value) == S_OK && value) {
            // A value that is not a BSTR still yields its property, with empty text. The name is
            // case-folded, so "Descr" and "DESCR" meet as one name. Repeated names are all kept in
            // order; FilterCatalog settles them.
            trelString text = value->vt == VT_BSTR && value->bstrVal ? trelString(value->bstrVal) : trelString();
            if (value->vt == VT_BSTR)
                freeMemory(value->bstrVal);
            freeMemory(value);
            props.emplace_back(trel_FoldCase(name), std::move(text));
        }
    }
    // The result reports only that the load and Init worked, however many properties were read.
    filter->lpVtbl->Release(filter);
    return ok;
}

// ---- the service's state ----------------------------------------------------------------

class Service {
public:
    // Every entry point reaches this one instance, so the worker's thread and flags, the work lock
    // and the loaded filter library are shared by all callers.
    static Service& Get()
    {
        static Service* service = new Service(); // lives until the process ends
        return *service;
    }

    // Starts the worker when the service runs and the worker is wanted.
    void Touch()
    {
        trelPlainLock lock(m_workerMutex);
        // A worker starts only when it is enabled, none is already joinable, and the service runs.
        // m_stop is reset because an earlier StopWorker left it true.
        if (m_workerEnabled && !m_thread.joinable() && ServiceRunning()) {
            m_stop = false;
            m_thread = std::thread([this] { Work(); });
        }
    }

    // The thread is moved out under the lock and joined outside it, because Work takes
    // m_workerMutex on every round. Joining while holding the lock would never return. Afterwards
    // m_thread is empty, so a later Touch can start a new worker.
    void StopWorker()
    {
        std::thread t;
        {
            trelPlainLock lock(m_workerMutex);
            m_stop = true;
            t = std::move(m_thread);
        }
        m_wake.notify_all();
        if (t.joinable())
            t.join();
    }

    // Disabling also stops and joins the running worker. Enabling starts nothing; a worker is
    // started only by the next Touch.
    void SetWorkerEnabled(bool enabled)
    {
        {
            trelPlainLock lock(m_workerMutex);
            m_workerEnabled = enabled;
        }
        if (!enabled)
            StopWorker();
    }

    // m_workMutex makes scans and filtering passes from the worker and from direct callers run one
    // after another. The result adds up each catalog's pending count after its scan; a catalog
    // that cannot be opened adds 0.
    int Scan()
    {
        trelPlainLock lock(m_workMutex);
        int pending = 0;
        for (const trelString& name : CatalogNames())
            pending += ScanCatalog(name);
        return pending;
    }

    // A negative n means no limit; otherwise each catalog is asked only for what remains. Example
    // with n = 64: the first catalog stores 40, the second is asked for 24, and once done reaches
    // 64 the rest are skipped.
    int FilterPending(int n)
    {
        trelPlainLock lock(m_workMutex);
        int done = 0;
        for (const trelString& name : CatalogNames()) {
            if (n >= 0 && done >= n)
                break;
            done += FilterCatalog(name, n < 0 ? -1 : n - done);
        }
        return done;
    }

private:
    // m_workerMutex is held only to read m_stop and to wait, and it is released during the work so
    // StopWorker can set m_stop meanwhile. Each round scans, stores at most 64 files, then sleeps
    // 500 ms or until notified with m_stop set.
    void Work()
    {
        trelPlainLock lock(m_workerMutex);
        while (!m_stop) {
            lock.Unlock();
            if (ServiceRunning()) {
                Scan();
                FilterPending(64);
            }
            lock.Lock();
            m_wake.wait_for(lock.Native(), std::chrono::milliseconds(500),
                            [this]() TREL_REQUIRES(m_workerMutex) { return m_stop; });
        }
    }

    // A catalog with no Location value, or an empty one, is skipped by both scanning and
    // filtering.
    static bool Location(trelStringView name, trelString& location)
    {
        return GetText(HKEY_LOCAL_MACHINE, CatalogKey(name), u"Location", location) && !location.empty();
    }

    // Every "*.tvxi" below the folder, with its size and time.
    static void Walk(const trelString& folder, std::vector<std::pair<trelString, trelFileInfo>>& out, int depth)
    {
        // Recursion stops 64 levels down, folders that cannot be listed are skipped silently, and
        // symlinks are not followed, so links cannot make the walk loop.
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
            } else if (e.name.size() > 5 &&
                       trel_EqualsNoCase(trelStringView(e.name).substr(e.name.size() - 5), u".tvxi")) {
                out.emplace_back(base + e.name, e);
            }
        }
    }

    int ScanCatalog(const trelString& name)
    {
        trelString location, error;
        Database db;
        // A catalog that cannot be located or opened counts as nothing pending.
        if (!Location(name, location) || !db.Open(location, true, error))
            return 0;
        std::vector<std::pair<trelString, trelFileInfo>> files;
        for (const trelString& scope : IncludedScopes(name))
            Walk(scope, files, 0);
        // The map points into files, which is not changed after this, so the pointers stay valid.
        // When two scopes reach the same path, emplace keeps the first entry.
        std::unordered_map<trelString, const trelFileInfo*> found;
        for (const auto& f : files)
            found.emplace(f.first, &f.second);

        // All the reconciling below runs in one write transaction. Paths are matched as exact
        // strings against the stored paths.
        if (!db.Exec("BEGIN IMMEDIATE"))
            return 0;
        std::unordered_map<trelString, std::tuple<int64_t, int64_t, int64_t>> known; // id, size, mtime
        if (sqlite3_stmt* st = db.Statement("SELECT id, path, size, mtime FROM docs")) {
            while (sqlite3_step(st) == SQLITE_ROW)
                known.emplace(ColumnText(st, 1),
                              std::make_tuple(sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 2),
                                              sqlite3_column_int64(st, 3)));
        }
        // Rows whose path was not found on disk in this scan are handed to RemoveValues.
        for (const auto& [path, row] : known) {
            if (!found.count(path))
                db.RemoveValues(std::get<0>(row), true); // a failure leaves it for the next scan
        }
        // A new path is inserted as pending. A known path whose size or modification time differs
        // is marked pending with the new values. Unchanged rows are left as they are, including
        // rows still pending from earlier.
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
        // The count covers every pending row, not only those this scan touched. In the test, after
        // one file changes and another is deleted, the scan returns 1.
        return static_cast<int>(QueryCount(db, "SELECT count(*) FROM docs WHERE pending = 1"));
    }

    // With a negative n every pending row is listed; otherwise at most n rows, lowest id first.
    int FilterCatalog(const trelString& name, int n) TREL_REQUIRES(m_workMutex)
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
        // The whole waiting list is read before anything is written, and the statement is reset to
        // end that read.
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
        // With nothing pending, or no filter registered for ".tvxi", the pass returns 0 and every
        // row stays pending for a later pass.
        if (waiting.empty() || !ResolveFilter(u".tvxi", library, clsid))
            return 0;
        // Files are stored in batches, one transaction each: a file is stored
        // whole (its savepoint) or not at all, and a batch that cannot be
        // committed leaves all of its files waiting.
        constexpr int kBatch = 256;
        int done = 0, inBatch = 0;
        bool open = false;
        // A committed batch adds its files to done. A failed COMMIT rolls back the whole batch, so
        // its files stay pending and are not counted.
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
            // A file the filter cannot read is skipped before any transaction is opened.
            if (!FilterFile(m_module, m_modulePath, library, clsid, path, props))
                continue; // stays waiting
            // The file as filtered (the filter may have rewritten it once).
            trelFileInfo info;
            // Size and time are read after filtering and stored below. A file the filter rewrote
            // therefore looks unchanged to the next scan, and the test of an ANSI file checks that
            // it is not filtered a second time.
            if (trelFileSystem::GetInfo(path, info) != 0)
                continue; // gone: the next scan removes it
            // The batch transaction opens on the first file to be stored. If BEGIN fails, that
            // file stays pending and the next file tries again.
            if (!open && !(open = db.Exec("BEGIN IMMEDIATE")))
                continue;
            if (!db.Exec("SAVEPOINT file"))
                continue;
            // The old values are removed inside the savepoint, so a failure further on brings them
            // back.
            bool ok = db.RemoveValues(id, false);
            for (size_t i = 0; ok && i < props.size(); ++i) {
                const auto& [propName, value] = props[i];
                // A name given twice keeps its last value (and only its words).
                bool last = true;
                // For props [descr=a, colour=r, descr=b], i=0 finds a later descr and is skipped,
                // so only descr=b and colour=r are stored. Each name is compared with every later
                // one.
                for (size_t k = i + 1; k < props.size() && last; ++k)
                    last = props[k].first != propName;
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
            // The row leaves the pending state with the size and time read after filtering.
            sqlite3_stmt* upd =
                ok ? db.Statement("UPDATE docs SET pending = 0, size = ?2, mtime = ?3 WHERE id = ?1") : nullptr;
            if (upd) {
                sqlite3_bind_int64(upd, 1, id);
                sqlite3_bind_int64(upd, 2, static_cast<int64_t>(info.size));
                sqlite3_bind_int64(upd, 3, info.modifiedTimeNs);
                ok = sqlite3_step(upd) == SQLITE_DONE;
            } else {
                ok = false;
            }
            // On success the savepoint is released into the batch. On failure the file is rolled
            // back to its old values and still waits; the savepoint is then released so the batch
            // goes on.
            if (ok) {
                db.Exec("RELEASE file");
                ++inBatch;
            } else {
                db.Exec("ROLLBACK TO file");
                db.Exec("RELEASE file");
            }
            // Every 256 stored files are committed; the commit after the loop covers the rest.
            if (inBatch >= kBatch)
                commit();
        }
        commit();
        return done;
    }

    trelPlainMutex m_workerMutex;
    // m_wake cuts the worker's 500 ms wait short when StopWorker sets m_stop.
    std::condition_variable m_wake;
    std::thread m_thread TREL_GUARDED_BY(m_workerMutex);
    bool m_stop TREL_GUARDED_BY(m_workerMutex) = false;
    // The worker starts out enabled; the tests disable it in SetUp.
    bool m_workerEnabled TREL_GUARDED_BY(m_workerMutex) = true;

    trelPlainMutex m_workMutex; // one scan or filtering pass at a time
    // The filter library stays loaded between passes. It is used only inside passes, hence the
    // work lock.
    trelModule m_module TREL_GUARDED_BY(m_workMutex);
    trelString m_modulePath TREL_GUARDED_BY(m_workMutex);
};

} // namespace

void TouchWorker()
{
    Service::Get().Touch();
}
void StopWorker()
{
    Service::Get().StopWorker();
}

} // namespace trelIndexParts

using trelIndexParts::Service;

int trelIndexService::Scan()
{
    return Service::Get().Scan();
}
int trelIndexService::FilterPending(int n)
{
    return Service::Get().FilterPending(n);
}
void trelIndexService::SetWorkerEnabled(bool enabled)
{
    Service::Get().SetWorkerEnabled(enabled);
}
// Shutdown stops and joins the worker but leaves m_workerEnabled as it is, so a later Touch can
// start a worker again.
void trelIndexService::Shutdown()
{
    Service::Get().StopWorker();
}
