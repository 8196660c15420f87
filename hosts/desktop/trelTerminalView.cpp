/*
 * Implements the terminal view on ncursesw. Open takes the terminal and a signalfd for the view's
 * signals. Next loops between wget_wch and a poll on standard input and that descriptor, and
 * ReadSignals turns each signal into a reap, a resize or the ending flag. Resize and Redraw share
 * the layer stack: every redraw erases the screen and calls each layer from the bottom up. Put,
 * Frame and Fill go through CodePoints and CellsOf, so UTF-16 text is placed cell by cell and
 * clipped to the screen. Close undoes Open and drops the layers, and the destructor calls it.
 */
#include "hosts/desktop/trelTerminalView.h"

// NCURSES_WIDECHAR must be set before curses.h for the wide-character calls used below (wget_wch,
// setcchar, mvadd_wch) to be declared.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

// BlockSignals and Open both use this one set. The mask blocked in every thread must match the set
// the signalfd reads: a blocked signal the descriptor does not read stays pending, and one it
// reads but no thread blocks is delivered the usual way.
sigset_t ViewSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCHLD})
        sigaddset(&set, s);
    return set;
}

// The code points of UTF-16 text; an unpaired surrogate is U+FFFD.
std::u32string CodePoints(trelStringView text)
{
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A high surrogate followed by a low one makes one code point. Example: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            out.push_back(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Cells of one character; one that cannot be shown is drawn as '?'.
int CellsOf(char32_t& c)
{
    // wcwidth answers by the LC_CTYPE locale that Open set. A negative width is replaced in place,
    // so Put draws '?' in one cell and Width counts that same one cell, keeping the two in step.
    const int w = ::wcwidth(static_cast<wchar_t>(c));
    if (w < 0) {
        c = U'?';
        return 1;
    }
    return w;
}

} // namespace

const int trelTerminalView::kKeyUp = KEY_UP;
const int trelTerminalView::kKeyDown = KEY_DOWN;
const int trelTerminalView::kKeyLeft = KEY_LEFT;
const int trelTerminalView::kKeyRight = KEY_RIGHT;
const int trelTerminalView::kKeyBackTab = KEY_BTAB;
const int trelTerminalView::kKeyEnter = KEY_ENTER;
const int trelTerminalView::kKeyF10 = KEY_F(10);

trelTerminalView::~trelTerminalView()
{
    Close();
}

void trelTerminalView::BlockSignals()
{
    const sigset_t set = ViewSignals();
    // Only the calling thread's mask changes. Threads made later inherit it, so this must run
    // before any other thread exists.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool trelTerminalView::CanShow(std::string& why)
{
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        why = "standard input and output are not a terminal";
        return false;
    }
    const char* term = std::getenv("TERM");
    // An empty TERM counts the same as an unset one.
    if (!term || !*term) {
        why = "TERM is not set";
        return false;
    }
    return true;
}

std::string trelTerminalView::NeedsTerminalLine(const std::string& why)
{
    return "trelvault needs a terminal (" + why + "); trelserverd -d runs the server without one.\n";
}

bool trelTerminalView::Open(std::string& why)
{
    // A second Open keeps the screen and signalfd already taken.
    if (m_bOpen)
        return true;
    // Texts are drawn as UTF-8 whatever the user's locale says. Only the
    // character type is taken from it: numbers the server formats keep the
    // C locale's form.
    std::setlocale(LC_CTYPE, "");
    // When the user's locale has no UTF-8 character set, C.UTF-8 is set instead, so that wcwidth
    // and the wide calls read UTF-8.
    if (std::string(::nl_langinfo(CODESET)) != "UTF-8")
        std::setlocale(LC_CTYPE, "C.UTF-8");
    // newterm is used instead of initscr because it returns null on failure rather than ending the
    // program, which lets the reason reach the caller.
    SCREEN* screen = ::newterm(nullptr, stdout, stdin);
    if (!screen) {
        const char* term = std::getenv("TERM");
        why = std::string("the terminal type \"") + (term ? term : "") + "\" is not known";
        return false;
    }
    m_pScreen = screen;
    ::set_term(screen);
    ::cbreak();
    ::noecho();
    ::nonl();
    ::keypad(stdscr, TRUE);
    ::nodelay(stdscr, TRUE);
    ::set_escdelay(50);
    ::curs_set(0);
    const sigset_t set = ViewSignals();
    // If signalfd fails, the descriptor stays -1. Next then polls standard input alone, and the
    // blocked signals are never read.
    m_nSignalFd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    m_bOpen = true;
    // Cleared so that a view opened again after an earlier end waits once more.
    m_bEnding = false;
    // The size may have changed since the terminal was asked.
    Resize();
    return true;
}

void trelTerminalView::Close()
{
    if (!m_bOpen)
        return;
    ::endwin();
    ::delscreen(static_cast<SCREEN*>(m_pScreen));
    m_pScreen = nullptr;
    if (m_nSignalFd >= 0)
        ::close(m_nSignalFd);
    m_nSignalFd = -1;
    m_bOpen = false;
    // The layers' draw functions go with the screen, so a view opened again starts with none.
    m_layers.clear();
}

void trelTerminalView::ReadSignals()
{
    signalfd_siginfo info;
    // The descriptor is non-blocking, so the loop reads every queued record and stops at the first
    // short read. Pending signals of one kind arrive as one record, so one SIGCHLD may stand for
    // several children.
    while (::read(m_nSignalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        switch (info.ssi_signo) {
        case SIGCHLD:
            // When no reaper is set, SIGCHLD is read and dropped.
            if (m_reaper)
                m_reaper();
            break;
        case SIGWINCH:
            Resize();
            break;
        default: // SIGINT, SIGTERM, SIGHUP
            // Only the flag is set here. Next sees it in its loop condition, and from then on
            // every Next returns End at once.
            m_bEnding = true;
            break;
        }
    }
}

void trelTerminalView::Resize()
{
    winsize size{};
    // The size is asked of the terminal itself. A failed ioctl or a zero dimension keeps the
    // current ncurses size.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        ::resize_term(size.ws_row, size.ws_col);
    // What the terminal kept of the old screen is not known: the next
    // refresh draws every cell.
    if (m_bOpen)
        ::clearok(curscr, TRUE);
    // Redraw does nothing while the view is closed, so the call from Open only draws once m_bOpen
    // is true.
    Redraw();
}

trelTerminalView::Input trelTerminalView::Next()
{
    Input input;
    // Readable input that gives no key, again and again, is a terminal that
    // is gone without a hang-up: the view ends rather than spin.
    int emptyReads = 0;
    // Each pass first takes what ncurses already holds without blocking (nodelay was set in Open).
    // Only when nothing is there does it wait in poll.
    while (m_bOpen && !m_bEnding) {
        wint_t key = 0;
        const int got = ::wget_wch(stdscr, &key);
        if (got == KEY_CODE_YES) {
            // ncurses may report a resize itself as KEY_RESIZE. It is handled like SIGWINCH and
            // never returned.
            if (key == KEY_RESIZE) {
                Resize();
                continue;
            }
            input.kind = Input::Key;
            input.key = static_cast<int>(key);
            input.function = true;
            return input;
        }
        if (got == OK) {
            input.kind = Input::Key;
            input.key = static_cast<int>(key);
            input.function = false;
            return input;
        }
        pollfd wait[2] = {{STDIN_FILENO, POLLIN, 0}, {m_nSignalFd, POLLIN, 0}};
        // A timeout of -1 means the wait has no time-out: only input, a signal or an error ends
        // it.
        const int ready = ::poll(wait, m_nSignalFd >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            // EINTR is retried; any other poll error ends the view.
            if (errno == EINTR)
                continue;
            m_bEnding = true;
            break;
        }
        if (m_nSignalFd >= 0 && (wait[1].revents & POLLIN))
            ReadSignals();
        // The hang-up is checked after the signals are read, so a SIGCHLD or SIGWINCH that comes
        // with a hang-up is still handled.
        if (wait[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            m_bEnding = true;
            break;
        }
        // Example: a terminal gone without a hang-up can poll readable while wget_wch keeps
        // returning ERR, and after 1001 such passes in a row the view ends. A wake-up without
        // POLLIN, such as one for a signal only, starts the count again.
        if (wait[0].revents & POLLIN) {
            if (++emptyReads > 1000)
                m_bEnding = true;
        } else {
            emptyReads = 0;
        }
    }
    input.kind = Input::End;
    return input;
}

size_t trelTerminalView::PushLayer(std::function<void()> draw)
{
    m_layers.push_back(std::move(draw));
    // Layers are only removed from the top, so this index keeps naming the layer until it is
    // popped.
    return m_layers.size() - 1;
}

void trelTerminalView::PopLayer()
{
    if (!m_layers.empty())
        m_layers.pop_back();
}

void trelTerminalView::Redraw()
{
    if (!m_bOpen)
        return;
    ::erase();
    // The bottom layer is drawn first, so each box drawn later covers what is under it.
    for (const auto& layer : m_layers)
        layer();
    ::refresh();
}

int trelTerminalView::Rows() const
{
    return m_bOpen ? LINES : 0;
}

int trelTerminalView::Cols() const
{
    return m_bOpen ? COLS : 0;
}

int trelTerminalView::Width(trelStringView text)
{
    int cells = 0;
    for (char32_t c : CodePoints(text))
        cells += CellsOf(c);
    return cells;
}

void trelTerminalView::Put(int row, int col, trelStringView text, unsigned attributes)
{
    // A row off the screen is dropped whole, while columns are clipped one character at a time
    // below.
    if (!m_bOpen || row < 0 || row >= LINES)
        return;
    attr_t attr = A_NORMAL;
    if (attributes & kReverse)
        attr |= A_REVERSE;
    if (attributes & kUnderline)
        attr |= A_UNDERLINE;
    for (char32_t c : CodePoints(text)) {
        const int cells = CellsOf(c);
        // A character is drawn only when all its cells fit, and zero-width ones are skipped.
        // Example: with COLS 80, a two-cell character at col 79 needs 81 > 80 and is skipped, yet
        // col still moves by 2 so the characters after it keep their places.
        if (cells > 0 && col >= 0 && col + cells <= COLS) {
            const wchar_t one[2] = {static_cast<wchar_t>(c), L'\0'};
            cchar_t cell;
            ::setcchar(&cell, one, attr, 0, nullptr);
            ::mvadd_wch(row, col, &cell);
        }
        col += cells;
    }
}

void trelTerminalView::Frame(int top, int left, int height, int width, trelStringView caption)
{
    // Below 2 there is no room for both corners.
    if (height < 2 || width < 2)
        return;
    const trelString line(static_cast<size_t>(width - 2), u'\u2500');
    Put(top, left, u"\u250C" + line + u"\u2510");
    for (int r = top + 1; r < top + height - 1; ++r) {
        Put(r, left, u"\u2502");
        Put(r, left + width - 1, u"\u2502");
    }
    Put(top + height - 1, left, u"\u2514" + line + u"\u2518");
    // Example: a frame 20 wide takes up to 14 cells of caption, drawn from left+3. The closing
    // space lands at left+17, which leaves left+18 a line piece and left+19 the corner. At width 6
    // or less the caption is left out.
    if (!caption.empty() && width > 6) {
        trelString shown(caption);
        // A caption longer than the frame is cut, keeping the corners.
        while (!shown.empty() && Width(shown) > width - 6)
            shown.pop_back();
        Put(top, left + 2, u" " + shown + u" ");
    }
}

void trelTerminalView::Fill(int top, int left, int height, int width)
{
    if (width <= 0)
        return;
    const trelString blank(static_cast<size_t>(width), u' ');
    for (int r = top; r < top + height; ++r)
        Put(r, left, blank);
}
