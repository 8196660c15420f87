#pragma once
// The binary interface of the index filter library ("trelwiseifilter.so"),
// as the indexing-service stand-in and the registration program load it with
// dlopen. Plain C: objects are structs whose first member points to a table
// of functions, in the slot order of the object's interfaces; every function
// takes the object as its first argument and answers a 32-bit result code
// with the usual meanings (below 0 fails).
//
// What the library hands out (the value of GetValue, its string, the name
// of GetCurFile) is freed with DllFreeMemory of the same library.
//
// Thread-safety: the module-wide count and the reference counts are atomic;
// one filter object is used by one caller at a time.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t HRESULT;
typedef char16_t trelOleChar; // UTF-16 code unit of the interface's texts

// Result codes.
#define TREL_HR(x) ((HRESULT)(uint32_t)(x))
#define S_OK TREL_HR(0x00000000u)
#define S_FALSE TREL_HR(0x00000001u)
#define E_NOTIMPL TREL_HR(0x80004001u)
#define E_NOINTERFACE TREL_HR(0x80004002u)
#define E_FAIL TREL_HR(0x80004005u)
#define E_UNEXPECTED TREL_HR(0x8000FFFFu)
#define E_OUTOFMEMORY TREL_HR(0x8007000Eu)
#define E_INVALIDARG TREL_HR(0x80070057u)
#define CLASS_E_NOAGGREGATION TREL_HR(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE TREL_HR(0x80040111u)
#define SELFREG_E_CLASS TREL_HR(0x80040201u)
#define FILTER_E_END_OF_CHUNKS TREL_HR(0x80041700u)
#define FILTER_E_NO_MORE_TEXT TREL_HR(0x80041701u)
#define FILTER_E_NO_MORE_VALUES TREL_HR(0x80041702u)

typedef struct trelGUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;

// Interface and class identifiers.
static const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const IID IID_IFilter = {0x89BCB740, 0x6119, 0x101A, {0xBC, 0xB7, 0x00, 0xDD, 0x01, 0x06, 0x55, 0xAF}};
// The filter class, also the persistent handler of ".tvxi".
static const CLSID CLSID_trelSearchIFilter = {
    0xAA261FDE, 0xAB29, 0x429C, {0x9D, 0xF1, 0x0E, 0xDE, 0xAB, 0xAA, 0xFB, 0x7E}};
// The document class of ".tvxi".
static const CLSID CLSID_trelDocIndex = {0x7435A760, 0x724A, 0x4142, {0xA9, 0xE9, 0xFD, 0xD6, 0xC9, 0x2C, 0xD4, 0x21}};
// Property set of every chunk (user-defined properties).
static const GUID FMTID_UserDefinedProperties = {
    0xD5CDD505, 0x2E9C, 0x101B, {0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE}};

// Init flags, chunk kinds.
#define IFILTER_FLAGS_OLE_PROPERTIES 1u
#define CHUNK_TEXT 1u
#define CHUNK_VALUE 2u
#define CHUNK_NO_BREAK 0u
#define CHUNK_EOW 1u
#define CHUNK_EOS 2u
#define CHUNK_EOP 3u
#define CHUNK_EOC 4u
#define PRSPEC_LPWSTR 0u
#define PRSPEC_PROPID 1u
// The system's default locale of the chunks (English, United States).
#define TREL_FILTER_LOCALE 0x0409u

// Value types.
#define VT_EMPTY 0u
#define VT_BSTR 8u

typedef struct trelPropSpec {
    uint32_t ulKind; // PRSPEC_LPWSTR or PRSPEC_PROPID
    union {
        uint32_t propid;
        const trelOleChar* lpwstr; // owned by the filter, valid until its next GetChunk
    };
} PROPSPEC;

typedef struct trelFullPropSpec {
    GUID guidPropSet;
    PROPSPEC psProperty;
} FULLPROPSPEC;

typedef struct trelStatChunk {
    uint32_t idChunk;
    uint32_t breakType;
    uint32_t flags;
    uint32_t locale;
    FULLPROPSPEC attribute;
    uint32_t idChunkSource;
    uint32_t cwcStartSource;
    uint32_t cwcLenSource;
} STAT_CHUNK;

typedef struct trelFilterRegion {
    uint32_t idChunk;
    uint32_t cwcStart;
    uint32_t cwcExtent;
} FILTERREGION;

// A property value. For VT_BSTR, bstrVal is a NUL-terminated UTF-16 text of
// its own, freed with DllFreeMemory before the value itself.
typedef struct trelPropVariant {
    uint16_t vt;
    uint16_t reserved1;
    uint16_t reserved2;
    uint16_t reserved3;
    union {
        trelOleChar* bstrVal;
        int64_t hVal;
    };
} PROPVARIANT;

// ---- interfaces ------------------------------------------------------------

typedef struct IUnknown IUnknown;
typedef struct IClassFactory IClassFactory;
typedef struct IFilter IFilter;
typedef struct IPersistFile IPersistFile;

typedef struct IUnknownVtbl {
    HRESULT (*QueryInterface)(IUnknown* self, const IID* riid, void** ppv);
    uint32_t (*AddRef)(IUnknown* self);
    uint32_t (*Release)(IUnknown* self);
} IUnknownVtbl;
struct IUnknown {
    const IUnknownVtbl* lpVtbl;
};

typedef struct IClassFactoryVtbl {
    HRESULT (*QueryInterface)(IClassFactory* self, const IID* riid, void** ppv);
    uint32_t (*AddRef)(IClassFactory* self);
    uint32_t (*Release)(IClassFactory* self);
    HRESULT (*CreateInstance)(IClassFactory* self, IUnknown* outer, const IID* riid, void** ppv);
    HRESULT (*LockServer)(IClassFactory* self, int32_t lock);
} IClassFactoryVtbl;
struct IClassFactory {
    const IClassFactoryVtbl* lpVtbl;
};

// The formatter lays the wrapped member out differently on each pass.
// clang-format off
typedef struct IFilterVtbl {
    HRESULT (*QueryInterface)(IFilter* self, const IID* riid, void** ppv);
    uint32_t (*AddRef)(IFilter* self);
    uint32_t (*Release)(IFilter* self);
    HRESULT (*Init)(IFilter* self, uint32_t grfFlags, uint32_t cAttributes, const FULLPROPSPEC* aAttributes,
                    uint32_t* pFlags);
    HRESULT (*GetChunk)(IFilter* self, STAT_CHUNK* pStat);
    HRESULT (*GetText)(IFilter* self, uint32_t* pcwcBuffer, trelOleChar* awcBuffer);
    HRESULT (*GetValue)(IFilter* self, PROPVARIANT** ppPropValue);
    HRESULT (*BindRegion)(IFilter* self, FILTERREGION origPos, const IID* riid, void** ppunk);
} IFilterVtbl;
// clang-format on
struct IFilter {
    const IFilterVtbl* lpVtbl;
};

typedef struct IPersistFileVtbl {
    HRESULT (*QueryInterface)(IPersistFile* self, const IID* riid, void** ppv);
    uint32_t (*AddRef)(IPersistFile* self);
    uint32_t (*Release)(IPersistFile* self);
    HRESULT (*GetClassID)(IPersistFile* self, CLSID* pClassID);
    HRESULT (*IsDirty)(IPersistFile* self);
    HRESULT (*Load)(IPersistFile* self, const trelOleChar* pszFileName, uint32_t dwMode);
    HRESULT (*Save)(IPersistFile* self, const trelOleChar* pszFileName, int32_t fRemember);
    HRESULT (*SaveCompleted)(IPersistFile* self, const trelOleChar* pszFileName);
    HRESULT (*GetCurFile)(IPersistFile* self, trelOleChar** ppszFileName);
} IPersistFileVtbl;
struct IPersistFile {
    const IPersistFileVtbl* lpVtbl;
};

// ---- the library's exports -------------------------------------------------

typedef HRESULT (*trelDllGetClassObjectFn)(const CLSID* rclsid, const IID* riid, void** ppv);
typedef HRESULT (*trelDllCanUnloadNowFn)(void);
typedef HRESULT (*trelDllRegisterServerFn)(void);
typedef HRESULT (*trelDllUnregisterServerFn)(void);
typedef void (*trelDllFreeMemoryFn)(void* p);

#define TREL_IFILTER_EXPORT __attribute__((visibility("default")))

TREL_IFILTER_EXPORT HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv);
TREL_IFILTER_EXPORT HRESULT DllCanUnloadNow(void);
TREL_IFILTER_EXPORT HRESULT DllRegisterServer(void);
TREL_IFILTER_EXPORT HRESULT DllUnregisterServer(void);
// Frees a value, a value's text or a name the library handed out.
TREL_IFILTER_EXPORT void DllFreeMemory(void* p);

#ifdef __cplusplus
}

inline bool trel_IsEqualGUID(const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 && __builtin_memcmp(a.Data4, b.Data4, 8) == 0;
}
#endif
