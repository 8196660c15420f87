#include "hosts/desktop/CNetworkServerGUIApp.h"

#include "foundation/trelFileFunctions.h"
#include "foundation/trelFileNames.h"
#include "foundation/trelLanguageFolder.h"
#include "foundation/trelLog.h"
#include "foundation/trelVersion.h"
#include "hosts/desktop/CNetworkServerGUIDlg.h"
#include "hosts/desktop/trelTerminalBox.h"
#include "hosts/trelHostStartup.h"
#include "ifilter/trelIndexService.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "platform/trelMessageBox.h"
#include "platform/trelTextConvert.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The widest a message's line is drawn.
constexpr int kMessageWidth = 60;

// A notice shown once the server runs, before the dialog (UTF-8).
constexpr char kStartNoticeVariable[] = "TREL_START_NOTICE";

} // namespace

CNetworkServerGUIApp::CNetworkServerGUIApp() : m_mainThread(std::this_thread::get_id())
{
    (void)trel_SetMessageBoxHandler([this](trelStringView text, trelStringView caption, uint32_t flags) {
        return MessageBox(text, caption, flags);
    });
}

CNetworkServerGUIApp::~CNetworkServerGUIApp()
{
    (void)trel_SetMessageBoxHandler({});
    m_view.Close();
}

int CNetworkServerGUIApp::UnansweredResult(uint32_t flags)
{
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    default:
        return IDOK;
    }
}

int CNetworkServerGUIApp::MessageBox(trelStringView text, trelStringView caption, uint32_t flags)
{
    if (std::this_thread::get_id() != m_mainThread || !m_view.IsOpen()) {
        trel_LogMessage(TREL_LOG_ERRORA, u"Message box not shown (%s): %s", trelString(caption), trelString(text));
        return UnansweredResult(flags);
    }
    // Before the resource library is loaded the buttons have the
    // framework's own texts.
    auto button = [this](const char* key, const char16_t* fallback) {
        const trelString t = m_resources.Text(key);
        return t.empty() ? trelString(fallback) : t;
    };
    trelTerminalBox box;
    box.caption = trelString(caption);
    box.lines = trelTerminalBox::Wrap(text, std::min(kMessageWidth, std::max(1, m_view.Cols() - 4)));
    int escape = 0;
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        box.buttons = {{IDOK, button("button.ok", u"&OK")}, {IDCANCEL, button("button.cancel", u"&Cancel")}};
        escape = IDCANCEL;
        break;
    case MB_YESNOCANCEL:
        box.buttons = {{IDYES, button("button.yes", u"&Yes")},
                       {IDNO, button("button.no", u"&No")},
                       {IDCANCEL, button("button.cancel", u"&Cancel")}};
        escape = IDCANCEL;
        break;
    case MB_YESNO:
        box.buttons = {{IDYES, button("button.yes", u"&Yes")}, {IDNO, button("button.no", u"&No")}};
        break;
    default:
        box.buttons = {{IDOK, button("button.ok", u"&OK")}};
        escape = IDOK;
        break;
    }
    const int answer = box.Run(m_view, escape);
    return answer == trelTerminalBox::kEnded ? UnansweredResult(flags) : answer;
}

trelString CNetworkServerGUIApp::AppCaption() const
{
    const trelString caption = m_resources.Caption(CNetworkServerGUIDlg::IDD);
    return caption.empty() ? trelString(u"trelvault") : caption;
}

void CNetworkServerGUIApp::EndProcess(int exitStatus)
{
    m_view.Close();
    trel_GetServerLog().Close();
    std::fflush(nullptr);
    ::_exit(exitStatus);
}

bool CNetworkServerGUIApp::InitInstance()
{
    m_nExitCode = 1;
    std::string why;
    if (!m_view.Open(why)) {
        std::fputs(trelTerminalView::NeedsTerminalLine(why).c_str(), stderr);
        return false;
    }

    // 1. The resource library, in the language folder beside the program.
    trelString folder = trel_GetLanguageFolder(false);
    if (folder.empty()) {
        // No language folder at all: the message names where the english
        // one belongs.
        trelString module;
        (void)trel_GetClientModulePath(module);
        folder = trel_GetFolderPart(module) + u"\\lang\\english";
    }
    const trelString path = folder + u"\\" + trel_Utf8ToUtf16(trelVaultResources::kFileName);
    const trelWinError loaded = m_resources.Load(path);
    if (loaded != kWinErrorSuccess) {
        trel_MessageBox(trel_Format(u"LoadLibrary failed on: %d: (%s)", static_cast<int>(loaded),
                                    trel_Utf8ToUtf16(trelFileSystem::ToNative(path))),
                        AppCaption(), MB_OK | MB_ICONERROR);
        return false;
    }
    // 2. The graphics library of the window system has no counterpart here.

    // 3. The vault root. A key without it would serve an empty root, whose
    // paths are the working folder's.
    trelString root;
    if (!trel_FindVaultRoot(root)) {
        // The registry file's lines that were not read may be why.
        trelString text = kNoInstallation;
        for (const trelString& warning : trel_GetRegistryFileWarnings())
            text += u"\n" + warning;
        trel_MessageBox(text, AppCaption(), MB_OK | MB_ICONERROR);
        return false;
    }

    // 4.-8. The server's start-up.
    const trelServerStartup startup = trel_StartServer(m_server, root);
    if (startup.code != 0) {
        trel_MessageBox(startup.message, AppCaption(), MB_OK | MB_ICONERROR);
        if (startup.networkFailed) {
            // Nothing serves: the threads that did start are stopped.
            m_server.Shutdown();
            trelIndexService::Shutdown();
            if (m_server.GetThreadsLeft() > 0)
                EndProcess(startup.exitStatus);
            m_nExitCode = startup.exitStatus;
            m_view.Close();
            return false;
        }
        // Threads the start-up began may still run: the process ends
        // without destroying what they use.
        EndProcess(startup.exitStatus);
    }

    // What the program's starter has to tell the user (the run script: the
    // file holding a new administrator's password) stays in the view until
    // a key is pressed; the programs this one starts do not inherit it.
    if (const char* notice = std::getenv(kStartNoticeVariable); notice && *notice) {
        const trelString text = trel_Utf8ToUtf16(notice);
        ::unsetenv(kStartNoticeVariable);
        trel_MessageBox(text, AppCaption(), MB_OK | MB_ICONINFORMATION);
    }

    // 9. The dialog, for as long as the server runs.
    {
        CNetworkServerGUIDlg dialog(m_view, m_resources);
        dialog.m_strRoot = root;
        trelVersion version;
        version.GetVersionText(dialog.m_strVersion);
        dialog.m_strBuild = trel_Format(u"%u", version.GetBuildCode());
        (void)dialog.DoModal();
        m_view.SetChildReaper({});
    }

    // 10. The server stops with the dialog.
    m_view.Close();
    m_server.Shutdown();
    trelIndexService::Shutdown(); // the indexing worker stops with the server
    m_nExitCode = 0;
    if (m_server.GetThreadsLeft() > 0) {
        // Threads that did not end may still use what the server and the
        // object manager hold.
        std::fflush(nullptr);
        ::_exit(m_nExitCode);
    }
    return false;
}
