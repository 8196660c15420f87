/*
 * Makes a native path absolute by its text alone: a relative path gets the working folder and a
 * slash in front, then the whole is split on slashes and rebuilt from the parts that survive.
 */
#include "platform/trelAbsolutePath.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

std::string trel_AbsoluteNativePath(std::string_view path)
{
    std::string full;
    if (path.empty() || path.front() != '/') {
        std::vector<char> buffer(4096);
        // getcwd fails with ERANGE while the buffer is too small, so the buffer doubles from 4096
        // bytes; once past 1 MiB, or on any other error, the result is empty.
        while (!::getcwd(buffer.data(), buffer.size())) {
            if (errno != ERANGE || buffer.size() > (1u << 20))
                return {};
            buffer.resize(buffer.size() * 2);
        }
        full = buffer.data();
        full += '/';
    }
    full += path;
    std::vector<std::string_view> parts;
    std::string_view rest = full;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        // ".." drops the last kept part; at the root there is none to drop, so "/.." gives "/".
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out += part;
    }
    // With no parts left, as for "/" or "/..", the result is the root.
    return out.empty() ? std::string("/") : out;
}
