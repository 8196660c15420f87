#pragma once
// Loaded libraries: the stand-in for loading an in-process server from the
// path its registration names, and for a module finding its own file.
//
// Thread-safety: safe from any thread.
#include "platform/trelString.h"

#include <string>

// A library loaded with dlopen; unloaded by the destructor. Not copyable.
class trelModule {
public:
    trelModule() = default;
    ~trelModule();
    trelModule(const trelModule&) = delete;
    trelModule& operator=(const trelModule&) = delete;

    // Loads the library (Windows-form path, resolved as every file path is).
    // False, with the loader's message in Error(), when it cannot be loaded.
    bool Load(trelStringView path);
    void Unload();
    bool IsLoaded() const { return m_handle != nullptr; }
    // The address of an exported symbol; null when it has none.
    void* Symbol(const char* name) const;
    const std::string& Error() const { return m_error; }

private:
    void* m_handle = nullptr;
    std::string m_error;
};

// The file (Windows form) of the loaded object that holds the address; empty
// when none does.
trelString trel_GetModulePathOf(const void* address);
