/*
 * Implements an index filter and its class factory as C-style objects whose function tables
 * forward to C++ members. The factory's CreateInstance builds a filter; IPersistFile::Load only
 * stores the file name; Init reads that index file with trelIdxFileReader and sorts its rows into
 * the fifteen fixed slots and a list of other rows; GetChunk then steps m_docStatus through 1 to
 * 15, 16 for the other rows, and 17 for the end; GetValue hands out the current row's value once
 * per chunk. So the calls must come in the order Load, Init, GetChunk, GetValue. Every live
 * filter, live factory and server lock adds one to a shared atomic count, and
 * trel_FilterCanUnloadNow reports S_OK only when that count is zero.
 */
#include "ifilter/trelSearchIFilter.h"

#include "ifilter/trelIdxFileReader.h"
#include "platform/trelCaseFold.h"
#include "platform/trelDebugOutput.h"
#include "platform/trelFormat.h"

#include <cstdlib>
#include <cstring>
#include <new>

std::atomic<int32_t>& trel_FilterModuleCount()
{
    // A function-local static, so the count exists on first use, whichever object or entry point
    // touches it first.
    static std::atomic<int32_t> count{0};
    return count;
}

trelOleChar* trel_FilterAllocString(trelStringView text)
{
    // One extra unit for the terminator: a 3-character text takes 4 * sizeof(trelOleChar). The
    // block comes from malloc, so it must be released with trel_FilterFree.
    auto* p = static_cast<trelOleChar*>(std::malloc((text.size() + 1) * sizeof(trelOleChar)));
    if (!p)
        return nullptr;
    // memcpy is skipped for an empty view because data() may then be null, and passing null to
    // memcpy is undefined even with a size of zero.
    if (!text.empty())
        std::memcpy(p, text.data(), text.size() * sizeof(trelOleChar));
    p[text.size()] = 0;
    return p;
}

void trel_FilterFree(void* p)
{
    std::free(p);
}

namespace {

void Trace(trelStringView text)
{
    // Each trace is sent as a single line ending in CR LF.
    trel_OutputDebugString(trelString(text) + u"\r\n");
}

trelString FromOle(const trelOleChar* text)
{
    // Counts units up to the terminator, so text must be non-null and terminated.
    size_t n = 0;
    while (text[n])
        ++n;
    return trelString(text, n);
}

} // namespace

// ---- the filter ------------------------------------------------------------

const char16_t* const trelSearchIFilter::kFixedNames[kFixedCount] = {
    u"DocName", u"Rev",    u"IsLRev",  u"ModifD", u"CreateD", u"Config", u"Descr",  u"Number",
    u"Owner",   u"Author", u"Project", u"Status", u"Configs", u"IsLib",  u"Indexed"};

// The entries must follow the field order of IFilterVtbl. Each lambda turns the interface pointer
// back into its owning object through From.
const IFilterVtbl trelSearchIFilter::kFilterVtbl = {
    [](IFilter* self, const IID* riid, void** ppv) { return From(self)->QueryInterface(riid, ppv); },
    [](IFilter* self) { return From(self)->AddRef(); },
    [](IFilter* self) { return From(self)->Release(); },
    [](IFilter* self, uint32_t grfFlags, uint32_t cAttributes, const FULLPROPSPEC* aAttributes, uint32_t* pFlags) {
        return From(self)->Init(grfFlags, cAttributes, aAttributes, pFlags);
    },
    [](IFilter* self, STAT_CHUNK* pStat) { return From(self)->GetChunk(pStat); },
    // Every chunk is a value chunk: the service never asks for text.
    [](IFilter*, uint32_t*, trelOleChar*) -> HRESULT { return S_OK; },
    [](IFilter* self, PROPVARIANT** ppPropValue) { return From(self)->GetValue(ppPropValue); },
    [](IFilter*, FILTERREGION, const IID*, void**) -> HRESULT {
        // Region binding is not supported; this entry only traces and refuses.
        Trace(u"trelSearchIFilter::BindRegion()");
        return E_NOTIMPL;
    },
};

const IPersistFileVtbl trelSearchIFilter::kPersistVtbl = {
    [](IPersistFile* self, const IID* riid, void** ppv) { return From(self)->QueryInterface(riid, ppv); },
    [](IPersistFile* self) { return From(self)->AddRef(); },
    [](IPersistFile* self) { return From(self)->Release(); },
    [](IPersistFile*, CLSID* pClassID) -> HRESULT {
        Trace(u"trelSearchIFilter::GetClassID()");
        if (!pClassID)
            return E_INVALIDARG;
        *pClassID = CLSID_trelSearchIFilter;
        return S_OK;
    },
    [](IPersistFile*) -> HRESULT { return S_FALSE; },
    [](IPersistFile* self, const trelOleChar* pszFileName, uint32_t) { return From(self)->Load(pszFileName); },
    [](IPersistFile*, const trelOleChar*, int32_t) -> HRESULT { return E_FAIL; },
    [](IPersistFile*, const trelOleChar*) -> HRESULT { return S_OK; },
    [](IPersistFile* self, trelOleChar** ppszFileName) { return From(self)->GetCurFile(ppszFileName); },
};

// Both interface parts get their table and a back-pointer to this object. m_refs starts at 1, and
// that reference belongs to whoever called new.
trelSearchIFilter::trelSearchIFilter()
{
    m_primary.itf.lpVtbl = &kFilterVtbl;
    m_primary.owner = this;
    m_persist.itf.lpVtbl = &kPersistVtbl;
    m_persist.owner = this;
    trel_FilterModuleCount().fetch_add(1);
}

trelSearchIFilter::~trelSearchIFilter()
{
    trel_FilterModuleCount().fetch_sub(1);
}

// IUnknown and IPersist resolve to the second pointer and IFilter to the first. Either pointer's
// AddRef and Release act on the one shared m_refs.
HRESULT trelSearchIFilter::QueryInterface(const IID* riid, void** ppv)
{
    Trace(u"trelSearchIFilter::QueryInterface()");
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    // *ppv is already null, so a null riid leaves the caller holding nothing.
    if (!riid)
        return E_NOINTERFACE;
    if (trel_IsEqualGUID(*riid, IID_IFilter))
        *ppv = GetFilter();
    else if (trel_IsEqualGUID(*riid, IID_IPersistFile) || trel_IsEqualGUID(*riid, IID_IPersist) ||
             trel_IsEqualGUID(*riid, IID_IUnknown))
        *ppv = GetPersistFile();
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

uint32_t trelSearchIFilter::AddRef()
{
    return m_refs.fetch_add(1) + 1;
}

// fetch_sub returns the value before the decrement: releasing at 1 gives left 0 and deletes the
// object. The return value comes from the local copy because the members are gone after delete.
uint32_t trelSearchIFilter::Release()
{
    const uint32_t left = m_refs.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}

// grfFlags is not used.
HRESULT trelSearchIFilter::Init(uint32_t, uint32_t cAttributes, const FULLPROPSPEC* aAttributes, uint32_t* pFlags)
{
    Trace(u"trelSearchIFilter::Init()");
    // Every Init starts from nothing, so that a second Init gives the same
    // chunks as the first.
    m_docStatus = 0;
    m_valueGiven = false;
    for (trelString& value : m_fixed)
        value.clear();
    m_customNames.clear();
    m_customValues.clear();
    // With no loaded name, or when Read returns nonzero (for example a missing file), every fixed
    // slot stays empty and there are no other rows, so GetChunk yields fifteen chunks with empty
    // values.
    if (m_hasFileName) {
        std::vector<trelIdxFileRow> rows;
        if (trelIdxFileReader::Read(m_fileName, rows) == 0) {
            for (trelIdxFileRow& row : rows) {
                int fixed = -1;
                // Names match the fixed list without regard to case. When a fixed name appears
                // twice, the later row overwrites the slot; repeated other names are all kept, in
                // file order.
                for (int i = 0; i < kFixedCount && fixed < 0; ++i)
                    if (trel_EqualsNoCase(row.first, kFixedNames[i]))
                        fixed = i;
                if (fixed >= 0) {
                    m_fixed[fixed] = std::move(row.second);
                } else {
                    m_customNames.push_back(std::move(row.first));
                    m_customValues.push_back(std::move(row.second));
                }
            }
        }
    }
    if (cAttributes > 0 && !aAttributes)
        return E_INVALIDARG;
    if (pFlags)
        *pFlags = IFILTER_FLAGS_OLE_PROPERTIES;
    // Chunk ids restart at 1. m_docStatus stays 0, meaning no chunk yet, so a GetValue before the
    // first GetChunk answers FILTER_E_NO_MORE_VALUES.
    m_chunkNumber = 1;
    m_customPos = 0;
    return S_OK;
}

const trelString& trelSearchIFilter::CurrentValue() const
{
    // Status 1 to 15 maps to m_fixed[0] to m_fixed[14]; 16 maps to the current other row. The
    // caller must make sure the status is in 1 to 16.
    return m_docStatus == kCustomIndex ? m_customValues[m_customPos] : m_fixed[m_docStatus - 1];
}

const trelString& trelSearchIFilter::CurrentName() const
{
    return m_customNames[m_customPos];
}

// Worked through with two other rows: calls 1 to 15 raise the status to 15; the 16th call raises
// it to 16 with m_customPos 0; the 17th call stays at 16 with m_customPos 1; the 18th call reaches
// 17. Without other rows, the 16th call goes straight from 15 to 17.
HRESULT trelSearchIFilter::GetChunk(STAT_CHUNK* pStat)
{
    Trace(u"trelSearchIFilter::GetChunk()");
    if (m_docStatus < kEndIndex) {
        if (m_docStatus == kFixedCount && m_customNames.empty())
            m_docStatus = kEndIndex;
        else if (m_docStatus == kCustomIndex && m_customPos + 1 < m_customNames.size())
            ++m_customPos;
        else if (m_docStatus == kCustomIndex)
            m_docStatus = kEndIndex;
        else
            ++m_docStatus;
    }
    // The end is sticky: every later call returns FILTER_E_END_OF_CHUNKS until the next Init.
    if (m_docStatus >= kEndIndex)
        return FILTER_E_END_OF_CHUNKS;
    if (!pStat)
        return E_INVALIDARG;
    std::memset(pStat, 0, sizeof(*pStat));
    pStat->idChunk = m_chunkNumber;
    pStat->idChunkSource = m_chunkNumber;
    pStat->breakType = CHUNK_EOP;
    pStat->flags = CHUNK_VALUE;
    pStat->locale = TREL_FILTER_LOCALE;
    pStat->attribute.guidPropSet = FMTID_UserDefinedProperties;
    pStat->attribute.psProperty.ulKind = PRSPEC_LPWSTR;
    // The name points into kFixedNames or into m_customNames, so it stays valid only until the
    // next Init or the filter's destruction, and the caller must not free it.
    pStat->attribute.psProperty.lpwstr =
        m_docStatus == kCustomIndex ? CurrentName().c_str() : kFixedNames[m_docStatus - 1];
    pStat->cwcStartSource = 0;
    pStat->cwcLenSource = 0;
    // Clearing this lets each chunk answer GetValue once. A chunk whose value is never asked for
    // does not shift the chunks that follow.
    m_valueGiven = false;
    ++m_chunkNumber;
    return S_OK;
}

HRESULT trelSearchIFilter::GetValue(PROPVARIANT** ppPropValue)
{
    Trace(trel_Format(u"trelSearchIFilter::GetValue() - m_docStatus: %d", m_docStatus));
    // This check comes first, so a repeated call answers FILTER_E_NO_MORE_VALUES even when
    // ppPropValue is null.
    if (m_valueGiven)
        return FILTER_E_NO_MORE_VALUES;
    if (!ppPropValue)
        return E_INVALIDARG;
    // Status 0 means before the first chunk and 17 means past the end; neither has a value.
    if (m_docStatus < 1 || m_docStatus > kCustomIndex)
        return FILTER_E_NO_MORE_VALUES;
    // calloc zeroes the whole PROPVARIANT. The caller frees both the string and the variant
    // through the library's free entry point, as the tests do.
    auto* value = static_cast<PROPVARIANT*>(std::calloc(1, sizeof(PROPVARIANT)));
    if (!value)
        return E_OUTOFMEMORY;
    value->vt = VT_BSTR;
    value->bstrVal = trel_FilterAllocString(CurrentValue());
    // If copying the value fails, a one-terminator empty string is tried instead.
    if (!value->bstrVal)
        value->bstrVal = trel_FilterAllocString(trelStringView());
    m_valueGiven = true;
    *ppPropValue = value;
    return S_OK;
}

// Only the name is kept; the file is read at Init, so a missing file is not an error here. The
// mode argument is ignored.
HRESULT trelSearchIFilter::Load(const trelOleChar* pszFileName)
{
    if (!pszFileName)
        return E_INVALIDARG;
    // Copying the name can throw. Catching it turns the failure into an HRESULT instead of letting
    // an exception escape through the C function table. m_hasFileName is set only after the copy
    // succeeds.
    try {
        m_fileName = FromOle(pszFileName);
        m_hasFileName = true;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Returns a fresh copy that the caller frees. E_FAIL means Load has not succeeded yet.
HRESULT trelSearchIFilter::GetCurFile(trelOleChar** ppszFileName)
{
    if (!ppszFileName)
        return E_INVALIDARG;
    *ppszFileName = nullptr;
    if (!m_hasFileName)
        return E_FAIL;
    *ppszFileName = trel_FilterAllocString(m_fileName);
    return *ppszFileName ? S_OK : E_OUTOFMEMORY;
}

// ---- the class factory -----------------------------------------------------

const IClassFactoryVtbl trelSearchIFilterCF::kVtbl = {
    [](IClassFactory* self, const IID* riid, void** ppv) { return From(self)->QueryInterface(riid, ppv); },
    [](IClassFactory* self) { return From(self)->AddRef(); },
    [](IClassFactory* self) { return From(self)->Release(); },
    [](IClassFactory* self, IUnknown* outer, const IID* riid, void** ppv) {
        return From(self)->CreateInstance(outer, riid, ppv);
    },
    [](IClassFactory*, int32_t lock) -> HRESULT {
        // LockServer changes the same count that live objects use. A lock therefore keeps
        // trel_FilterCanUnloadNow at S_FALSE after every object is gone, until a matching unlock.
        if (lock)
            trel_FilterModuleCount().fetch_add(1);
        else
            trel_FilterModuleCount().fetch_sub(1);
        return S_OK;
    },
};

trelSearchIFilterCF::trelSearchIFilterCF()
{
    m_part.itf.lpVtbl = &kVtbl;
    m_part.owner = this;
    trel_FilterModuleCount().fetch_add(1);
}

trelSearchIFilterCF::~trelSearchIFilterCF()
{
    Trace(u"trelSearchIFilterCF::~trelSearchIFilterCF()");
    trel_FilterModuleCount().fetch_sub(1);
}

// IClassFactory and IUnknown both resolve to the single interface pointer.
HRESULT trelSearchIFilterCF::QueryInterface(const IID* riid, void** ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (!riid || !(trel_IsEqualGUID(*riid, IID_IClassFactory) || trel_IsEqualGUID(*riid, IID_IUnknown)))
        return E_NOINTERFACE;
    *ppv = GetClassFactory();
    AddRef();
    return S_OK;
}

uint32_t trelSearchIFilterCF::AddRef()
{
    return m_refs.fetch_add(1) + 1;
}

uint32_t trelSearchIFilterCF::Release()
{
    const uint32_t left = m_refs.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}

// References go from 1 at construction to 2 after QueryInterface, then Release drops the
// construction reference, leaving the caller's one. If QueryInterface fails, the count is still 1,
// so the object is deleted directly and E_UNEXPECTED is reported rather than E_NOINTERFACE.
HRESULT trelSearchIFilterCF::CreateInstance(IUnknown* outer, const IID* riid, void** ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* filter = new (std::nothrow) trelSearchIFilter();
    if (!filter)
        return E_OUTOFMEMORY;
    if (filter->QueryInterface(riid, ppv) != S_OK) {
        delete filter;
        return E_UNEXPECTED;
    }
    filter->Release();
    return S_OK;
}

// ---- module entry points ---------------------------------------------------

HRESULT trel_FilterGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    // Only the filter's class id is served. Each call builds a new factory, using the same
    // QueryInterface-then-Release hand-over as CreateInstance.
    if (!rclsid || !trel_IsEqualGUID(*rclsid, CLSID_trelSearchIFilter))
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) trelSearchIFilterCF();
    if (!factory)
        return E_OUTOFMEMORY;
    if (factory->QueryInterface(riid, ppv) != S_OK) {
        delete factory;
        return E_UNEXPECTED;
    }
    factory->Release();
    return S_OK;
}

HRESULT trel_FilterCanUnloadNow()
{
    // Greater than zero means some filter, factory or server lock is still alive.
    return trel_FilterModuleCount().load() > 0 ? S_FALSE : S_OK;
}
