#pragma once
// Table files for tests: the bytes of a table file written out from plain
// text, and whole-file reads and writes in a test vault. Header only.
#include "platform/trelFileSystem.h"
#include "platform/trelString.h"

#include <string>
#include <string_view>

// The bytes of a table file whose text is the given ASCII text: the mark
// FF FE, then each character as UTF-16LE.
inline std::string trel_TableFileBytes(std::string_view ascii)
{
    std::string bytes("\xFF\xFE", 2);
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

// Writes the bytes to the Windows-form path, making its folders first.
inline bool trel_WriteTestFile(trelStringView path, std::string_view bytes)
{
    trelString folder(path.substr(0, path.rfind(u'\\')));
    return trelFileSystem::CreateDirectories(folder) == 0 && trelFileSystem::WriteFile(path, bytes) == 0;
}

// The file's bytes; empty when it cannot be read.
inline std::string trel_ReadTestFile(trelStringView path)
{
    std::string bytes;
    if (trelFileSystem::ReadFile(path, bytes) != 0)
        bytes.clear();
    return bytes;
}
