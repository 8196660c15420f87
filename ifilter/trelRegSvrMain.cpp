// trelregsvr: registers an in-process server library (or removes its
// registration with /u) by calling its registration entry point.
//
//   trelregsvr [/s] [/u] <library>
//
// /s keeps it silent; otherwise one line says what happened. Exit codes:
// 0 done, 1 bad arguments, 3 the library cannot be loaded, 4 it has no such
// entry point, 5 the entry point failed.
#include "ifilter/trelIFilter.h"
#include "platform/trelFileSystem.h"
#include "platform/trelModule.h"
#include "platform/trelTextConvert.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    bool silent = false;
    bool unregister = false;
    std::string library;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if ((arg[0] == '/' || arg[0] == '-') && arg[1] && !arg[2] && (arg[1] == 's' || arg[1] == 'S'))
            silent = true;
        else if ((arg[0] == '/' || arg[0] == '-') && arg[1] && !arg[2] && (arg[1] == 'u' || arg[1] == 'U'))
            unregister = true;
        else if (library.empty())
            library = arg;
        else
            library.clear(), i = argc;
    }
    if (library.empty()) {
        if (!silent)
            std::fprintf(stderr, "usage: trelregsvr [/s] [/u] <library>\n");
        return 1;
    }
    // A path in Windows form is taken as the server's paths are.
    trelString path =
        library.find('\\') != std::string::npos ? trel_Utf8ToUtf16(library) : trelFileSystem::FromNative(library);
    trelModule module;
    if (!module.Load(path)) {
        if (!silent)
            std::fprintf(stderr, "trelregsvr: cannot load %s: %s\n", library.c_str(), module.Error().c_str());
        return 3;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto fn = reinterpret_cast<trelDllRegisterServerFn>(module.Symbol(entry));
    if (!fn) {
        if (!silent)
            std::fprintf(stderr, "trelregsvr: %s has no %s\n", library.c_str(), entry);
        return 4;
    }
    const HRESULT hr = fn();
    if (hr < 0) {
        if (!silent)
            std::fprintf(stderr, "trelregsvr: %s in %s failed (0x%08x)\n", entry, library.c_str(),
                         static_cast<unsigned>(hr));
        return 5;
    }
    if (!silent)
        std::printf("%s in %s succeeded.\n", entry, library.c_str());
    return 0;
}
