#pragma once
// Holds back log lines that a peer makes the server write again and again.
// A client that connects by the thousand and times out or cuts each
// connection would otherwise put one line per connection into the server
// log (thousands a minute), burying everything else.
//
// A line is keyed by its source (the peer's address, or whatever the caller
// names, such as "port 40000") and its kind (the line's format text, so that
// lines differing only in their values are one kind):
// - The first line of a key is written as it stands and opens the key's
//   window (a minute).
// - Further lines of the key within the window are counted, not written.
// - When the window has passed, a key that held lines back writes one line,
//   "Repeated <n> times in the last minute from <source>: <the last line>",
//   at the level of that line, and opens a new window; a key that held none
//   back is forgotten, so its next line is written as it stands again.
// Under a steady stream the log thus gets one line per key and minute. Ended
// windows are written out on each later line of any key and on Sweep (the
// pooled listeners call it about once a second); Flush writes every pending
// count at once (shutdown). Another source or another kind is a key of its
// own. Keys beyond kMaxKeys are not held back: their lines are written as
// they stand, so that a flood of sources cannot grow the table.
//
// The clock and the writer are injected (tests); by default the steady clock
// and the server log.
//
// Thread-safety: safe from any thread; one lock, held while a line is
// written (the writer must not call back into this object).
#include "foundation/trelLog.h"
#include "platform/trelPlainMutex.h"
#include "platform/trelString.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

class trelRepeatedLogLines {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Writer = std::function<void(uint32_t level, const trelString& text)>;

    static constexpr std::chrono::milliseconds kDefaultWindow{60000};
    static constexpr size_t kMaxKeys = 1024;

    explicit trelRepeatedLogLines(Clock clock = {}, Writer writer = {},
                                  std::chrono::milliseconds window = kDefaultWindow);
    trelRepeatedLogLines(const trelRepeatedLogLines&) = delete;
    trelRepeatedLogLines& operator=(const trelRepeatedLogLines&) = delete;

    // Writes the line, or counts it when its key wrote one less than a
    // window ago. True when it was written now.
    bool Log(uint32_t level, trelStringView source, trelStringView kind, const trelString& text);

    // As Log, the format being the kind; formats only when the level is on
    // in the server log.
    template <typename... Args>
    bool LogMessage(uint32_t level, trelStringView source, trelStringView format, const Args&... args)
    {
        if (!trel_LogIsOn(level))
            return false;
        return Log(level, source, format, trel_Format(format, args...));
    }

    // Writes the counts of the windows that have ended.
    void Sweep();
    // Writes every count held back, ended window or not, and forgets all keys.
    void Flush();

    // The number of keys known (tests).
    size_t GetKeyCount() const;

private:
    struct Held {
        std::chrono::steady_clock::time_point windowStart;
        uint32_t level = 0;
        uint64_t count = 0;  // lines held back in this window
        trelString lastText; // the last of them
    };
    using Key = std::pair<trelString, trelString>; // source, kind

    void SweepLocked(std::chrono::steady_clock::time_point now, bool all) TREL_REQUIRES(m_lock);
    void WriteCount(const Key& key, const Held& held);

    Clock m_clock;
    Writer m_writer;
    std::chrono::milliseconds m_window;
    mutable trelPlainMutex m_lock;
    std::map<Key, Held> m_held TREL_GUARDED_BY(m_lock);
};

// The server's own filter in front of the server log.
trelRepeatedLogLines& trel_GetRepeatedLogLines();

// Writes a line to the server log through the server's filter: the source
// names the peer, the format is the kind.
template <typename... Args>
bool trel_LogRepeated(uint32_t level, trelStringView source, trelStringView format, const Args&... args)
{
    return trel_GetRepeatedLogLines().LogMessage(level, source, format, args...);
}
