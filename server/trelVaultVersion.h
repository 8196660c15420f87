#pragma once
// The build that last opened the vault, kept in the one-cell table
// "tvxrc\version.trel" below the vault root, and the decision at each start
// whether the vault is validated (its folder structure checked and repaired,
// its trees and tree-info tables rebuilt).
//
// The server's start-up uses these in this order: read the registry values
// (trelValidationDecision::ReadRegistry), CheckVaultVersion,
// NeedsProjectsDataUpdate, Decide, MarkValidationStarted, then refuse the
// vault when CheckVaultVersion said so (TREL_VAULT_NEWER_THAN_SERVER). At
// the end of a successful start-up: ClearForceUpdate, WriteVaultVersion,
// ClearValidationValues. A failed start-up clears nothing, so the next one
// validates again.
#include "platform/trelString.h"

#include <cstdint>

// The start-up's result and message for a vault written by a newer server.
inline constexpr int TREL_VAULT_NEWER_THAN_SERVER = 0x302;
inline constexpr char16_t TREL_VAULT_NEWER_MESSAGE[] =
    u"Vault data is newer than service. Data corruption is possible. Exiting.";

// The version file's name among the server tables.
inline constexpr char16_t TREL_VERSION_TABLE_NAME[] = u"version.trel";

class trelVaultVersion {
public:
    // "<vault root>tvxrc\version.trel"; empty while no vault root is set.
    static trelString GetVersionFilePath();

    // The build code last written to the vault (0 when the file is missing,
    // cannot be read or its cell is not an unsigned 32-bit decimal number)
    // and this server's build code. False when the vault was written by a
    // newer major version above the highest vault build this server
    // accepts; nothing is written then. A newer major version that is still
    // accepted is taken over at once (the version file is rewritten).
    static bool CheckVaultVersion(uint32_t& lastBuild, uint32_t& currentBuild);
    // The same against given codes of this server and of the newest vault it
    // accepts.
    static bool CheckVaultVersion(uint32_t& lastBuild, uint32_t currentBuild, uint32_t maxVaultBuild);

    // Writes this server's build code (or the given one) into the version
    // file, through the data cache's copy when the cache has been set up.
    // False when the file cannot be written.
    static bool WriteVaultVersion();
    static bool WriteVaultVersion(uint32_t buildCode);

    // The build code in the version file; 0 as above.
    static uint32_t ReadVaultVersion();

    // Whether the vault's global settings ("tvxrc\globals.trel") ask for a
    // data update: the row "UPDATE_PROJECTS_DATA_FILES" holds 1 in column 1.
    // False when the table or the row is missing.
    static bool NeedsProjectsDataUpdate();

    // A cell's text as a build code: decimal digits only (spaces around them
    // allowed) that fit in 32 bits unsigned; 0 otherwise.
    static uint32_t ParseBuildCode(trelStringView text);
};

// The registry values of the server key that steer validation, and the
// decision itself.
class trelValidationDecision {
public:
    // Value names under the server key.
    static constexpr char16_t kForceUpdate[] = u"Force Update";
    static constexpr char16_t kValidateVault[] = u"Validate Vault";
    static constexpr char16_t kValidateNextStartup[] = u"Validate Vault Next Startup";
    static constexpr char16_t kValidateEveryStartup[] = u"Validate Vault Every Startup";
    // Present while a validation runs; found at start, it says the previous
    // start-up stopped during validation.
    static constexpr char16_t kInProgress[] = u"Do Not Delete This Value";

    // Reads the five values (empty when absent).
    void ReadRegistry();
    // Sets the texts directly (tests, or a caller that read them).
    void SetTexts(trelStringView forceUpdate, trelStringView validateVault, trelStringView nextStartup,
                  trelStringView everyStartup, trelStringView inProgress);

    // The texts as read, for the start-up's log lines.
    const trelString& GetForceUpdateText() const { return m_forceUpdate; }
    const trelString& GetValidateVaultText() const { return m_validateVault; }
    const trelString& GetNextStartupText() const { return m_nextStartup; }
    const trelString& GetEveryStartupText() const { return m_everyStartup; }

    bool IsForceUpdate() const { return IsTrue(m_forceUpdate); }
    bool IsValidateVault() const { return IsTrue(m_validateVault); }
    bool IsNextStartup() const { return IsTrue(m_nextStartup); }
    bool IsEveryStartup() const { return IsTrue(m_everyStartup); }
    // The previous start-up stopped while validating.
    bool WasInterrupted() const { return IsTrue(m_inProgress); }

    // validate := Force Update OR the data update OR lastBuild < currentBuild
    // (unsigned) OR (Validate Vault AND (Next Startup OR Every Startup)).
    // An interrupted validation alone does not validate again.
    bool Decide(bool needsProjectsDataUpdate, uint32_t lastBuild, uint32_t currentBuild);
    bool IsValidating() const { return m_bValidate; }

    // When validating and the marker is not already set, writes it "TRUE".
    void MarkValidationStarted() const;
    // At the end of a successful start-up: deletes "Force Update" when it
    // was true.
    void ClearForceUpdate() const;
    // At the end of a successful start-up that validated: after a "Next
    // Startup" validation sets "Validate Vault" to "FALSE" and deletes "Next
    // Startup"; deletes the marker.
    void ClearValidationValues() const;

    // A flag's text is true when it reads "TRUE" in any letter case.
    static bool IsTrue(trelStringView text);

private:
    trelString m_forceUpdate;
    trelString m_validateVault;
    trelString m_nextStartup;
    trelString m_everyStartup;
    trelString m_inProgress;
    bool m_bValidate = false;
};
