#pragma once
// The desktop host's resource library: every text its terminal view shows
// and its icon, read from "trelVaultRes.txt" in the language folder beside
// the program. Layout stays in code; the file gives only texts.
//
// The file is UTF-8 text, at most 64 KiB, one entry a line, KEY=TEXT (the
// text runs to the line's end, spaces kept; a CR before the LF is dropped).
// Blank lines and lines starting with '#' are skipped. Keys:
//   dialog.<template>.caption          caption of a dialog template
//   dialog.<template>.<control>        text of a button (an '&' marks its key
//                                      letter; "&&" is an ampersand)
//   dialog.<template>.label.<control>  label shown before a display control
//   dialog.<template>.static           one line of fixed text (repeatable,
//                                      in order)
//   string.<id>                        a string of the string table
//   icon.<id>                          one line of the icon's picture
//                                      (repeatable, in order)
//   button.ok, button.yes, button.no, button.cancel
//                                      message-box buttons
//   menu.minimize, menu.close          system-menu items
// Every key of kRequiredKeys must be there; string 101 may be empty (the
// system menu then has no about item). A key the view does not know, a
// non-repeatable key given twice, a line without '=', text that is not
// UTF-8 or that holds a control character (a terminal would take it as a
// command) makes the file malformed.
//
// Thread-safety: loaded once on the main thread, then only read.
#include "platform/trelString.h"
#include "platform/trelWinError.h"

#include <map>
#include <string>
#include <vector>

// The loader's error for a file that is too large or malformed: the number
// Windows gives for a library that is not a valid image.
inline constexpr trelWinError kWinErrorBadExeFormat = 193;

class trelVaultResources {
public:
    static constexpr size_t kMaxFileBytes = 64 * 1024;
    static constexpr const char* kFileName = "trelVaultRes.txt";

    // Reads the file (Windows-form path). kWinErrorSuccess; the file-system
    // error when it cannot be read (2 when it is missing); 193 when it is
    // over 64 KiB or malformed. On failure nothing is kept.
    [[nodiscard]] trelWinError Load(trelStringView path);
    // Parses the file's bytes (as Load does after reading them).
    [[nodiscard]] trelWinError Parse(std::string_view bytes);
    bool IsLoaded() const { return m_bLoaded; }

    // The text of a key; empty when there is none.
    trelString Text(const std::string& key) const;
    // The lines of a repeatable key, in order.
    const std::vector<trelString>& Lines(const std::string& key) const;

    trelString Caption(int dialog) const { return Text("dialog." + std::to_string(dialog) + ".caption"); }
    trelString Control(int dialog, int control) const
    {
        return Text("dialog." + std::to_string(dialog) + "." + std::to_string(control));
    }
    trelString Label(int dialog, int control) const
    {
        return Text("dialog." + std::to_string(dialog) + ".label." + std::to_string(control));
    }
    const std::vector<trelString>& Static(int dialog) const
    {
        return Lines("dialog." + std::to_string(dialog) + ".static");
    }
    trelString String(int id) const { return Text("string." + std::to_string(id)); }
    const std::vector<trelString>& Icon(int id) const { return Lines("icon." + std::to_string(id)); }

    // The keys a file must hold.
    static const std::vector<std::string>& RequiredKeys();

private:
    bool m_bLoaded = false;
    std::map<std::string, trelString> m_texts;
    std::map<std::string, std::vector<trelString>> m_lines;
};
