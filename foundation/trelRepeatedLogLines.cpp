// The filter of repeated log lines.
#include "foundation/trelRepeatedLogLines.h"

#include <algorithm>

trelRepeatedLogLines::trelRepeatedLogLines(Clock clock, Writer writer, std::chrono::milliseconds window)
    : m_clock(std::move(clock)), m_writer(std::move(writer)), m_window(window)
{
    // Empty callables fall back to the steady clock and the server log, so a caller can inject
    // only one of them.
    if (!m_clock)
        m_clock = [] { return std::chrono::steady_clock::now(); };
    if (!m_writer)
        m_writer = [](uint32_t level, const trelString& text) { trel_LogWriteLine(level, text); };
}

bool trelRepeatedLogLines::Log(uint32_t level, trelStringView source, trelStringView kind, const trelString& text)
{
    const auto now = m_clock();
    trelPlainLock lock(m_lock);
    // Sweeping first writes the counts of ended windows, so they reach the log ahead of this line.
    SweepLocked(now, false);
    Key key{trelString(source), trelString(kind)};
    auto found = m_held.find(key);
    if (found != m_held.end()) {
        // Within its window (the sweep ended the others).
        Held& held = found->second;
        ++held.count;
        held.level = level;
        held.lastText = text;
        return false;
    }
    // At the limit a new key is written but not stored: kMaxKeys + 10 sources logged twice write
    // 10 extra lines.
    if (m_held.size() < kMaxKeys) {
        Held& held = m_held[std::move(key)];
        held.windowStart = now;
        held.level = level;
    }
    m_writer(level, text);
    return true;
}

void trelRepeatedLogLines::Sweep()
{
    const auto now = m_clock();
    trelPlainLock lock(m_lock);
    SweepLocked(now, false);
}

void trelRepeatedLogLines::Flush()
{
    const auto now = m_clock();
    trelPlainLock lock(m_lock);
    SweepLocked(now, true);
}

size_t trelRepeatedLogLines::GetKeyCount() const
{
    trelPlainLock lock(m_lock);
    return m_held.size();
}

void trelRepeatedLogLines::SweepLocked(std::chrono::steady_clock::time_point now, bool all)
{
    for (auto it = m_held.begin(); it != m_held.end();) {
        Held& held = it->second;
        // With a 60 s window, a key opened at 0 s is still open at 59.9 s and ends at 60 s.
        if (!all && now - held.windowStart < m_window) {
            ++it;
            continue;
        }
        // A quiet window forgets the key; Flush forgets every key and writes any held-back count.
        if (held.count == 0 || all) {
            if (held.count != 0)
                WriteCount(it->first, held);
            it = m_held.erase(it);
            continue;
        }
        // The stream goes on: its count now, and a new window without a
        // line of its own.
        WriteCount(it->first, held);
        held.count = 0;
        held.lastText.clear();
        held.windowStart = now;
        ++it;
    }
}

void trelRepeatedLogLines::WriteCount(const Key& key, const Held& held)
{
    trelStringView text = held.lastText;
    // The line's own end, if it has one, would split the count line in two.
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r'))
        text.remove_suffix(1);
    const trelStringView source = key.first.empty() ? trelStringView(u"an unknown peer") : trelStringView(key.first);
    // The count is capped at UINT32_MAX to fit %u, and the level is that of the last line held
    // back.
    m_writer(held.level, trel_Format(u"Repeated %u times in the last minute from %s: %s",
                                     static_cast<uint32_t>(std::min<uint64_t>(held.count, UINT32_MAX)), source, text));
}

trelRepeatedLogLines& trel_GetRepeatedLogLines()
{
    // One filter for the whole process, built on first use with the default clock and writer.
    static trelRepeatedLogLines filter;
    return filter;
}
