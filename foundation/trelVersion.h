#pragma once
// Build codes: the one 32-bit number that identifies a build of the server,
// of a vault on disk and of each client, and the texts shown for it.
//
// The build code of version a.b.c.d is
// a*10,000,000 + b*100,000 + c*10,000 + d + 2,001,832,801 (unsigned 32-bit).
#include "platform/trelString.h"

#include <cstdint>
#include <string_view>

class trelVersion {
public:
    // The first build code of the scheme.
    static constexpr uint32_t kBuildCodeBase = 2001832801u;
    // Codes below this one carry no service pack, release or build number.
    static constexpr uint32_t kFirstDecodableCode = 3001201u;

    // The program's version literal.
    static std::string_view GetVersionLiteral();
    // The build code of a literal "a.b.c.d".
    static uint32_t ComputeBuildCode(std::string_view literal);

    // This build's code, computed once.
    uint32_t GetBuildCode() const;
    // The newest vault this server opens (this build's code).
    uint32_t GetMaxVaultBuildCode() const;
    // 0 for the code 0, else (code - base) / 10,000,000, unsigned.
    static int GetMajorVersion(uint32_t code);
    int GetCurrentMajorVersion() const;

    // "%4u/%03u" of code / 1000 and code % 1000, or "<release> <service
    // pack>" when both are known for the code.
    void GetVersionText(trelString& text) const;
    static void FormatVersionText(uint32_t code, trelString& text);
};

// "SP x.y" for a code; false for codes below 3,001,201.
bool trel_GetServicePackText(uint32_t code, trelString& text);
// The release name of the code's major version; false when there is none.
bool trel_GetReleaseName(uint32_t code, trelString& name);
// The last four digits of (code - base); "0" and false for codes below
// 3,001,201.
bool trel_GetBuildNumberText(uint32_t code, trelString& text);
