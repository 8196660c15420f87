/*
 * Wraps one trelFile as the usage log. Open makes the folder, opens the file for reading and
 * writing, and keeps the mode. WriteLine turns each LF into CR LF and writes UTF-16LE, moving to
 * the end first in the append modes. ReadLine reads one byte at a time. Every operation fails,
 * with false or -1, while the file is not open.
 */
#include "server/trelTextFile.h"

#include "foundation/trelFileNames.h"
#include "platform/trelTextConvert.h"

#include <cstdio>

bool trelTextFile::Open(trelStringView path, int mode)
{
    // Reopening the same object first drops the handle it held.
    Close();
    trelString folder = trel_GetFolderPart(path);
    if (!folder.empty() && !trelFileSystem::Exists(folder) &&
        trelFileSystem::CreateDirectories(folder) != kWinErrorSuccess)
        return false;
    // The file is opened read, write and create whatever the mode; the mode only decides whether
    // WriteLine seeks to the end.
    uint32_t flags = trelFile::ModeRead | trelFile::ModeWrite | trelFile::ModeCreate;
    if (m_file.Open(path, flags) != kWinErrorSuccess)
        return false;
    m_strName = trelString(path);
    m_nMode = mode;
    return true;
}

void trelTextFile::Close()
{
    m_file.Close();
}

bool trelTextFile::WriteLine(trelStringView text)
{
    if (!m_file.IsOpen())
        return false;
    // Seeking before each write keeps a Rewind or a read from turning the next append into an
    // overwrite.
    if ((m_nMode == kAppend || m_nMode == kAppendUpdate) && SeekToEnd() < 0)
        return false;
    trelString out;
    out.reserve(text.size() + 8);
    // For example, "a\nb" becomes "a\r\nb".
    for (char16_t c : text) {
        if (c == u'\n')
            out += u'\r';
        out += c;
    }
    return m_file.Write(trel_ToUtf16LeBytes(out)) == kWinErrorSuccess;
}

bool trelTextFile::ReadLine(trelString& line)
{
    line.clear();
    if (!m_file.IsOpen())
        return false;
    for (;;) {
        unsigned char byte = 0;
        size_t got = 0;
        // At the end of the file, or on a read error, a partly read line still counts, so a last
        // line without LF is returned.
        if (m_file.Read(&byte, 1, &got) != kWinErrorSuccess || got == 0)
            return !line.empty();
        if (byte == 10)
            return true;
        // Zero bytes are dropped, so an ASCII character written as two bytes comes back once.
        if (byte != 0 && byte != 13)
            line += static_cast<char16_t>(byte);
    }
}

bool trelTextFile::Truncate()
{
    // The size is set to 0 before the rewind, so a later read finds nothing.
    return m_file.IsOpen() && m_file.SetSize(0) == kWinErrorSuccess && Rewind();
}

bool trelTextFile::Rewind()
{
    return m_file.IsOpen() && m_file.Seek(0, SEEK_SET) == kWinErrorSuccess;
}

int64_t trelTextFile::SeekToEnd()
{
    int64_t pos = -1;
    if (!m_file.IsOpen() || m_file.Seek(0, SEEK_END, &pos) != kWinErrorSuccess)
        return -1;
    return pos;
}

bool trelTextFile::Flush()
{
    return m_file.IsOpen() && m_file.Sync() == kWinErrorSuccess;
}

int64_t trelTextFile::Size() const
{
    uint64_t size = 0;
    if (!m_file.IsOpen() || m_file.GetSize(&size) != kWinErrorSuccess)
        return -1;
    return static_cast<int64_t>(size);
}
