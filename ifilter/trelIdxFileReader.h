#pragma once
// The index filter's reader of an index file: a table file in its text form
// (UTF-16LE after the byte-order mark FF FE, CRLF or LF lines, "#" header
// lines, TAB between cells, the escapes "[\t]", "[\n]" and "[\#]"), of which
// the filter takes the first two columns of every row: the name and the
// value.
//
// A file without the byte-order mark is 8-bit text in the ANSI code page: it
// is converted in memory and the file is replaced atomically by its UTF-16
// form (byte-order mark first), so that a failed write leaves it as it was,
// and a second read finds the converted file and does not rewrite it.
//
// Thread-safety: functions without state; safe from any thread.
#include "platform/trelString.h"
#include "platform/trelWinError.h"

#include <string_view>
#include <utility>
#include <vector>

using trelIdxFileRow = std::pair<trelString, trelString>; // name, value

class trelIdxFileReader {
public:
    // The rows of the bytes of a file that begin with FF FE (the mark is
    // skipped; an odd last byte is dropped). Header lines are skipped; the
    // row count of a "#D" line reserves nothing.
    static std::vector<trelIdxFileRow> ParseUtf16(std::string_view bytes);
    // Reads the file (Windows-form path). An empty file gives no row. An
    // ANSI file is converted and replaced first. A failing call gives its
    // error and no row (a failed replace too).
    [[nodiscard]] static trelWinError Read(trelStringView path, std::vector<trelIdxFileRow>& rows);
};
