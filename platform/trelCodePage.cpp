/*
 * Converts between UTF-16 text and the bytes of a Windows code page, failing instead of
 * substituting characters. 1252 and 65001 use the converters of trelTextConvert. Any other number
 * is named "CP" plus its digits (932 becomes "CP932") and handed to iconv, with UTF-16LE bytes on
 * the other side. Empty input gives empty output without a call to iconv.
 */
#include "platform/trelCodePage.h"

#include "platform/trelTextConvert.h"

#include <cerrno>
#include <iconv.h>

namespace {

bool Convert(const std::string& to, const std::string& from, std::string_view in, std::string& out)
{
    iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.clear();
    // Four output bytes per input byte plus slack. When iconv still reports E2BIG, the part
    // already made is appended and the loop refills the same buffer from its start.
    std::string buffer(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = buffer.data();
        size_t dstLeft = buffer.size();
        size_t r = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer.data(), buffer.size() - dstLeft);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            ok = false;
            break;
        }
        // iconv returns how many characters it converted irreversibly, so any nonzero count fails
        // the whole conversion.
        if (r > 0) { // irreversible conversions: a character was replaced
            ok = false;
            break;
        }
    }
    ::iconv_close(cd);
    return ok;
}

std::string IconvName(uint32_t codePage)
{
    return "CP" + std::to_string(codePage);
}

} // namespace

bool trel_CodePageToUtf16(uint32_t codePage, std::string_view bytes, trelString& text)
{
    if (codePage == 1252) {
        text = trel_AnsiToUtf16(bytes);
        return true;
    }
    if (codePage == 65001) {
        text = trel_Utf8ToUtf16(bytes);
        return true;
    }
    std::string utf16;
    if (!Convert("UTF-16LE", IconvName(codePage), bytes, utf16))
        return false;
    text = trel_FromUtf16LeBytes(utf16);
    return true;
}

bool trel_Utf16ToCodePage(uint32_t codePage, trelStringView text, std::string& bytes)
{
    if (codePage == 1252) {
        bool lossy = false;
        bytes = trel_Utf16ToAnsi(text, &lossy);
        return !lossy;
    }
    if (codePage == 65001) {
        // UTF-8 cannot encode a lone surrogate. D83D followed by DE00 passes as one pair, while
        // D83D at the end, or DC00 on its own, makes the call return false.
        for (size_t i = 0; i < text.size(); ++i) { // unpaired surrogates cannot be held
            char16_t c = text[i];
            if (c >= 0xD800 && c <= 0xDBFF) {
                if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                    return false;
                ++i;
            } else if (c >= 0xDC00 && c <= 0xDFFF) {
                return false;
            }
        }
        bytes = trel_Utf16ToUtf8(text);
        return true;
    }
    return Convert(IconvName(codePage), "UTF-16LE", trel_ToUtf16LeBytes(text), bytes);
}

bool trel_CodePageKnown(uint32_t codePage)
{
    if (codePage == 1252 || codePage == 65001)
        return true;
    // Only opening a descriptor is tried. No bytes are converted.
    iconv_t cd = ::iconv_open("UTF-16LE", IconvName(codePage).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    ::iconv_close(cd);
    return true;
}
