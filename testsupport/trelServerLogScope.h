#pragma once
// Opens the server log in a temporary folder with every level for one test
// and closes it again, so that a test can look for the lines it expects.
// The filter of repeated lines starts afresh with each scope, so that a line
// an earlier test wrote is not held back as a repeat.
// Header only, for the test programs that link the core library.
#include "foundation/trelLog.h"
#include "foundation/trelRepeatedLogLines.h"
#include "platform/trelFileSystem.h"
#include "testsupport/trelTempFolder.h"

#include <string>

class trelServerLogScope {
public:
    explicit trelServerLogScope(uint32_t mask = 0x3FFFF)
    {
        trel_GetRepeatedLogLines().Flush();
        trel_GetServerLog().Open(m_folder.Sub(u"server.log"), mask);
    }
    ~trelServerLogScope() { trel_GetServerLog().Close(); }
    trelServerLogScope(const trelServerLogScope&) = delete;
    trelServerLogScope& operator=(const trelServerLogScope&) = delete;

    // The log's bytes so far (8-bit text).
    std::string Text() const
    {
        std::string bytes;
        // No log written yet: no text.
        if (trelFileSystem::ReadFile(m_folder.Sub(u"server.log"), bytes) != 0)
            bytes.clear();
        return bytes;
    }
    bool Contains(std::string_view text) const { return Text().find(text) != std::string::npos; }
    size_t Count(std::string_view text) const
    {
        std::string all = Text();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

private:
    trelTempFolder m_folder;
};
