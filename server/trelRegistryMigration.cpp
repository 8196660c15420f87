#include "server/trelRegistryMigration.h"

#include "foundation/trelRegistryAccess.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFormat.h"

#include <string>
#include <vector>

namespace {

// Values that describe one installation and stay where they are.
constexpr const char16_t* kNeverCopied[] = {
    u"InstallDirAPI", u"InstallDirVault",           u"InstallDirWebPortal", u"InstallDir",
    u"Version",       u"Skip Structure Validation", u"Skip Tree Build",     u"Skip Tree Info Build",
};

bool IsNeverCopied(trelStringView name)
{
    for (const char16_t* n : kNeverCopied)
        if (trel_EqualsNoCase(name, n))
            return true;
    return false;
}

constexpr const char16_t* kMigratedKeys[] = {
    u"Server",
    u"Server\\Notifications",
    u"Server\\Performance Logging",
    u"WebPortal",
};

} // namespace

trelString trel_GetCurrentBaseRegKey()
{
    return trel_Format(TREL_REG_CURRENT_BASE_KEY_FORMAT, TREL_REG_PRODUCT_RELEASE);
}

bool trel_CopyRegistryValues(HKEY sourceRoot, trelStringView sourceKey, HKEY targetRoot, trelStringView targetKey)
{
    if (trelRegistry::OpenKey(sourceRoot, sourceKey) != 0)
        return false;
    if (trelRegistry::CreateKey(targetRoot, targetKey) != 0)
        return false;
    std::vector<trelRegValue> values;
    if (trelRegistry::EnumValues(sourceRoot, sourceKey, values) != 0)
        return false;
    for (const trelRegValue& v : values) {
        if (IsNeverCopied(v.name))
            continue;
        // Written only when the target surely lacks it: a value that exists
        // but cannot be read now is left alone. A value that cannot be
        // written is skipped; the others still go.
        uint32_t type = 0;
        if (trelRegistry::QueryValue(targetRoot, targetKey, v.name, &type, nullptr) != kWinErrorFileNotFound)
            continue;
        (void)trelRegistry::SetValue(targetRoot, targetKey, v.name, v.type, v.data);
    }
    return true;
}

void trel_MigrateRegistry()
{
    const trelString older = TREL_REG_OLDER_BASE_KEY;
    const trelString current = trel_GetCurrentBaseRegKey();
    for (const char16_t* key : kMigratedKeys)
        (void)trel_CopyRegistryValues(HKEY_LOCAL_MACHINE, older + u"\\" + key, HKEY_LOCAL_MACHINE,
                                      current + u"\\" + key);
}
