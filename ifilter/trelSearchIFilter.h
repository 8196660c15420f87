#pragma once
// The index filter object: one object with two interfaces, IFilter (the
// primary pointer) and IPersistFile (a second pointer inside the object),
// that hands every row of an index file to the indexing service as one value
// chunk of the user-defined property set, named after the row: first the
// fifteen fixed names in their fixed order, then the other rows in file
// order.
//
// Thread-safety: the reference count is atomic; everything else is used by
// one caller at a time.
#include "ifilter/trelIFilter.h"
#include "platform/trelString.h"

#include <atomic>
#include <cstdint>
#include <vector>

// The module-wide count of live filters, live factories and server locks.
std::atomic<int32_t>& trel_FilterModuleCount();

class trelSearchIFilter {
public:
    // Index of the first custom property chunk, and of the end.
    static constexpr int kCustomIndex = 16;
    static constexpr int kEndIndex = 17;
    static constexpr int kFixedCount = 15;
    // The fixed property names, index 1 to 15.
    static const char16_t* const kFixedNames[kFixedCount];

    // Starts with one reference and counts itself on the module-wide count.
    trelSearchIFilter();
    ~trelSearchIFilter();
    trelSearchIFilter(const trelSearchIFilter&) = delete;
    trelSearchIFilter& operator=(const trelSearchIFilter&) = delete;

    // The two interface pointers.
    IFilter* GetFilter() { return &m_primary.itf; }
    IPersistFile* GetPersistFile() { return &m_persist.itf; }

    HRESULT QueryInterface(const IID* riid, void** ppv);
    uint32_t AddRef();
    uint32_t Release();

    HRESULT Init(uint32_t grfFlags, uint32_t cAttributes, const FULLPROPSPEC* aAttributes, uint32_t* pFlags);
    HRESULT GetChunk(STAT_CHUNK* pStat);
    HRESULT GetValue(PROPVARIANT** ppPropValue);

    HRESULT Load(const trelOleChar* pszFileName);
    HRESULT GetCurFile(trelOleChar** ppszFileName);

private:
    struct FilterPart {
        IFilter itf;
        trelSearchIFilter* owner;
    };
    struct PersistPart {
        IPersistFile itf;
        trelSearchIFilter* owner;
    };
    static trelSearchIFilter* From(IFilter* self) { return reinterpret_cast<FilterPart*>(self)->owner; }
    static trelSearchIFilter* From(IPersistFile* self) { return reinterpret_cast<PersistPart*>(self)->owner; }
    static const IFilterVtbl kFilterVtbl;
    static const IPersistFileVtbl kPersistVtbl;

    // The value of the property of the current chunk (index 1 to 16).
    const trelString& CurrentValue() const;
    const trelString& CurrentName() const;

    FilterPart m_primary;
    PersistPart m_persist;
    std::atomic<uint32_t> m_refs{1};
    trelString m_fileName;
    bool m_hasFileName = false;
    uint32_t m_chunkNumber = 0;
    int m_docStatus = 0;
    bool m_valueGiven = false;
    trelString m_fixed[kFixedCount];
    std::vector<trelString> m_customNames;
    std::vector<trelString> m_customValues;
    size_t m_customPos = 0;
};

// The class factory of the filter.
class trelSearchIFilterCF {
public:
    trelSearchIFilterCF();
    ~trelSearchIFilterCF();
    trelSearchIFilterCF(const trelSearchIFilterCF&) = delete;
    trelSearchIFilterCF& operator=(const trelSearchIFilterCF&) = delete;

    IClassFactory* GetClassFactory() { return &m_part.itf; }
    HRESULT QueryInterface(const IID* riid, void** ppv);
    uint32_t AddRef();
    uint32_t Release();
    HRESULT CreateInstance(IUnknown* outer, const IID* riid, void** ppv);

private:
    struct Part {
        IClassFactory itf;
        trelSearchIFilterCF* owner;
    };
    static trelSearchIFilterCF* From(IClassFactory* self) { return reinterpret_cast<Part*>(self)->owner; }
    static const IClassFactoryVtbl kVtbl;
    Part m_part;
    std::atomic<uint32_t> m_refs{1};
};

// The exports' work, in the library and in tests that link the filter.
HRESULT trel_FilterGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv);
HRESULT trel_FilterCanUnloadNow();
// A copy of the text in memory that DllFreeMemory frees; null without memory.
trelOleChar* trel_FilterAllocString(trelStringView text);
void trel_FilterFree(void* p);
