/*
 * Turns an index file into name/value rows. Read loads the bytes, and when they lack the FF FE
 * mark it converts them from the ANSI code page and replaces the file before parsing, so the file
 * on disk and the parsed bytes always match. ParseUtf16 splits the text into lines, and Cell cuts
 * each line at TABs and unescapes each cell.
 */
#include "ifilter/trelIdxFileReader.h"

#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"

namespace {

// Each match becomes one character, and the scan resumes just past it, so that character is never
// scanned again. For example, "a[\t]b" becomes "a", TAB, "b".
void ReplaceAll(trelString& text, trelStringView from, char16_t to)
{
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != trelString::npos) {
        text.replace(pos, from.size(), 1, to);
        ++pos;
    }
}

void Unescape(trelString& cell)
{
    // Every escape begins with '[', so cells without one are returned untouched.
    if (cell.find(u'[') == trelString::npos)
        return;
    ReplaceAll(cell, u"[\\t]", u'\t');
    ReplaceAll(cell, u"[\\n]", u'\n');
    ReplaceAll(cell, u"[\\#]", u'#');
}

// Cell i of a line split at TABs (empty when the row has fewer cells).
trelString Cell(trelStringView line, size_t index)
{
    // Skips index TABs: in "a\tb\tc", index 1 starts after the first TAB and ends at the second,
    // giving "b"; index 3 runs out of TABs and gives empty.
    size_t start = 0;
    for (size_t i = 0; i < index; ++i) {
        const size_t tab = line.find(u'\t', start);
        if (tab == trelStringView::npos)
            return trelString();
        start = tab + 1;
    }
    const size_t end = line.find(u'\t', start);
    trelString cell(line.substr(start, end == trelStringView::npos ? trelStringView::npos : end - start));
    Unescape(cell);
    return cell;
}

} // namespace

std::vector<trelIdxFileRow> trelIdxFileReader::ParseUtf16(std::string_view bytes)
{
    std::vector<trelIdxFileRow> rows;
    // The mark is optional here; Read always supplies it, but other callers may pass bare UTF-16LE
    // bytes.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        bytes.remove_prefix(2);
    const trelString text = trel_FromUtf16LeBytes(bytes);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == trelString::npos)
            end = text.size();
        trelStringView line(text.data() + start, end - start);
        // When the last line has no LF, end equals the size, so start passes the size and the loop
        // ends.
        start = end + 1;
        // Only a CR just before the LF is dropped; a lone CR elsewhere stays in the cell.
        if (!line.empty() && line.back() == u'\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == u'#')
            continue;
        // Cells beyond the second are ignored; a one-cell line gets an empty value.
        rows.emplace_back(Cell(line, 0), Cell(line, 1));
    }
    return rows;
}

trelWinError trelIdxFileReader::Read(trelStringView path, std::vector<trelIdxFileRow>& rows)
{
    rows.clear();
    std::string bytes;
    if (trelWinError err = trelFileSystem::ReadFile(path, bytes))
        return err;
    if (bytes.empty())
        return kWinErrorSuccess;
    const bool hasMark = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                         static_cast<unsigned char>(bytes[1]) == 0xFE;
    // The converted bytes are written first and then parsed, so the rows always come from what is
    // now on disk.
    if (!hasMark) {
        std::string converted("\xFF\xFE", 2);
        converted += trel_ToUtf16LeBytes(trel_AnsiToUtf16(bytes));
        bytes.swap(converted);
        // A failed replace leaves the file as it was and gives no row.
        if (trelWinError err = trelFileSystem::ReplaceFileAtomic(path, bytes))
            return err;
    }
    rows = ParseUtf16(bytes);
    return kWinErrorSuccess;
}
