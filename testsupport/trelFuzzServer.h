#pragma once
// The server of the whole-dispatch fuzz targets: made once per process in a
// temporary folder of its own (registry file, runtime folder, home and the
// vault, a small generated one with the user "fuzz", password "pw", an
// administrator), with an installed object manager that has finished its
// start-up. Nothing outside that folder is written; at exit the server ends
// and the folder is deleted. One input is one connection: the bytes are sent on one end
// of a socket pair and its sending side shut, the worker serves the other
// end on the fuzzer's thread, and a second thread takes whatever the server
// answers, so that no answer can fill the pair and hold the worker.
//
// Header only, for the fuzz targets (which link trelTestVaultGenerator.cpp).
#include "foundation/trelCrashHandler.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelFileSystem.h"
#include "ifilter/trelIndexService.h"
#include "platform/trelSocket.h"
#include "server/trelObjectManager.h"
#include "datamgr/trelUserManager.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTestVaultGenerator.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace trelFuzzServer {

inline std::string& Root()
{
    static std::string root;
    return root;
}

inline trelObjectManager*& Installed()
{
    static trelObjectManager* om = nullptr;
    return om;
}

// At exit: the server's threads end before the statics they use, then the
// folder goes.
inline void EndServer()
{
    if (trelObjectManager* om = Installed()) {
        om->m_shutdownEvent.Set();
        trel_UninstallObjectManager(om);
        delete om;
        Installed() = nullptr;
    }
    if (!Root().empty())
        (void)trelFileSystem::DeleteTree(trelFileSystem::FromNative(Root())); // nothing to report at exit
}

// The object manager, made on the first call.
inline trelObjectManager& Server()
{
    static trelObjectManager* server = [] {
        char pattern[] = "/tmp/trel_fuzz_server_XXXXXX";
        if (!::mkdtemp(pattern))
            std::abort();
        Root() = pattern;
        std::atexit(EndServer);
        ::setenv("TREL_REGISTRY_FILE", (Root() + "/registry.reg").c_str(), 1);
        ::setenv("TREL_RUNTIME_DIR", (Root() + "/run").c_str(), 1);
        ::setenv("HOME", (Root() + "/home").c_str(), 1);
        ::setenv("TZ", "UTC", 1);
        for (const char* folder : {"/run", "/home", "/vault"})
            if (trelFileSystem::CreateDirectories(trelFileSystem::FromNative(Root() + folder)) != 0)
                std::abort();
        trelIndexService::SetWorkerEnabled(false);
        const trelString vault = trelFileSystem::FromNative(Root() + "/vault") + u"\\";
        trel_SetVaultRoot(vault);
        trelTestVaultShape shape;
        shape.seed = 7;
        shape.documents = 12;
        shape.topProjects = 2;
        shape.subProjects = 1;
        if (!trel_WriteTestVault(trel_MakeTestVaultModel(shape), vault))
            std::abort();
        auto* om = new trelObjectManager(); // ended by EndServer
        Installed() = om;
        trel_InstallObjectManager(om);
        if (trelFileSystem::CreateDirectories(vault + u"tvxrc") != 0 ||
            om->GetUserManager()->AddUser(u"fuzz").GetCode() != 0 ||
            om->GetUserManager()->SetPassword(u"fuzz", u"pw").GetCode() != 0 ||
            !trel_WriteTestFile(vault + u"tvxrc\\admin.trel", trel_TableFileBytes("#D1\t3\r\nfuzz\tU\t+\r\n")))
            std::abort();
        om->InitAccessManager();
        if (!om->Init(false))
            std::abort();
        om->SetStartupStatus(true, 0, 100, 100, 19);
        // A fault in a handler is the fuzzer's finding, not a crash report.
        trel_SetCrashHandlerDisabledHook([] { return true; });
        return om;
    }();
    return *server;
}

// Sends the bytes on one end of a new socket pair and shuts its sending
// side; serve(socket) runs the worker on the other end (and closes it).
template <typename Serve>
void Exchange(std::string_view bytes, Serve serve)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    std::thread drain([client = pair[0], bytes] {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        ::shutdown(client, SHUT_WR);
        char sink[65536];
        while (::recv(client, sink, sizeof sink, 0) > 0) {
        }
    });
    serve(static_cast<trelSocketHandle>(pair[1]));
    drain.join();
    ::close(pair[0]);
}

} // namespace trelFuzzServer
