#pragma once
// A text file of UTF-16LE lines (no byte-order mark), each ending in CR LF:
// the usage log's file.
#include "platform/trelFileSystem.h"
#include "platform/trelString.h"

#include <cstdint>

class trelTextFile {
public:
    // 0 read, 1 write, 2 append, 3 read and update, 4 write and update,
    // 5 append and update (the usage log's mode).
    enum Mode : int { kRead = 0, kWrite = 1, kAppend = 2, kReadUpdate = 3, kWriteUpdate = 4, kAppendUpdate = 5 };

    trelTextFile() = default;
    trelTextFile(const trelTextFile&) = delete;
    trelTextFile& operator=(const trelTextFile&) = delete;

    // Creates the file's folder when missing, then opens the file for reading
    // and writing, created when missing.
    bool Open(trelStringView path, int mode);
    void Close();
    bool IsOpen() const { return m_file.IsOpen(); }
    const trelString& GetName() const { return m_strName; }

    // In the append modes moves to the end first; every "\n" becomes "\r\n";
    // the UTF-16 code units are written as they stand, little-endian.
    bool WriteLine(trelStringView text);
    // One byte at a time from the current position: each non-zero byte is
    // one character, a CR is dropped, an LF ends the line. False when
    // nothing is left. (On a UTF-16LE file every ASCII character comes back
    // once; other characters come back as their two bytes.)
    bool ReadLine(trelString& line);

    // Empties the file and moves to its start.
    bool Truncate();
    bool Rewind();
    // The new position, which is the size; -1 on failure.
    int64_t SeekToEnd();
    [[nodiscard]] bool Flush();
    // -1 on failure.
    int64_t Size() const;

private:
    trelFile m_file;
    trelString m_strName;
    int m_nMode = kRead;
};
