#pragma once
// Facts about the running process for crash reports: its loaded objects,
// the symbol at an address, the program file and the system's version.
#include <cstdint>
#include <string>
#include <vector>

struct trelModuleInfo {
    uintptr_t base = 0; // lowest mapped address
    uint64_t size = 0;  // extent of its loaded segments
    std::string name;   // file name without folder
    std::string path;   // full path as loaded (native form)
};

struct trelSymbolInfo {
    std::string moduleName;
    std::string modulePath;
    uintptr_t moduleBase = 0;
    bool hasSymbol = false;
    std::string symbol;      // as stored (mangled)
    std::string name;        // demangled, without the parameter list
    std::string declaration; // demangled, complete
    uintptr_t symbolAddress = 0;
};

struct trelOsVersion {
    int major = 0;
    int minor = 0;
    int build = 0;
    std::string release; // the kernel's release text
    std::string version; // the kernel's build text
};

// Every object loaded in the process, the program first.
std::vector<trelModuleInfo> trel_ListLoadedModules();
// The module and (exported) symbol that hold an address; false when no
// loaded object holds it.
bool trel_LookupSymbol(uintptr_t address, trelSymbolInfo& info);
// The program file (native form); empty when it cannot be found.
std::string trel_GetProgramPath();
bool trel_GetOsVersion(trelOsVersion& version);
