/*
 * Gathers crash-report facts from the dynamic loader and the kernel. Loaded objects come from
 * dl_iterate_phdr, each range spanning its loadable segments. Symbol lookup combines dladdr with
 * that list, so the program's module gets its file path, then demangles the name.
 */
#include "platform/trelProcessInfo.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Called once per loaded object; returning 0 lets iteration go on. The range runs from the lowest
// PT_LOAD start to the highest end, both shifted by the load address.
int CollectModule(struct dl_phdr_info* info, size_t, void* data)
{
    auto* modules = static_cast<std::vector<trelModuleInfo>*>(data);
    uintptr_t low = UINTPTR_MAX;
    uintptr_t high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        low = std::min<uintptr_t>(low, info->dlpi_addr + ph.p_vaddr);
        high = std::max<uintptr_t>(high, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
    }
    // No loadable segment leaves high at 0, and such an object is skipped.
    if (high == 0)
        return 0;
    trelModuleInfo m;
    m.base = low;
    m.size = high - low;
    m.path = info->dlpi_name ? info->dlpi_name : "";
    // An unnamed object that comes first is taken as the program and gets the path from
    // /proc/self/exe.
    if (m.path.empty() && modules->empty())
        m.path = trel_GetProgramPath();
    m.name = BaseName(m.path);
    modules->push_back(std::move(m));
    return 0;
}

std::string Demangle(const char* symbol)
{
    int status = 0;
    char* out = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    // Names that are not mangled C++, such as C functions, fail to demangle and are returned
    // unchanged.
    if (status != 0 || !out)
        return symbol;
    std::string text = out;
    std::free(out);
    return text;
}

// "ns::f<int>(int, char)" -> "ns::f<int>": the text before the parameter
// list that closes the name.
std::string WithoutParameters(const std::string& declaration)
{
    // Tracks angle-bracket depth so a '(' inside template arguments is not taken as the list:
    // "f<a(b)>(int)" gives "f<a(b)>"; i > 0 keeps a leading '(' from yielding an empty name.
    int depth = 0;
    for (size_t i = 0; i < declaration.size(); ++i) {
        const char c = declaration[i];
        if (c == '<')
            ++depth;
        else if (c == '>')
            --depth;
        else if (c == '(' && depth == 0 && i > 0)
            return declaration.substr(0, i);
    }
    return declaration;
}

} // namespace

std::vector<trelModuleInfo> trel_ListLoadedModules()
{
    std::vector<trelModuleInfo> modules;
    ::dl_iterate_phdr(&CollectModule, &modules);
    return modules;
}

bool trel_LookupSymbol(uintptr_t address, trelSymbolInfo& info)
{
    Dl_info dl{};
    if (::dladdr(reinterpret_cast<void*>(address), &dl) == 0)
        return false;
    info = trelSymbolInfo();
    info.modulePath = dl.dli_fname ? dl.dli_fname : "";
    info.moduleBase = reinterpret_cast<uintptr_t>(dl.dli_fbase);
    // The module list overrides dladdr's path and base, so an address reports the same path
    // trel_ListLoadedModules gives its module.
    for (const trelModuleInfo& m : trel_ListLoadedModules()) {
        if (address >= m.base && address - m.base < m.size) {
            info.modulePath = m.path;
            info.moduleBase = m.base;
            break;
        }
    }
    info.moduleName = BaseName(info.modulePath);
    if (dl.dli_sname && *dl.dli_sname) {
        info.hasSymbol = true;
        info.symbol = dl.dli_sname;
        info.declaration = Demangle(dl.dli_sname);
        info.name = WithoutParameters(info.declaration);
        info.symbolAddress = reinterpret_cast<uintptr_t>(dl.dli_saddr);
    }
    return true;
}

std::string trel_GetProgramPath()
{
    char buffer[PATH_MAX + 1];
    // readlink adds no terminator, so the text is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0)
        return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

bool trel_GetOsVersion(trelOsVersion& version)
{
    struct utsname u {};
    if (::uname(&u) != 0)
        return false;
    version.release = u.release;
    version.version = u.version;
    // "6.1.0-18-amd64": major, minor and the third number.
    int parts[3] = {0, 0, 0};
    int index = 0;
    // Reads up to three dot-separated numbers and stops at any other character: "5.15" gives 5, 15
    // and 0.
    for (const char* p = u.release; *p && index < 3; ++p) {
        if (*p >= '0' && *p <= '9') {
            parts[index] = parts[index] * 10 + (*p - '0');
        } else if (*p == '.') {
            ++index;
        } else {
            break;
        }
    }
    version.major = parts[0];
    version.minor = parts[1];
    version.build = parts[2];
    return true;
}
