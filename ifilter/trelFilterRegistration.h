#pragma once
// Registration of the index filter below HKEY_CLASSES_ROOT of the registry
// file: the persistent handler of ".tvxi" and the filter class with its
// module path. Keys that belong to the document type are only touched when
// they exist (".tvxi" itself is created when absent).
//
// Thread-safety: safe from any thread (each registry call is atomic; two
// registrations at once may interleave).
#include "ifilter/trelIFilter.h"
#include "platform/trelString.h"

class trelFilterRegistration {
public:
    // The filter class (also the persistent handler) and the other names the
    // registration writes.
    static constexpr const char16_t* kFilterClsid = u"{AA261FDE-AB29-429c-9DF1-0EDEABAAFB7E}";
    static constexpr const char16_t* kDocClsid = u"{7435A760-724A-4142-A9E9-FDD6C92CD421}";
    static constexpr const char16_t* kIFilterIid = u"{89BCB740-6119-101A-BCB7-00DD010655AF}";
    static constexpr const char16_t* kProgId = u"Trelwise.DocIndex";
    static constexpr const char16_t* kExtension = u".tvxi";

    // Registers the filter; the module path is empty when the module was not
    // found under one of its names (the class then gets no InprocServer32).
    // S_OK, or SELFREG_E_CLASS at the first failure.
    static HRESULT Register(trelStringView modulePath);
    // Removes the registration. S_OK when every step succeeded, else S_FALSE.
    static HRESULT Unregister(trelStringView modulePath);
    // This library's own file when its name (without folder and extension)
    // is one of the filter's four names, ignoring case; else empty.
    static trelString FindModule();
    static bool IsFilterModuleName(trelStringView path);
};
