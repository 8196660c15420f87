#pragma once
// A fresh vault folder for one test: the vault root points at it while the
// object lives and goes back to what it was afterwards. Header only, for the
// test programs that link the core library.
#include "foundation/trelVaultRoot.h"
#include "testsupport/trelTempFolder.h"

class trelTempVault {
public:
    trelTempVault() : m_previous(trel_GetVaultRoot()) { trel_SetVaultRoot(m_folder.Path()); }
    ~trelTempVault() { trel_SetVaultRoot(m_previous); }
    trelTempVault(const trelTempVault&) = delete;
    trelTempVault& operator=(const trelTempVault&) = delete;

    // The vault root, ending in '\'.
    const trelString& Root() const { return m_folder.Path(); }
    // Root() followed by a relative Windows-form path.
    trelString Sub(trelStringView relative) const { return m_folder.Sub(relative); }
    const std::string& NativePath() const { return m_folder.NativePath(); }

private:
    trelTempFolder m_folder;
    trelString m_previous;
};
