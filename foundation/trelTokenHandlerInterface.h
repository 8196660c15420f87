#pragma once
// The receiver of the tokens of a table text file. The tokenizer
// (trelStdioFile::Parse) hands it header lines and cells as a pointer into
// the file's data and a length in characters, without a terminating NUL.
#include <cstddef>
#include <cstdint>

class trelTokenHandlerInterface {
public:
    virtual ~trelTokenHandlerInterface() = default;
    // A header line, without its leading '#'.
    virtual bool HandleHeaderLine(const char16_t* text, int length) = 0;
    virtual bool HandleCell(const char16_t* text, int length) = 0;
    virtual bool EndRow() = 0;
    // The size in bytes of the file's text, before the first token.
    virtual bool SetDataSize(uint32_t bytes) = 0;
    virtual bool EndData() = 0;
    // True while the handler has no usable dimensions: the tokenizer then
    // counts them and hands them over with SetDimensions.
    virtual bool IsSizeUnknown() = 0;
    virtual bool SetDimensions(int rows, int columns) = 0;
    // The file's last-write time (seconds).
    virtual bool SetFileTime(int32_t time) = 0;
    // Asked once for a large UTF-16 file, with its first units (mark
    // included) and its size in bytes: the handler may give the memory the
    // whole file is read into (room for that many bytes, aligned for UTF-16,
    // kept unmoved until EndData), so that its tokens lie where it wants
    // them. Null: the tokenizer reads into its own memory.
    virtual char16_t* PlaceData(const char16_t* head, size_t headUnits, uint64_t fileBytes)
    {
        (void)head;
        (void)headUnits;
        (void)fileBytes;
        return nullptr;
    }
    // Offered the data from the start of a data line on, before the
    // tokenizer hands its cells over one by one: the handler may take cells
    // itself, exactly as HandleCell and EndRow would get them, and returns
    // where it stopped, at the start of a cell it did not take. It takes
    // no cell that starts with '#', none without a TAB or LF after it and
    // none ending at the data's last unit. Returning text takes nothing.
    virtual const char16_t* HandleCells(const char16_t* text, const char16_t* end)
    {
        (void)end;
        return text;
    }
};
