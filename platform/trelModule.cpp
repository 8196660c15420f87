/*
 * Wraps dlopen, dlsym and dlclose behind Windows-form paths. Load drops any library already held
 * before opening another and keeps dlerror's text on failure. trel_GetModulePathOf asks dladdr
 * which loaded file holds an address.
 */
#include "platform/trelModule.h"

#include "platform/trelFileSystem.h"

#include <dlfcn.h>

trelModule::~trelModule()
{
    Unload();
}

bool trelModule::Load(trelStringView path)
{
    Unload();
    m_error.clear();
    const std::string native = trelFileSystem::ToNative(path);
    // RTLD_NOW resolves every symbol during this call, so missing ones fail here; RTLD_LOCAL keeps
    // this library's symbols from serving later loads.
    m_handle = ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* text = ::dlerror();
        m_error = text ? text : "cannot load";
        return false;
    }
    return true;
}

void trelModule::Unload()
{
    if (m_handle)
        ::dlclose(m_handle);
    m_handle = nullptr;
}

void* trelModule::Symbol(const char* name) const
{
    return m_handle ? ::dlsym(m_handle, name) : nullptr;
}

trelString trel_GetModulePathOf(const void* address)
{
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return trelString();
    std::string native = info.dli_fname;
    // A bare name becomes the program's own path when GetProgramPath succeeds; otherwise the name
    // is converted as it stands.
    if (native.find('/') == std::string::npos) {
        // The program itself may be named without its folder.
        trelString program;
        if (trelFileSystem::GetProgramPath(program) == 0)
            return program;
    }
    return trelFileSystem::FromNative(native);
}
