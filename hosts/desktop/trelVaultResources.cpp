/*
 * Reads the resource file into two maps: single texts by key, and the lines of the repeatable keys
 * in file order. Load checks the file's size before reading and hands the bytes to Parse. Parse
 * checks the UTF-8, splits the lines, checks each key against RequiredKeys, and at the end
 * requires every one of those keys. Any failure clears both maps and leaves IsLoaded false. Text
 * and Lines answer empty for a key that is not held.
 */
#include "hosts/desktop/trelVaultResources.h"

#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"

#include <algorithm>

namespace {

bool IsRepeatable(const std::string& key)
{
    // Only these two keys may appear more than once; each occurrence adds one line.
    return key == "dialog.100.static" || key == "icon.128";
}

bool HasControlCharacter(trelStringView text)
{
    // C0 controls, DEL and the C1 range 0x80-0x9F: any of them in a value refuses the file.
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); });
}

const std::vector<trelString>& NoLines()
{
    // A shared empty vector lets Lines return a reference even for a key that is not held.
    static const std::vector<trelString> none;
    return none;
}

} // namespace

const std::vector<std::string>& trelVaultResources::RequiredKeys()
{
    static const std::vector<std::string> keys = {
        "dialog.100.caption",
        "dialog.100.static",
        "dialog.100.1",
        "dialog.102.caption",
        "dialog.102.label.1009",
        "dialog.102.label.1015",
        "dialog.102.label.1011",
        "dialog.102.1012",
        "dialog.102.1007",
        "dialog.102.1014",
        "string.101",
        "string.104",
        "icon.128",
        "button.ok",
        "button.yes",
        "button.no",
        "button.cancel",
        "menu.minimize",
        "menu.close",
    };
    return keys;
}

trelWinError trelVaultResources::Load(trelStringView path)
{
    // Cleared before anything can fail, so an error leaves nothing of an earlier load.
    m_bLoaded = false;
    m_texts.clear();
    m_lines.clear();
    trelFileInfo info;
    if (const trelWinError e = trelFileSystem::GetInfo(path, info); e != kWinErrorSuccess)
        return e;
    // Looked at before reading, so that a huge file is never read whole.
    if (info.size > kMaxFileBytes)
        return kWinErrorBadExeFormat;
    std::string bytes;
    if (const trelWinError e = trelFileSystem::ReadFile(path, bytes); e != kWinErrorSuccess)
        return e;
    return Parse(bytes);
}

trelWinError trelVaultResources::Parse(std::string_view bytes)
{
    m_bLoaded = false;
    m_texts.clear();
    m_lines.clear();
    auto malformed = [this] {
        m_texts.clear();
        m_lines.clear();
        return kWinErrorBadExeFormat;
    };
    // Parse can be called without Load, so the size limit is checked here again.
    if (bytes.size() > kMaxFileBytes)
        return malformed();
    // Invalid UTF-8 would come back changed.
    const trelString text = trel_Utf8ToUtf16(bytes);
    // Bytes that do not convert back to themselves, such as a lone 0xE9, refuse the file.
    if (trel_Utf16ToUtf8(text) != bytes)
        return malformed();
    const std::vector<std::string>& known = RequiredKeys();
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(u'\n', at);
        if (end == trelString::npos)
            end = text.size();
        trelString line = text.substr(at, end - at);
        // After the last line, at becomes size + 1 and the loop ends. A file without a final LF
        // still gives its last line.
        at = end + 1;
        if (!line.empty() && line.back() == u'\r')
            line.pop_back();
        if (line.empty() || line[0] == u'#')
            continue;
        const size_t eq = line.find(u'=');
        // eq == 0 is an empty key. The value may be empty and may itself hold further '=' signs,
        // since only the first one splits.
        if (eq == trelString::npos || eq == 0)
            return malformed();
        const std::string key = trel_Utf16ToUtf8(line.substr(0, eq));
        const trelString value = line.substr(eq + 1);
        if (std::find(known.begin(), known.end(), key) == known.end() || HasControlCharacter(value))
            return malformed();
        if (IsRepeatable(key)) {
            m_lines[key].push_back(value);
        } else if (!m_texts.emplace(key, value).second) {
            return malformed();
        }
    }
    for (const std::string& key : known) {
        // Example: a file with no icon.128 line leaves m_lines without that key and is refused.
        // One blank "icon.128=" line counts as one empty line and passes.
        if (IsRepeatable(key) ? m_lines.count(key) == 0 : m_texts.count(key) == 0)
            return malformed();
        // Only the about item's text may be empty: every other text is shown.
        if (!IsRepeatable(key) && key != "string.101" && m_texts[key].empty())
            return malformed();
    }
    m_bLoaded = true;
    return kWinErrorSuccess;
}

trelString trelVaultResources::Text(const std::string& key) const
{
    auto it = m_texts.find(key);
    return it == m_texts.end() ? trelString() : it->second;
}

const std::vector<trelString>& trelVaultResources::Lines(const std::string& key) const
{
    auto it = m_lines.find(key);
    return it == m_lines.end() ? NoLines() : it->second;
}
