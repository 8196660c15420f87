#pragma once
// The terminal the desktop host draws on (ncursesw, UTF-8): opening and
// closing it, drawing clipped text and frames, and the one wait of the
// program's main thread for what comes next: a key, or the end.
//
// The wait looks at two things only, the terminal's input and a signalfd
// for the signals the view takes (SIGINT, SIGTERM, SIGHUP, SIGWINCH,
// SIGCHLD); it has no time-out. SIGINT, SIGTERM, SIGHUP and a terminal that
// went away (hang-up) end the view: from then on every wait answers "end"
// at once, so that every box on the screen closes and the dialog ends as
// through its close box. SIGWINCH resizes and redraws; SIGCHLD calls the
// child reaper.
//
// Those signals must be blocked in every thread: BlockSignals is called by
// main before any other thread exists (threads inherit the mask).
//
// What is drawn is a stack of layers (the dialog, then the boxes opened
// over it); Redraw draws them from the bottom up, after a resize too.
// Everything drawn is clipped to the screen: a terminal smaller than a box
// shows part of it.
//
// Thread-safety: the main thread only.
#include "platform/trelString.h"

#include <functional>
#include <string>
#include <vector>

class trelTerminalView {
public:
    // What a wait gives.
    struct Input {
        enum Kind { Key, End } kind = End;
        // A character (function false) or an ncurses KEY_ code.
        int key = 0;
        bool function = false;
    };
    // Function keys as Next gives them (function true).
    static const int kKeyUp, kKeyDown, kKeyLeft, kKeyRight, kKeyBackTab, kKeyEnter, kKeyF10;
    // The character Escape gives (function false).
    static constexpr int kEscape = 27;

    // Text attributes of Put.
    enum Attribute : unsigned { kNormal = 0, kReverse = 1, kUnderline = 2 };

    trelTerminalView() = default;
    ~trelTerminalView();
    trelTerminalView(const trelTerminalView&) = delete;
    trelTerminalView& operator=(const trelTerminalView&) = delete;

    // Blocks the view's signals in the calling thread.
    static void BlockSignals();
    // Whether the view may be tried: standard input and output are
    // terminals and TERM is set. why: the reason when not.
    static bool CanShow(std::string& why);
    // The line a program that needs a terminal writes on standard error.
    static std::string NeedsTerminalLine(const std::string& why);

    // Takes the terminal (UTF-8 locale, no echo, keys as they come, no
    // cursor). False, with the reason, when it cannot (a terminal type the
    // system does not know).
    bool Open(std::string& why);
    // Gives the terminal back as it was; nothing when not open.
    void Close();
    bool IsOpen() const { return m_bOpen; }

    // Waits for a key or the end. Resizes and children that ended are
    // handled inside.
    Input Next();
    // Whether the view was told to end (a signal, a hang-up).
    bool Ending() const { return m_bEnding; }
    // Called on the main thread when a child may have ended.
    void SetChildReaper(std::function<void()> reaper) { m_reaper = std::move(reaper); }

    // Layers: PushLayer returns its index; PopLayer removes the top one.
    size_t PushLayer(std::function<void()> draw);
    void PopLayer();
    // Clears the screen and draws every layer, then shows it.
    void Redraw();

    int Rows() const;
    int Cols() const;
    // Text at the cell, clipped to the screen.
    void Put(int row, int col, trelStringView text, unsigned attributes = kNormal);
    // A frame with the caption in its top line.
    void Frame(int top, int left, int height, int width, trelStringView caption);
    // Blanks the rectangle.
    void Fill(int top, int left, int height, int width);
    // Cells the text takes on the screen.
    static int Width(trelStringView text);

private:
    void ReadSignals();
    void Resize();

    bool m_bOpen = false;
    bool m_bEnding = false;
    int m_nSignalFd = -1;
    void* m_pScreen = nullptr;
    std::function<void()> m_reaper;
    std::vector<std::function<void()>> m_layers;
};
