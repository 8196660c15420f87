/*
 * Answers whether a port lies in the kernel's local port range but outside every reserved span.
 * Read picks the folder, which is the test override taken under a mutex or else
 * /proc/sys/net/ipv4. It reads both files whole and hands their texts to Parse, which fills
 * m_first, m_last and m_reserved. HandsOut then checks a port against those three fields.
 */
#include "platform/trelLocalPortRange.h"

#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

std::mutex g_folderMutex;
std::string g_folder; // under g_folderMutex

// An unreadable file yields empty text, which Parse rejects as a range.
std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A port number at the front of the text, which is moved past it.
bool TakePort(std::string_view& text, uint32_t& port)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    // No digits leaves end at the text's start, which counts as a failure. A value that fits
    // uint32_t but exceeds 65535, such as 70000, is also rejected.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end == text.data() || port > 65535)
        return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
}

} // namespace

bool trelLocalPortRange::Parse(std::string_view rangeText, std::string_view reservedText)
{
    // Cleared first, so after a failed parse m_last is 0 and HandsOut refuses every port.
    m_first = m_last = 0;
    m_reserved.clear();
    uint32_t first = 0, last = 0;
    if (!TakePort(rangeText, first) || !TakePort(rangeText, last) || first > last)
        return false;
    // Anything but blanks after the second port, as in "32768 60999 5", rejects the whole range.
    for (char c : rangeText)
        if (!IsBlank(c))
            return false;
    m_first = first;
    m_last = last;
    // Each comma-separated entry is a port or low-high. An entry that fails, such as "x", "9-3" or
    // a trailing "\n", is skipped, not fatal.
    while (!reservedText.empty()) {
        const size_t comma = reservedText.find(',');
        std::string_view entry = reservedText.substr(0, comma);
        reservedText = comma == std::string_view::npos ? std::string_view() : reservedText.substr(comma + 1);
        uint32_t low = 0, high = 0;
        if (!TakePort(entry, low))
            continue;
        high = low;
        // Text after the port other than '-' is ignored, so "8080\n" yields the single span
        // 8080-8080.
        if (!entry.empty() && entry.front() == '-') {
            entry.remove_prefix(1);
            if (!TakePort(entry, high) || high < low)
                continue;
        }
        m_reserved.emplace_back(low, high);
    }
    return true;
}

bool trelLocalPortRange::Read()
{
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(g_folderMutex);
        // Copied under the lock so the file reads run without holding it.
        folder = g_folder;
    }
    if (folder.empty())
        folder = "/proc/sys/net/ipv4";
    return Parse(ReadWhole(folder + "/ip_local_port_range"), ReadWhole(folder + "/ip_local_reserved_ports"));
}

bool trelLocalPortRange::HandsOut(uint32_t port) const
{
    // A parsed "0 0" also leaves m_last 0, so it hands out nothing.
    if (m_last == 0 || port < m_first || port > m_last)
        return false;
    for (const auto& [low, high] : m_reserved)
        if (port >= low && port <= high)
            return false;
    return true;
}

void trelLocalPortRange::SetFolderForTests(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(g_folderMutex);
    g_folder = folder;
}
