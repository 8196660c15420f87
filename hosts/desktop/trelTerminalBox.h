#pragma once
// A box of the terminal view: a frame centred on the screen with a caption,
// lines of text and a row of buttons. The dialogs and the message boxes are
// all drawn and worked through it.
//
// A button's text marks its key letter with '&' ("&&" is an ampersand). The
// key letter (either case) presses the button; Tab and the right arrow move
// the focus to the next button, Shift-Tab and the left arrow back; Enter
// presses the focused one. The focused button is drawn "< text >" in
// reverse, the others "[ text ]", the key letter underlined.
//
// Thread-safety: the main thread only, as the view.
#include "hosts/desktop/trelTerminalView.h"
#include "platform/trelString.h"

#include <vector>

struct trelBoxButton {
    int id = 0;
    trelString text;
};

class trelTerminalBox {
public:
    // What Run gives when the view ends instead.
    static constexpr int kEnded = -1;

    trelString caption;
    std::vector<trelString> lines;
    std::vector<trelBoxButton> buttons;
    // The narrowest the frame is drawn.
    int minWidth = 0;
    // The button focused first.
    size_t focus = 0;

    // The frame's size and place, centred on the screen (it may reach past
    // the screen's edges; drawing clips it).
    int Width() const;
    int Height() const;
    int Top(const trelTerminalView& view) const { return (view.Rows() - Height()) / 2; }
    int Left(const trelTerminalView& view) const { return (view.Cols() - Width()) / 2; }

    // Draws the box with its buttons.
    void Draw(trelTerminalView& view) const;
    // The id of the button the key presses; 0 when it presses none (the
    // focus may have moved).
    int Press(const trelTerminalView::Input& input);
    // Draws the box over what is shown and waits until a button is pressed
    // (its id), Escape is pressed (escapeId, when not 0) or the view ends
    // (kEnded). The box is taken away again.
    int Run(trelTerminalView& view, int escapeId);

    // The text without its markers, and its key letter (0 when none).
    static trelString ShownText(trelStringView marked);
    static char16_t KeyLetter(trelStringView marked);
    // Text split at its line ends and at spaces so that no line is wider
    // than the width (a longer word is cut).
    static std::vector<trelString> Wrap(trelStringView text, int width);
};
