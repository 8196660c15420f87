/*
 * Finds the vault root in the registry, explains why none was found, lists the registry file's
 * unreadable lines, runs the server's start-up steps in a fixed order and installs test hooks
 * taken from the environment. ReadRootPath feeds both trel_FindVaultRoot and
 * trel_DescribeMissingVaultRoot, so the explanation checks the same keys in the same order as the
 * lookup, and IsAbsoluteRoot is the one test both use to reject a root.
 * trel_GetRegistryFileAbsolute supplies the file name every message shows. trel_StartServer turns
 * the first failing step into a trelServerStartup holding its code, exit status and text.
 */
#include "hosts/trelHostStartup.h"

#include "foundation/trelFileFunctions.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelStrings.h"
#include "platform/trelAbsolutePath.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "platform/trelLocalPortRange.h"
#include "platform/trelRegistry.h"
#include "platform/trelTextConvert.h"
#include "server/trelObjectManager.h"
#include "server/trelServer.h"
#include "server/trelServerThreads.h"

#include <cstdlib>
#include <string>

namespace {

// "rootPath" of the server key, else of the older key, as it stands; empty
// when neither holds one.
trelString ReadRootPath()
{
    // The server key is tried first; the older key is read only when the first is missing or its
    // value is empty.
    const trelString keys[] = {trel_Format(u"Software\\Marbleform\\%s\\Trelwise Workgroup\\Server", u"Marbleform 2007"),
                               trelString(u"Software\\Fernleaf\\Trel/Wise\\Server")};
    for (const trelString& key : keys) {
        if (trelRegistry::OpenKey(HKEY_LOCAL_MACHINE, key) != 0)
            continue;
        trelString root = trel_GetRegString(HKEY_LOCAL_MACHINE, key, u"rootPath");
        // Each UTF-16 unit takes two bytes, so 500 units make the 1000 bytes: a 700-unit value
        // keeps its first 500.
        if (root.size() > 500)
            root.resize(500); // at most 1000 bytes are read
        if (!root.empty())
            return root;
    }
    return trelString();
}

// Whether the root names a folder from the top of the file system (the
// server trims the blanks around it).
bool IsAbsoluteRoot(trelString root)
{
    trel_Trim(root);
    return !root.empty() && (root.front() == u'\\' || root.front() == u'/');
}

} // namespace

bool trel_FindVaultRoot(trelString& root)
{
    // The root is handed back untrimmed, as read; a relative one is emptied so the caller never
    // sees it.
    root = ReadRootPath();
    if (!IsAbsoluteRoot(root))
        root.clear();
    return !root.empty();
}

std::vector<trelString> trel_GetRegistryFileWarnings()
{
    // With 13 unread lines, ten warnings are made and then one saying 3 more lines cannot be read.
    constexpr size_t kMaxWarnings = 10, kMaxShown = 100;
    std::vector<trelString> warnings;
    std::vector<trelRegUnreadLine> unread;
    // If the unread lines cannot be listed, the result is empty rather than partial.
    if (trelRegistry::GetUnreadLines(unread) != 0)
        return warnings;
    const trelString file = trel_Utf8ToUtf16(trel_GetRegistryFileAbsolute());
    for (size_t i = 0; i < unread.size() && i < kMaxWarnings; ++i) {
        trelString text = trel_Utf8ToUtf16(unread[i].text);
        // Control characters and DEL become '?', so a damaged line cannot break the warning's own
        // text.
        for (char16_t& c : text)
            if (c < 0x20 || c == 0x7F)
                c = u'?';
        // A 150-unit line becomes its first 100 units followed by "...".
        if (text.size() > kMaxShown)
            text = text.substr(0, kMaxShown) + u"...";
        warnings.push_back(trel_Format(u"Registry file %s, line %u cannot be read: %s", file,
                                       static_cast<unsigned>(unread[i].line), text));
    }
    if (unread.size() > kMaxWarnings)
        warnings.push_back(trel_Format(u"Registry file %s: %u more lines cannot be read.", file,
                                       static_cast<unsigned>(unread.size() - kMaxWarnings)));
    return warnings;
}

std::string trel_GetRegistryFileAbsolute()
{
    const std::string path = trelRegistry::GetFilePath();
    const std::string absolute = trel_AbsoluteNativePath(path);
    // When the path cannot be made absolute, the path as the registry gives it is used rather than
    // an empty name.
    return absolute.empty() ? path : absolute;
}

trelString trel_DescribeMissingVaultRoot()
{
    const trelString file = trel_Utf8ToUtf16(trel_GetRegistryFileAbsolute());
    // The checks follow the order in which the lookup fails: no file, then a relative root, else
    // no value under the server key.
    if (!trelFileSystem::Exists(trelFileSystem::FromNative(trel_GetRegistryFileAbsolute())))
        return trel_Format(u"The registry file %s does not exist.", file);
    const trelString root = ReadRootPath();
    // An empty root here means neither key held a value, which leads to the last message.
    if (!root.empty() && !IsAbsoluteRoot(root))
        return trel_Format(
            u"The registry file %s gives the vault root %s, which is not an absolute path on this "
            u"system: give the vault folder's whole path (\"/srv/vault\" as \"rootPath\"=\"\\\\srv\\\\vault\\\\\").",
            file, root);
    return trel_Format(u"The registry file %s holds no \"rootPath\" under [HKEY_LOCAL_MACHINE\\%s].", file,
                       trel_Format(u"Software\\Marbleform\\%s\\Trelwise Workgroup\\Server", u"Marbleform 2007"));
}

trelServerStartup trel_StartServer(trelServer& server, trelStringView root)
{
    trelServerStartup out;
    // Each failure returns a copy of out with the step's code and the exit status; the step itself
    // wrote the message.
    auto fail = [&](int code, int exitStatus) {
        out.code = code;
        out.exitStatus = exitStatus;
        return out;
    };
    int code = server.CheckSingleInstance(out.message);
    if (code != 0)
        return fail(code, code);
    // Another process on this vault (whatever its runtime folder) would
    // overwrite the tables this one keeps in memory.
    code = server.LockVault(root, out.message);
    if (code != 0)
        return fail(code, code);
    // Runs only once the vault is locked and before the logs are set up.
    server.MigrateRegistry();
    code = server.InitLogs(root, out.message);
    if (code != 0)
        return fail(code, code);
    if (!server.StartNetwork()) {
        out.message = server.GetNetworkFailure().empty()
                          ? trelString(u"Unable to start Trelwise Sever.")
                          : u"Unable to start Trelwise Sever. " + server.GetNetworkFailure();
        // A network failure exits with status 1 and is the only case that sets networkFailed.
        out.networkFailed = true;
        return fail(1, 1);
    }
    code = server.Init(out.message);
    // An Init failure keeps its own code but exits with status 1.
    if (code != 0)
        return fail(code, 1);
    // Success leaves code and exitStatus at 0 and no message, even if a step wrote text while
    // passing.
    out.message.clear();
    return out;
}

namespace {

// Replaces the admin listener's creator and makes no thread, whatever argument it gets.
trelThread* NoAdminListener(uint32_t)
{
    return nullptr;
}

} // namespace

void trel_InstallHostTestHooks(trelObjectManager& objectManager)
{
    if (const char* stageFile = std::getenv("TREL_TEST_STAGE_FILE")) {
        const trelString path = trelFileSystem::FromNative(stageFile);
        // The path is captured by value so the observer outlives this call; only the stage is
        // written and the other two arguments are ignored.
        objectManager.SetStartupObserver([path](int stage, int, bool) {
            trelFile file;
            // A file that cannot be opened is skipped, so that stage goes unrecorded without
            // stopping start-up.
            if (file.Open(path, trelFile::ModeWrite | trelFile::ModeCreate | trelFile::ModeAppend) == kWinErrorSuccess)
                (void)file.Write(std::to_string(stage) + "\n");
        });
    }
    if (std::getenv("TREL_TEST_FAIL_START_NETWORK")) {
        // The other creators are kept; only the admin listener's is replaced.
        trelServerThreadCreators creators = trel_GetServerThreadCreators();
        creators.adminListener = &NoAdminListener;
        trel_SetServerThreadCreators(creators);
    }
    if (const char* modulePath = std::getenv("TREL_TEST_MODULE_PATH"))
        trel_SetClientModulePathForTests(trelFileSystem::FromNative(modulePath));
    if (const char* sysctl = std::getenv("TREL_TEST_NET_SYSCTL_FOLDER"))
        trelLocalPortRange::SetFolderForTests(sysctl);
}
