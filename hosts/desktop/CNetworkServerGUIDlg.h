#pragma once
// The status dialog (template 102) as a terminal view: the vault folder,
// the version and the build (controls 1009, 1015, 1011, display only) and
// the buttons stop (1012), administration client (1007) and minimize
// (1014).
//
// It starts minimized: the screen shows icon 128 centred, and any key
// restores the dialog. F10 opens the system menu: minimize, close and,
// when string 101 is not empty, that item (command 16), which shows the
// about box. Stop asks string 104 (Yes/No/Cancel) and ends the dialog on
// Yes; Escape, the menu's close and the view's end (a signal, a closed
// terminal) end it without the question, as a dialog's close box does.
//
// Administration clients it started are reaped by a wait on each one's own
// pid when the view reports that a child ended; none is left a zombie.
//
// Thread-safety: the main thread only, as the view.
#include "hosts/desktop/trelTerminalBox.h"
#include "hosts/desktop/trelTerminalView.h"
#include "hosts/desktop/trelVaultResources.h"
#include "platform/trelString.h"

#include <vector>

class CNetworkServerGUIDlg {
public:
    static constexpr int IDD = 102;
    static constexpr int IDC_ADMIN_CLIENT = 1007;
    static constexpr int IDC_ROOT = 1009;
    static constexpr int IDC_BUILD = 1011;
    static constexpr int IDC_STOP = 1012;
    static constexpr int IDC_MINIMIZE = 1014;
    static constexpr int IDC_VERSION = 1015;
    static constexpr int IDI_LARGE = 128;
    // The about item's command in the system menu.
    static constexpr int IDM_ABOUTBOX = 16;
    static constexpr int IDS_ABOUTBOX = 101;
    static constexpr int IDS_STOP_QUESTION = 104;
    static constexpr char16_t kNoAdminClient[] = u"Unable to find Admin Client installation!";

    CNetworkServerGUIDlg(trelTerminalView& view, const trelVaultResources& resources);

    // The fields shown (empty at construction).
    trelString m_strRoot;
    trelString m_strVersion;
    trelString m_strBuild;

    // Runs the dialog until it ends: IDOK when stop was answered Yes,
    // IDCANCEL for every other end.
    int DoModal();

private:
    void Draw();
    void DrawIcon();
    // The root as the user knows it: the Linux path.
    trelString ShownRoot() const;
    void OnStop();
    void OnAdminClient();
    void OnSystemMenu();
    void ReapChildren();

    trelTerminalView& m_view;
    const trelVaultResources& m_resources;
    trelTerminalBox m_box;
    bool m_bMinimized = true;
    bool m_bEnded = false;
    int m_nResult = 0;
    std::vector<long> m_children;
};
