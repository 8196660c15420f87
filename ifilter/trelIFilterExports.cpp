// The library's exports: the only symbols it shows (everything else is
// hidden and the libraries it is built from are linked privately).
#include "ifilter/trelFilterRegistration.h"
#include "ifilter/trelIFilter.h"
#include "ifilter/trelSearchIFilter.h"

extern "C" {

HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv)
{
    return trel_FilterGetClassObject(rclsid, riid, ppv);
}

HRESULT DllCanUnloadNow(void)
{
    return trel_FilterCanUnloadNow();
}

HRESULT DllRegisterServer(void)
{
    return trelFilterRegistration::Register(trelFilterRegistration::FindModule());
}

HRESULT DllUnregisterServer(void)
{
    return trelFilterRegistration::Unregister(trelFilterRegistration::FindModule());
}

void DllFreeMemory(void* p)
{
    trel_FilterFree(p);
}

} // extern "C"
