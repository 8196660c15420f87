/*
 * Draws and drives the status dialog on the terminal view. DoModal pushes a drawing layer and
 * reads input until the dialog ends. Each input goes to one of three places: restoring from the
 * minimized state, the system menu, or the shared box, whose button ids lead to OnStop,
 * OnAdminClient or minimizing. Draw rebuilds the box's lines from the three fields on every
 * redraw, or shows only the centred icon while minimized. Clients started here are kept by pid in
 * m_children, which ReapChildren trims when the view calls the reaper that DoModal installs;
 * DoModal does not remove it, so the caller clears it.
 */
#include "hosts/desktop/CNetworkServerGUIDlg.h"

#include "hosts/desktop/CAboutDlg.h"
#include "platform/trelFileSystem.h"
#include "platform/trelMessageBox.h"
#include "platform/trelProcess.h"
#include "platform/trelTextConvert.h"
#include "server/trelServer.h"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>

namespace {

// The narrowest the dialog is drawn: room for a long vault folder.
constexpr int kDialogWidth = 76;

// System-menu commands besides the about item.
constexpr int kMenuMinimize = 0xF020;
// Menu commands are compared with IDM_ABOUTBOX in OnSystemMenu, and 0 there means a separator or
// no choice, so none of these may be 0.
constexpr int kMenuClose = 0xF060;

} // namespace

CNetworkServerGUIDlg::CNetworkServerGUIDlg(trelTerminalView& view, const trelVaultResources& resources)
    : m_view(view), m_resources(resources)
{
}

// Converts the stored root to the native path. A trailing separator in the stored root is kept as
// a final '/' whenever the converted path lacks one.
trelString CNetworkServerGUIDlg::ShownRoot() const
{
    if (m_strRoot.empty())
        return {};
    std::string native = trelFileSystem::ToNative(m_strRoot);
    if ((m_strRoot.back() == u'\\' || m_strRoot.back() == u'/') && (native.empty() || native.back() != '/'))
        native += '/';
    return trel_Utf8ToUtf16(native);
}

// Centres the icon block by its widest line. For example, a 20-column, 8-line icon in an 80x24
// view starts at row 8, column 30.
void CNetworkServerGUIDlg::DrawIcon()
{
    const std::vector<trelString>& icon = m_resources.Icon(IDI_LARGE);
    int width = 0;
    for (const trelString& line : icon)
        width = std::max(width, trelTerminalView::Width(line));
    const int top = (m_view.Rows() - static_cast<int>(icon.size())) / 2;
    const int left = (m_view.Cols() - width) / 2;
    for (size_t i = 0; i < icon.size(); ++i)
        m_view.Put(top + static_cast<int>(i), left, icon[i]);
}

// The lines are refilled on every redraw, so changed fields show at the next Redraw with no other
// call.
void CNetworkServerGUIDlg::Draw()
{
    if (m_bMinimized) {
        DrawIcon();
        return;
    }
    const int ids[3] = {IDC_ROOT, IDC_VERSION, IDC_BUILD};
    const trelString values[3] = {ShownRoot(), m_strVersion, m_strBuild};
    int labelWidth = 0;
    for (int id : ids)
        labelWidth = std::max(labelWidth, trelTerminalView::Width(m_resources.Label(IDD, id)));
    // Labels are padded to the widest one plus two spaces, so the values line up. The field gets
    // what is left of the 76-column minimum after the 4 columns of frame and margin. For example,
    // a widest label of 12 gives labelWidth 14 and fieldWidth 58.
    labelWidth += 2;
    const int fieldWidth = kDialogWidth - 4 - labelWidth;
    m_box.lines.clear();
    for (int i = 0; i < 3; ++i) {
        trelString label = m_resources.Label(IDD, ids[i]);
        label.append(static_cast<size_t>(std::max(0, labelWidth - trelTerminalView::Width(label))), u' ');
        trelString value = values[i];
        // A value wider than its field keeps its end, where a folder's name is.
        if (trelTerminalView::Width(value) > fieldWidth) {
            // Characters are dropped from the front until the rest plus "..." fits. With
            // fieldWidth 58, an 80-column path keeps its last 55 columns.
            while (!value.empty() && trelTerminalView::Width(value) > fieldWidth - 3)
                value.erase(0, 1);
            value = u"..." + value;
        }
        m_box.lines.push_back(label + value);
    }
    m_box.Draw(m_view);
}

int CNetworkServerGUIDlg::DoModal()
{
    // The box's caption, width and buttons are set once here; Draw only refills its lines.
    m_box.caption = m_resources.Caption(IDD);
    m_box.minWidth = kDialogWidth;
    m_box.buttons = {{IDC_STOP, m_resources.Control(IDD, IDC_STOP)},
                     {IDC_ADMIN_CLIENT, m_resources.Control(IDD, IDC_ADMIN_CLIENT)},
                     {IDC_MINIMIZE, m_resources.Control(IDD, IDC_MINIMIZE)}};
    m_box.focus = 0;
    // The dialog starts minimized.
    m_bMinimized = true;
    m_bEnded = false;
    // The reaper captures this, so it is valid only while the dialog lives.
    m_view.SetChildReaper([this] { ReapChildren(); });
    m_view.PushLayer([this] { Draw(); });
    m_view.Redraw();
    while (!m_bEnded) {
        const trelTerminalView::Input input = m_view.Next();
        if (input.kind == trelTerminalView::Input::End) {
            m_nResult = IDCANCEL;
            break;
        }
        // While minimized, an input only restores the dialog. A key pressed to wake it therefore
        // never presses a button as well.
        if (m_bMinimized) {
            m_bMinimized = false;
        } else if (!input.function && input.key == trelTerminalView::kEscape) {
            m_nResult = IDCANCEL;
            m_bEnded = true;
        } else if (input.function && input.key == trelTerminalView::kKeyF10) {
            OnSystemMenu();
        } else {
            switch (m_box.Press(input)) {
            case IDC_STOP:
                OnStop();
                break;
            case IDC_ADMIN_CLIENT:
                OnAdminClient();
                break;
            case IDC_MINIMIZE:
                m_bMinimized = true;
                break;
            default:
                break;
            }
        }
        // The view may start ending during a nested box or the menu run from here, not only at
        // Input::End, so the check runs after every handled input.
        if (m_view.Ending() && !m_bEnded) {
            m_nResult = IDCANCEL;
            m_bEnded = true;
        }
        m_view.Redraw();
    }
    // The layer is popped on both exits from the loop, the break on End and the normal end.
    m_view.PopLayer();
    return m_nResult;
}

// Only Yes ends the dialog, with IDOK. No, Cancel, and an unanswered box (which the application's
// handler answers with Cancel for this type) leave it running.
void CNetworkServerGUIDlg::OnStop()
{
    const int answer = trel_MessageBox(m_resources.String(IDS_STOP_QUESTION), m_resources.Caption(IDD),
                                       MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDYES) {
        m_nResult = IDOK;
        m_bEnded = true;
    }
}

// An empty path and a failed start (a negative pid) show the same message. A started client's pid
// is kept so ReapChildren can wait for it.
void CNetworkServerGUIDlg::OnAdminClient()
{
    const trelString path = trel_GetAdminClientPath();
    long pid = -1;
    if (!path.empty())
        pid = trel_StartProcess({trelFileSystem::ToNative(path)});
    if (pid < 0) {
        // A client that is missing or cannot be run is not installed as far
        // as the user can tell.
        trel_MessageBox(kNoAdminClient, m_resources.Caption(IDD), MB_OK | MB_ICONERROR);
        return;
    }
    m_children.push_back(pid);
}

void CNetworkServerGUIDlg::ReapChildren()
{
    // Only the clients this dialog started, each by its own pid: a child of
    // the server's own (waited for where it was started) is left alone.
    m_children.erase(std::remove_if(m_children.begin(), m_children.end(),
                                    [](long pid) {
                                        int status = 0;
                                        pid_t done;
                                        do {
                                            // WNOHANG keeps the interface from blocking on a
                                            // client that still runs; the call returns 0 and the
                                            // pid stays in the list. An interrupted wait is
                                            // retried.
                                            done = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
                                        } while (done < 0 && errno == EINTR);
                                        return done != 0; // ended and reaped, or not ours any more
                                    }),
                     m_children.end());
}

// Runs a small menu as its own layer with its own input loop. The chosen command is acted on only
// after that layer is popped, so the about box or the icon is drawn over the dialog, not over the
// menu.
void CNetworkServerGUIDlg::OnSystemMenu()
{
    struct Item {
        int command;
        trelString text; // empty: a separator
    };
    std::vector<Item> items = {{kMenuMinimize, m_resources.Text("menu.minimize")},
                               {kMenuClose, m_resources.Text("menu.close")}};
    // The about item and its separator appear only when string IDS_ABOUTBOX is not empty.
    const trelString about = m_resources.String(IDS_ABOUTBOX);
    if (!about.empty()) {
        items.push_back({0, {}});
        items.push_back({IDM_ABOUTBOX, about});
    }
    int width = 0;
    for (const Item& item : items)
        width = std::max(width, trelTerminalView::Width(trelTerminalBox::ShownText(item.text)));
    // The six extra columns are two for the frame and four for the "> " marker and the two
    // trailing spaces.
    width += 6;
    // One row for each item, plus the top and bottom frame.
    const int height = static_cast<int>(items.size()) + 2;
    size_t selected = 0;
    // Below the dialog's top-left corner, as a window's system menu drops
    // from its title bar.
    const int top = m_box.Top(m_view) + 1;
    const int left = m_box.Left(m_view) + 1;
    // The lambda captures locals by reference. That holds only because the layer is popped before
    // this function returns.
    m_view.PushLayer([&] {
        m_view.Fill(top, left, height, width);
        m_view.Frame(top, left, height, width, {});
        for (size_t i = 0; i < items.size(); ++i) {
            const int row = top + 1 + static_cast<int>(i);
            if (items[i].text.empty()) {
                // A separator spans the full width, joining the frame's two sides with tee
                // characters.
                m_view.Put(row, left, u"\u251C" + trelString(static_cast<size_t>(width - 2), u'\u2500') + u"\u2524");
                continue;
            }
            trelString shown = trelTerminalBox::ShownText(items[i].text);
            shown.append(static_cast<size_t>(width - 6 - trelTerminalView::Width(shown)), u' ');
            const bool on = i == selected;
            m_view.Put(row, left + 1, (on ? u"> " : u"  ") + shown + u"  ",
                       on ? trelTerminalView::kReverse : trelTerminalView::kNormal);
        }
    });
    // Moves the selection with wrap-around, skipping separators. Item 0 is never a separator, so
    // the loop always stops. For example, with four items, going up from 0 gives (0 + 4 +
    // (size_t)-1) % 4 = 3.
    auto step = [&](int direction) {
        do {
            selected = (selected + items.size() + static_cast<size_t>(direction)) % items.size();
        } while (items[selected].text.empty());
    };
    int command = 0;
    for (;;) {
        m_view.Redraw();
        const trelTerminalView::Input input = m_view.Next();
        if (input.kind == trelTerminalView::Input::End)
            break;
        // Escape and F10 both close the menu with no command.
        if ((!input.function && input.key == trelTerminalView::kEscape) ||
            (input.function && input.key == trelTerminalView::kKeyF10))
            break;
        if (input.function && input.key == trelTerminalView::kKeyDown) {
            step(1);
        } else if (input.function && input.key == trelTerminalView::kKeyUp) {
            step(-1);
        } else if ((input.function && input.key == trelTerminalView::kKeyEnter) ||
                   (!input.function && (input.key == '\r' || input.key == '\n'))) {
            command = items[selected].command;
            break;
        } else if (!input.function && input.key > 0 && input.key < 0x10000) {
            const char16_t c = static_cast<char16_t>(std::towlower(static_cast<wint_t>(input.key)));
            for (const Item& item : items) {
                const char16_t letter = trelTerminalBox::KeyLetter(item.text);
                if (letter != 0 && static_cast<char16_t>(std::towlower(letter)) == c)
                    command = item.command;
            }
            if (command != 0)
                break;
        }
    }
    m_view.PopLayer();
    m_view.Redraw();
    // Commands run after the menu's layer is gone. A command of 0, meaning the menu closed without
    // a choice, does nothing.
    switch (command) {
    case kMenuMinimize:
        m_bMinimized = true;
        break;
    case kMenuClose:
        m_nResult = IDCANCEL;
        m_bEnded = true;
        break;
    case IDM_ABOUTBOX:
        CAboutDlg(m_view, m_resources).DoModal();
        break;
    default:
        break;
    }
}
