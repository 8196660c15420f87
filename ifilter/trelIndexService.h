#pragma once
// The indexing service and its catalogs, as the catalog indexer administers
// and queries them: the administration objects (server, catalog, scope), a
// connection that takes the catalog's statements and a forward-only record
// set of a query's rows.
//
// State: whether the service runs is the registry value
// HKLM\SYSTEM\CurrentControlSet\Control\ContentIndex "Stopped" (running
// unless it is 1); each catalog is the key ...\ContentIndex\Catalogs\<name>
// with its "Location" folder and its scopes as the values of its "Scopes"
// key (the path, dword 0 = included). A catalog's documents live in
// <location>/index.sqlite (WAL; every connection has its own handle while
// open; idle handles are kept for the next one).
//
// While the service runs (from the first use in the process), one worker
// thread walks the included scopes for new, changed (size, modification time
// in ns) and removed "*.tvxi" files and filters the waiting ones through the
// filter library that the registry names for the extension
// (HKCR\.tvxi\PersistentHandler -> CLSID\{handler}\PersistentAddinsRegistered
// \{IFilter} -> CLSID\{filter}\InprocServer32), loaded with dlopen. A file
// whose filter cannot be had stays waiting. Tests turn the worker off and
// drive the same steps with Scan and FilterPending.
//
// Every call answers a result code (S_OK, or below 0 on failure) and can be
// made to fail by the fault hook below.
//
// Thread-safety: every object may be used from one thread at a time; the
// service's state is safe from any thread.
#include "ifilter/trelIFilter.h"
#include "platform/trelString.h"

#include <cstdint>
#include <memory>
#include <vector>

// ---- fault hook -------------------------------------------------------------

enum class trelIndexCall : int {
    CreateAdmin,
    IsRunning,
    Start,
    Stop,
    GetCatalogByName,
    AddCatalog,
    RemoveCatalog,
    AddScope,
    IsCatalogRunning,
    StartCatalog,
    IsUpToDate,
    TotalDocumentCount,
    DocumentsToFilter,
    CatalogLocation,
    GetScope,
    ScopePath,
    ConnectionOpen,
    Execute,
    RecordsetOpen,
    Count_
};
// The next calls of the kind fail with the code (times: how many; 0 = all).
void trel_IndexFaultSet(trelIndexCall call, HRESULT code, uint32_t times = 0);
void trel_IndexFaultClearAll();

// ---- administration ---------------------------------------------------------

class trelScopeAdmin {
public:
    virtual ~trelScopeAdmin() = default;
    virtual HRESULT Path(trelString& path) = 0;
};

class trelCatalogAdmin {
public:
    virtual ~trelCatalogAdmin() = default;
    virtual HRESULT AddScope(trelStringView path, bool exclude, std::unique_ptr<trelScopeAdmin>& scope) = 0;
    virtual HRESULT IsCatalogRunning(bool& running) = 0;
    virtual HRESULT StartCatalog() = 0;
    virtual HRESULT IsUpToDate(bool& upToDate) = 0;
    virtual HRESULT TotalDocumentCount(int32_t& count) = 0;
    virtual HRESULT DocumentsToFilter(int32_t& count) = 0;
    virtual HRESULT CatalogLocation(trelString& location) = 0;
    // The current scope (the first included one); S_FALSE and none without.
    virtual HRESULT GetScope(std::unique_ptr<trelScopeAdmin>& scope) = 0;
};

class trelAdminIndexServer {
public:
    virtual ~trelAdminIndexServer() = default;
    virtual HRESULT IsRunning(bool& running) = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetCatalogByName(trelStringView name, std::unique_ptr<trelCatalogAdmin>& catalog) = 0;
    virtual HRESULT AddCatalog(trelStringView name, trelStringView location,
                               std::unique_ptr<trelCatalogAdmin>& catalog) = 0;
    // Removes the catalog's key; with deleteFolder also its index files
    // (index.sqlite and its WAL files), never the location folder itself.
    virtual HRESULT RemoveCatalog(trelStringView name, bool deleteFolder) = 0;
};

// A new administration object; null when it cannot be created.
std::unique_ptr<trelAdminIndexServer> trel_CreateAdminIndexServer();

// ---- queries ----------------------------------------------------------------

class trelIndexRecordset;

class trelIndexConnection {
public:
    trelIndexConnection();
    ~trelIndexConnection();
    trelIndexConnection(const trelIndexConnection&) = delete;
    trelIndexConnection& operator=(const trelIndexConnection&) = delete;

    // "PROVIDER=MSIDXS;DATA SOURCE=<catalog>". Fails while the service is
    // stopped or when the catalog is unknown.
    HRESULT Open(trelStringView connectionString);
    // A SET PROPERTYNAME statement (the only kind it takes).
    HRESULT Execute(trelStringView statement);
    void Close();
    // The description of the last failure.
    const trelString& ErrorDescription() const { return m_error; }

private:
    friend class trelIndexRecordset;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    trelString m_error;
};

class trelIndexRecordset {
public:
    trelIndexRecordset();
    ~trelIndexRecordset();
    trelIndexRecordset(const trelIndexRecordset&) = delete;
    trelIndexRecordset& operator=(const trelIndexRecordset&) = delete;

    // Runs a SELECT over the connection's catalog. A syntax error, an
    // undeclared column or a closed connection fails with a description.
    HRESULT Open(trelStringView query, trelIndexConnection& connection);
    bool IsEOF() const;
    HRESULT MoveNext();
    // A column of the current row by its name in the select list (caseless).
    HRESULT GetText(trelStringView column, trelString& value) const;
    HRESULT GetInt(trelStringView column, int32_t& value) const;
    const trelString& ErrorDescription() const { return m_error; }

private:
    std::vector<trelString> m_columns; // folded
    std::vector<std::vector<trelString>> m_rows;
    size_t m_current = 0;
    trelString m_error;
};

// ---- the service ------------------------------------------------------------

class trelIndexService {
public:
    // The rank every row carries.
    static constexpr int32_t kRank = 1000;
    static constexpr const char16_t* kRegistryKey = u"SYSTEM\\CurrentControlSet\\Control\\ContentIndex";

    // Walks every catalog's scopes once; records new, changed and removed
    // files. Returns how many files it found to filter.
    static int Scan();
    // Filters up to n waiting files (all when n < 0); returns how many were
    // filtered.
    static int FilterPending(int n = -1);
    // Whether the background worker runs while the service runs (default
    // on). Turning it off stops it and waits for it.
    static void SetWorkerEnabled(bool enabled);
    // Stops the worker (the server's shutdown).
    static void Shutdown();
};
