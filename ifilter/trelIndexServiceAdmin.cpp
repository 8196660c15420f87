// The administration objects of the index service: the server (start,
// stop, catalogs), a catalog (scopes, counts, location) and a scope.
#include "ifilter/trelIndexServiceParts.h"

#include "platform/trelFileSystem.h"

#include <algorithm>

namespace trelIndexParts {
namespace {

// Holds only the path it was made with and never reads the registry again, so Path answers the
// stored path even after the scope or its catalog is gone.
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

// Keeps only the catalog's name; each call reads the registry or the index afresh. After the
// catalog is removed, its calls fail or answer empty.
class CatalogAdmin : public trelCatalogAdmin {
public:
    explicit CatalogAdmin(trelString name) : m_name(std::move(name)) {}

    HRESULT AddScope(trelStringView path, bool exclude, std::unique_ptr<trelScopeAdmin>& scope) override
    {
        // The output is cleared first, so every failing path leaves no scope.
        scope.reset();
        if (HRESULT hr = Check(trelIndexCall::AddScope))
            return hr;
        // The catalog is checked again because it may have been removed since this object was
        // made.
        if (path.empty() || !CatalogExists(m_name))
            return E_INVALIDARG;
        std::string data(4, '\0');
        // The path becomes a value name under the catalog's Scopes key: dword 1 excludes, 0
        // includes, as IncludedScopes reads it. Adding a path again overwrites its flag.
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
        // Running needs both the service flag and the catalog's key; no stop state is kept for a
        // single catalog.
        running = ServiceRunning() && CatalogExists(m_name);
        return S_OK;
    }
    HRESULT StartCatalog() override
    {
        if (HRESULT hr = Check(trelIndexCall::StartCatalog))
            return hr;
        if (!ServiceRunning())
            return E_FAIL;
        // Starting a catalog only wakes the shared worker; there is nothing to start for one
        // catalog alone.
        TouchWorker();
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
        // Up to date means no document row has pending = 1. Before the index file exists, Counts
        // leaves waiting at 0, so a fresh catalog reports up to date.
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
        // The first included scope in the registry's enumeration order.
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
        // An index that does not exist yet is no error: the outputs keep the zeros the callers
        // set.
        if (!trelFileSystem::IsFile(DatabasePath(location)))
            return S_OK;
        // The handle goes back to the pool when pooled leaves scope, also on the E_FAIL returns
        // below.
        PooledDatabase pooled;
        if (!pooled.Acquire(location, error))
            return E_FAIL;
        Database& db = *pooled;
        if (total) {
            // QueryCount answers -1 on failure. Larger counts are clamped, so 3,000,000,000 rows
            // report 2147483647.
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
        // Asking whether the service runs also starts the worker when it does, so the first use in
        // the process starts it.
        running = ServiceRunning();
        if (running)
            TouchWorker();
        return S_OK;
    }
    HRESULT Start() override
    {
        if (HRESULT hr = Check(trelIndexCall::Start))
            return hr;
        // A service that already runs gets no registry write; either way the worker is woken.
        if (!ServiceRunning() && !SetServiceRunning(true))
            return E_FAIL;
        TouchWorker();
        return S_OK;
    }
    HRESULT Stop() override
    {
        if (HRESULT hr = Check(trelIndexCall::Stop))
            return hr;
        // The worker is stopped and waited for before the flag is written, so it is down after
        // Stop even when the write fails.
        StopWorker();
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
        // An existing name answers E_INVALIDARG rather than opening that catalog.
        if (!IsCatalogName(name) || location.empty() || CatalogExists(name))
            return E_INVALIDARG;
        // An existing directory is used as it is; otherwise it is created with its parents.
        if (!trelFileSystem::IsDirectory(location) && trelFileSystem::CreateDirectories(location) != 0)
            return E_FAIL;
        // The catalog exists once this write makes its key; before that, CatalogExists still
        // answers false for the name.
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
        // The location is read before the key is deleted, since it is gone afterwards. A missing
        // value leaves it empty, which skips the file removal below.
        GetText(HKEY_LOCAL_MACHINE, CatalogKey(name), u"Location", location);
        if (HRESULT hr = DeleteKeyTree(HKEY_LOCAL_MACHINE, CatalogKey(name)); hr != S_OK)
            return hr;
        if (deleteFolder && !location.empty()) {
            // The pool's idle handles on this index are closed first, so none of them still holds
            // the files being deleted.
            DatabasePool::Get().Drop(location);
            // The empty suffix is the database file itself. Files that are absent are skipped, and
            // the first failed delete answers E_FAIL after the key is already removed.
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
} // namespace trelIndexParts

using trelIndexParts::AdminIndexServer;
using trelIndexParts::Check;

std::unique_ptr<trelAdminIndexServer> trel_CreateAdminIndexServer()
{
    // Any code the hook gives, even a positive one, makes creation answer null instead of a code.
    if (Check(trelIndexCall::CreateAdmin) != S_OK)
        return nullptr;
    return std::make_unique<AdminIndexServer>();
}
