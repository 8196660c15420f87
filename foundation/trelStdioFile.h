#pragma once
// A table text file read forwards: the whole file is read into memory once
// (the file system replaces table files whole, so a reader never sees part
// of one), read line by line or tokenized in one pass without copying.
//
// A file that does not begin with the UTF-16LE mark FF FE (or is 2 bytes
// long or shorter, except the bare mark) is 8-bit text in the system's ANSI
// code page: it is converted in memory (every byte kept), and the file is
// left as it is. Reading never writes a file; the table's next write stores
// the UTF-16 form.
#include "foundation/trelError.h"
#include "foundation/trelTokenHandlerInterface.h"
#include "platform/trelFileSystem.h"
#include "platform/trelString.h"

#include <cstdint>
#include <memory>
#include <string_view>

// Result of Parse when the file had no usable "D" line and the dimensions
// were counted.
inline constexpr int32_t TREL_ERR_TABLE_DIMENSIONS_COUNTED = 725;

class trelStdioFile {
public:
    static constexpr uint32_t kAlreadyOpen = 0xFFFFFFFFu;

    trelStdioFile() = default;
    virtual ~trelStdioFile() { Close(); }
    trelStdioFile(const trelStdioFile&) = delete;
    trelStdioFile& operator=(const trelStdioFile&) = delete;

    // 0 on success; kAlreadyOpen when open; 2 when the file does not exist;
    // otherwise the Windows error number of the step that failed.
    uint32_t Open(trelStringView path);
    // The same for the bytes of a table file held in memory (the bytes a
    // writer has just written), with the file's time: what Open would give
    // for a file of these bytes. The bytes need not outlive the call.
    uint32_t OpenBytes(std::string_view bytes, int32_t fileTime);
    void Close();
    bool IsOpen() const { return m_bOpen; }

    // The next line without its LF and without one CR before it; false when
    // nothing is mapped or the position is at the end of the data.
    bool ReadLine(trelString& line);
    // The same, as a view into the file's data (valid until Close).
    bool ReadLine(trelStringView& line);

    // Hands the whole data over to the caller, who may change it, and
    // closes the file: the units, the mark first (for 8-bit text: after
    // conversion), and their count. Null (count 0) when the file is empty
    // or not open.
    std::unique_ptr<char16_t[]> ReleaseData(size_t& units);

    // False (and nothing set) for null.
    bool SetTokenHandler(trelTokenHandlerInterface* handler);
    // Feeds the whole file to the token handler: 0, or 725 when the
    // dimensions had to be counted, or 1 without a handler or for an empty
    // file; a trelError thrown by the handler is returned. A '#' at the
    // start of any cell starts a header line. As in ReadLine, the last line
    // without LF loses one CR at its end, and a TAB at the very end of the
    // data is followed by an empty cell.
    trelError Parse();
    // Counts rows and columns from the data line at start on and hands them
    // to the handler.
    void CountDimensions(const char16_t* start);

    // The size of the data in UTF-16 form (for 8-bit text: after conversion).
    uint32_t GetFileSize() const { return m_nFileSize; }
    // The file's last-write time when it was opened (seconds).
    int32_t GetFileTime() const { return m_nFileTime; }
    // The Windows error of a read that failed after Open, while the rest of
    // a large file was read during Parse (which then fails); 0 otherwise.
    uint32_t GetReadError() const { return m_nReadError; }

private:
    uint32_t Load(trelStringView path);
    // Takes the bytes read (size of them at units, which data owns unless
    // they lie in the token handler's memory) as the open file's data.
    uint32_t Adopt(std::unique_ptr<char16_t[]> data, char16_t* units, uint64_t size);
    // A large file read into its token handler's memory is read on during
    // Parse, a piece at a time, so that the handler takes each piece while
    // it is still in the processor's cache. ReadMore reads up to that many
    // more bytes; false on a read error (kept, the reading ended).
    bool ReadMore(size_t bytes);
    bool ReadRest() { return ReadMore(SIZE_MAX); }

    bool m_bOpen = false;
    std::unique_ptr<char16_t[]> m_data; // the file's bytes as UTF-16 units, mark included
    size_t m_nUnits = 0;
    const char16_t* m_pStart = nullptr; // start of the data (null when the file is empty)
    const char16_t* m_pEnd = nullptr;
    const char16_t* m_pPos = nullptr;
    trelTokenHandlerInterface* m_pHandler = nullptr;
    uint32_t m_nFileSize = 0;
    int32_t m_nFileTime = 0;
    trelFile m_reading; // open while the file is still being read
    bool m_bReading = false;
    uint64_t m_nToRead = 0; // the file's size when it was opened (bytes)
    uint64_t m_nRead = 0;   // bytes read so far
    uint32_t m_nReadError = 0;
};
