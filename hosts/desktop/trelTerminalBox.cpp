/*
 * Lays out and runs a framed, centred box of text lines with a row of buttons on the terminal
 * view. Button texts mark their key letter with a preceding '&', and '&&' stands for a literal
 * ampersand. ShownText strips the markers for display and for measuring width, and KeyLetter finds
 * the letter that Press matches. Width and Height size the box, Draw paints it at Top and Left,
 * and Press turns one input into a button id or 0. Run pushes a layer that calls Draw, feeds input
 * to Press until a button, Escape or the view's end, then pops the layer.
 */
#include "hosts/desktop/trelTerminalBox.h"

#include <algorithm>
#include <cwctype>

namespace {

// The extra four columns are for the bracket pairs drawn around the shown text.
int ButtonWidth(const trelBoxButton& button)
{
    return trelTerminalView::Width(trelTerminalBox::ShownText(button.text)) + 4;
}

int ButtonsWidth(const std::vector<trelBoxButton>& buttons)
{
    int width = 0;
    for (const trelBoxButton& b : buttons)
        width += ButtonWidth(b);
    if (!buttons.empty())
        width += 2 * static_cast<int>(buttons.size() - 1);
    return width;
}

char16_t Lower(char16_t c)
{
    return static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
}

} // namespace

// Drops each marker and keeps the character after it, so "&&" yields one '&' and a lone trailing
// '&' is kept. For example, "Save && &Quit" shows as "Save & Quit".
trelString trelTerminalBox::ShownText(trelStringView marked)
{
    trelString out;
    for (size_t i = 0; i < marked.size(); ++i) {
        if (marked[i] == u'&' && i + 1 < marked.size())
            ++i;
        out.push_back(marked[i]);
    }
    return out;
}

// Returns the character after the first single '&', stepping over '&&' pairs, or 0 when there is
// none. For example, "A&&B &Copy" gives 'C'.
char16_t trelTerminalBox::KeyLetter(trelStringView marked)
{
    for (size_t i = 0; i + 1 < marked.size(); ++i) {
        if (marked[i] != u'&')
            continue;
        if (marked[i + 1] != u'&')
            return marked[i + 1];
        ++i;
    }
    return 0;
}

// Breaks the text at newlines, dropping a '\r' before each, then by words to at most width
// columns. An empty paragraph yields an empty line, and the result always holds at least one line;
// empty text gives one empty line.
std::vector<trelString> trelTerminalBox::Wrap(trelStringView text, int width)
{
    std::vector<trelString> out;
    // A width below 1 is raised to 1 so that cutting a long word always makes progress.
    width = std::max(width, 1);
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(u'\n', at);
        if (end == trelStringView::npos)
            end = text.size();
        trelString paragraph(text.substr(at, end - at));
        if (!paragraph.empty() && paragraph.back() == u'\r')
            paragraph.pop_back();
        at = end + 1;
        // Words are added with the spaces before them as they stand; the
        // spaces where a line breaks are dropped.
        trelString line;
        size_t i = 0;
        while (i < paragraph.size()) {
            const size_t wordStart = paragraph.find_first_not_of(u' ', i);
            if (wordStart == trelString::npos)
                break;
            size_t wordEnd = paragraph.find(u' ', wordStart);
            if (wordEnd == trelString::npos)
                wordEnd = paragraph.size();
            // A word that starts a new line after a break gets no leading gap. A paragraph's
            // spaces before its first word are kept, since i is still 0 there.
            const trelString gap = line.empty() && i > 0 ? trelString() : paragraph.substr(i, wordStart - i);
            trelString word = paragraph.substr(wordStart, wordEnd - wordStart);
            if (trelTerminalView::Width(line + gap + word) <= width) {
                line += gap + word;
            } else {
                if (!line.empty())
                    out.push_back(line);
                line.clear();
                // A word wider than the line is cut into pieces.
                while (trelTerminalView::Width(word) > width) {
                    size_t n = 0;
                    while (n < word.size() && trelTerminalView::Width(word.substr(0, n + 1)) <= width)
                        ++n;
                    // At least one character is taken even when that single character is wider
                    // than the line; otherwise the loop would never end.
                    n = std::max<size_t>(n, 1);
                    out.push_back(word.substr(0, n));
                    word.erase(0, n);
                }
                line = word;
            }
            i = wordEnd;
        }
        out.push_back(line);
        // A text ending in '\n' gives one more, empty paragraph, which the trim of trailing blank
        // lines below removes.
        if (end == text.size())
            break;
    }
    // No blank line at the end.
    while (out.size() > 1 && out.back().empty())
        out.pop_back();
    return out;
}

// The box is as wide as the largest of these: the minimum, the caption plus 6, any line plus 4,
// and the button row plus 4.
int trelTerminalBox::Width() const
{
    int width = std::max(minWidth, trelTerminalView::Width(caption) + 6);
    for (const trelString& line : lines)
        width = std::max(width, trelTerminalView::Width(line) + 4);
    return std::max(width, ButtonsWidth(buttons) + 4);
}

int trelTerminalBox::Height() const
{
    // Frame, blank, lines, blank, buttons, frame.
    return static_cast<int>(lines.size()) + (buttons.empty() ? 3 : 5);
}

void trelTerminalBox::Draw(trelTerminalView& view) const
{
    const int top = Top(view), left = Left(view), width = Width(), height = Height();
    view.Fill(top, left, height, width);
    view.Frame(top, left, height, width, caption);
    for (size_t i = 0; i < lines.size(); ++i)
        view.Put(top + 2 + static_cast<int>(i), left + 2, lines[i]);
    if (buttons.empty())
        return;
    const int row = top + height - 2;
    // The button row is centred within the box's width.
    int col = left + (width - ButtonsWidth(buttons)) / 2;
    for (size_t i = 0; i < buttons.size(); ++i) {
        const bool focused = i == focus;
        const trelString shown = ShownText(buttons[i].text);
        const unsigned attr = focused ? trelTerminalView::kReverse : trelTerminalView::kNormal;
        view.Put(row, col, focused ? u"< " : u"[ ", attr);
        view.Put(row, col + 2, shown, attr);
        // The key letter underlined: the first shown character that the
        // marker stood before.
        const char16_t key = KeyLetter(buttons[i].text);
        if (key != 0) {
            // The underline position is the count of shown characters before the first '&' in the
            // marked text.
            const size_t at = ShownText(trelStringView(buttons[i].text).substr(0, buttons[i].text.find(u'&'))).size();
            if (at < shown.size())
                view.Put(row, col + 2 + trelTerminalView::Width(shown.substr(0, at)), shown.substr(at, 1),
                         attr | trelTerminalView::kUnderline);
        }
        view.Put(row, col + 2 + trelTerminalView::Width(shown), focused ? u" >" : u" ]", attr);
        col += ButtonWidth(buttons[i]) + 2;
    }
}

// Function keys move focus, wrapping around: Right goes forward, Left and Back-Tab go backward.
// Enter presses the focused button. Tab moves focus forward, and Return or a newline presses the
// focused button. A plain character presses the first button whose key letter matches it, ignoring
// case, and moves focus there. Anything else returns 0.
int trelTerminalBox::Press(const trelTerminalView::Input& input)
{
    if (buttons.empty() || input.kind != trelTerminalView::Input::Key)
        return 0;
    const size_t n = buttons.size();
    if (input.function) {
        if (input.key == trelTerminalView::kKeyRight)
            focus = (focus + 1) % n;
        else if (input.key == trelTerminalView::kKeyLeft || input.key == trelTerminalView::kKeyBackTab)
            focus = (focus + n - 1) % n;
        else if (input.key == trelTerminalView::kKeyEnter)
            return buttons[focus % n].id;
        return 0;
    }
    if (input.key == u'\t') {
        focus = (focus + 1) % n;
        return 0;
    }
    if (input.key == u'\r' || input.key == u'\n')
        return buttons[focus % n].id;
    if (input.key > 0 && input.key < 0x10000) {
        const char16_t c = Lower(static_cast<char16_t>(input.key));
        for (size_t i = 0; i < n; ++i) {
            const char16_t letter = KeyLetter(buttons[i].text);
            if (letter != 0 && Lower(letter) == c) {
                focus = i;
                return buttons[i].id;
            }
        }
    }
    return 0;
}

// Returns the pressed id, or escapeId on Escape when escapeId is not 0 (otherwise Escape is
// ignored), or kEnded when the view ends.
int trelTerminalBox::Run(trelTerminalView& view, int escapeId)
{
    view.PushLayer([this, &view] { Draw(view); });
    view.Redraw();
    int result = kEnded;
    for (;;) {
        const trelTerminalView::Input input = view.Next();
        if (input.kind == trelTerminalView::Input::End)
            break;
        if (!input.function && input.key == trelTerminalView::kEscape) {
            if (escapeId != 0) {
                result = escapeId;
                break;
            }
            continue;
        }
        const int id = Press(input);
        if (id != 0) {
            result = id;
            break;
        }
        view.Redraw();
    }
    view.PopLayer();
    // The redraw after popping the layer shows again what lay beneath the box.
    view.Redraw();
    return result;
}
