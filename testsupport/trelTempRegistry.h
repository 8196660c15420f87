#pragma once
// A fresh, empty registry for one test: TREL_REGISTRY_FILE names a file in a
// folder of its own while the object lives and goes back to what it was
// afterwards. Header only.
#include "platform/trelFileSystem.h"
#include "testsupport/trelTempFolder.h"

#include <cstdlib>
#include <string>

class trelTempRegistry {
public:
    trelTempRegistry()
    {
        const char* old = std::getenv("TREL_REGISTRY_FILE");
        m_bHadOld = old != nullptr;
        m_old = old ? old : "";
        m_native = m_folder.NativePath() + "/registry.reg";
        ::setenv("TREL_REGISTRY_FILE", m_native.c_str(), 1);
    }
    ~trelTempRegistry()
    {
        if (m_bHadOld)
            ::setenv("TREL_REGISTRY_FILE", m_old.c_str(), 1);
        else
            ::unsetenv("TREL_REGISTRY_FILE");
    }
    trelTempRegistry(const trelTempRegistry&) = delete;
    trelTempRegistry& operator=(const trelTempRegistry&) = delete;

    // The registry file: Linux form, and Windows form.
    const std::string& NativePath() const { return m_native; }
    trelString Path() const { return trelFileSystem::FromNative(m_native); }
    // The folder that holds it.
    const trelTempFolder& Folder() const { return m_folder; }
    // The file's bytes; empty while nothing was written.
    std::string FileText() const
    {
        std::string bytes;
        if (trelFileSystem::ReadFile(Path(), bytes) != 0)
            bytes.clear();
        return bytes;
    }

private:
    trelTempFolder m_folder;
    std::string m_native;
    std::string m_old;
    bool m_bHadOld = false;
};
