/*
 * Formats a UTF-16 string from a printf-style format and an array of tagged arguments.
 * trel_FormatArgs copies plain text, parses each conversion's flags, width, precision and size
 * prefix into a Conversion, then takes the next argument and passes it to AppendNumber,
 * AppendDouble, AppendText or AppendChar according to the conversion letter. Each of these returns
 * false when the argument's kind does not fit, and kFormatMismatch is written in its place. Pad
 * applies width and alignment for every conversion except the floating ones, which snprintf pads
 * itself.
 */
#include "platform/trelFormat.h"

#include "platform/trelTextConvert.h"

#include <cmath>
#include <cstdio>

namespace {

// One parsed conversion: width 0 means no width, precision -1 means none was given.
struct Conversion {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = 0;
    int precision = -1;
    int sizeBits = 0; // 0: as the argument; 16, 32 or 64 from the size prefix
    char16_t type = 0;
};

// Widens body to conv.width: spaces after it when left-justified, zeros after its first signLen
// units (sign and radix prefix) when zero-filled and allowed, otherwise spaces before it. For
// example, "-42" at width 6 with zero fill and signLen 1 gives "-00042".
void Pad(trelString& out, trelStringView body, const Conversion& conv, bool zeroAllowed, size_t signLen = 0)
{
    size_t len = body.size();
    size_t width = conv.width > 0 ? static_cast<size_t>(conv.width) : 0;
    // A body already as wide as the field, or wider, is never cut.
    if (len >= width) {
        out.append(body);
        return;
    }
    size_t fill = width - len;
    if (conv.left) {
        out.append(body);
        out.append(fill, u' ');
    } else if (conv.zero && zeroAllowed) {
        out.append(body.substr(0, signLen));
        out.append(fill, u'0');
        out.append(body.substr(signLen));
    } else {
        out.append(fill, u' ');
        out.append(body);
    }
}

// Digits are collected least significant first into buf and then reversed. A 64-bit value needs at
// most 22 octal digits, so buf cannot overflow.
void AppendInteger(trelString& out, const Conversion& conv, bool negative, uint64_t magnitude)
{
    const char16_t type = conv.type;
    unsigned base = 10;
    const char* digits = "0123456789abcdef";
    if (type == u'x' || type == u'p')
        base = 16;
    if (type == u'X') {
        base = 16;
        digits = "0123456789ABCDEF";
    }
    if (type == u'o')
        base = 8;

    char16_t buf[72];
    int n = 0;
    uint64_t v = magnitude;
    while (v) {
        buf[n++] = static_cast<char16_t>(digits[v % base]);
        v /= base;
    }
    trelString num;
    int precision = conv.precision;
    // p always gives 16 hex digits, so 0x1a prints as "000000000000001a".
    if (type == u'p')
        precision = 16;
    // With precision 0 and a value of 0, no digits are written. Otherwise at least `want` digits
    // are written, with leading zeros: precision 5 and 42 give "00042", and the default of 1 makes
    // 0 print as "0".
    if (!(precision == 0 && magnitude == 0)) {
        int want = precision > 0 ? precision : 1;
        for (int i = n; i < want; ++i)
            num.push_back(u'0');
        for (int i = n - 1; i >= 0; --i)
            num.push_back(buf[i]);
    }
    trelString prefix;
    if (negative)
        prefix = u"-";
    else if ((type == u'd' || type == u'i') && conv.plus)
        prefix = u"+";
    else if ((type == u'd' || type == u'i') && conv.space)
        prefix = u" ";
    // The alternate prefix is added only for nonzero values. Octal adds its 0 only when the digits
    // do not already start with one.
    if (conv.alt && magnitude != 0) {
        if (type == u'x')
            prefix += u"0x";
        else if (type == u'X')
            prefix += u"0X";
        else if (type == u'o' && (num.empty() || num[0] != u'0'))
            prefix += u"0";
    }
    trelString body = prefix + num;
    // Zero fill is ignored once a precision is given. Passing the prefix length keeps the sign and
    // radix prefix ahead of the zeros: "%#08x" of 255 gives "0x0000ff".
    Pad(out, body, conv, conv.precision < 0, prefix.size());
}

// Keeps the low `bits` bits. 64 returns v unchanged, since shifting by 64 would be undefined.
uint64_t Truncate(uint64_t v, int bits)
{
    if (bits >= 64)
        return v;
    return v & ((uint64_t(1) << bits) - 1);
}

// Integer conversions accept only Int, UInt, Ptr or Char arguments. The argument's width is raised
// to 32 and narrowed to 16 by an h prefix; I64, I32 and ll change nothing here. For d and i the
// top kept bit is then read as the sign. For example, an Int of -1 with 32 bits keeps 0xFFFFFFFF
// and prints "-1" under %d but 4294967295 under %u. 70000 under %hd keeps 4464.
bool AppendNumber(trelString& out, const Conversion& conv, const trelFormatArg& arg)
{
    int bits;
    uint64_t raw;
    if (arg.m_kind == trelFormatArg::Kind::Int) {
        raw = static_cast<uint64_t>(arg.m_int);
        bits = arg.m_bits;
    } else if (arg.m_kind == trelFormatArg::Kind::UInt || arg.m_kind == trelFormatArg::Kind::Ptr) {
        raw = arg.m_uint;
        bits = arg.m_bits;
    } else if (arg.m_kind == trelFormatArg::Kind::Char) {
        raw = arg.m_char;
        bits = 32;
    } else {
        return false;
    }
    if (bits < 32)
        bits = 32; // promoted as a variadic argument would be
    if (conv.sizeBits == 16)
        bits = 16;
    raw = Truncate(raw, bits);
    if (conv.type == u'd' || conv.type == u'i') {
        bool negative = bits < 64 ? (raw >> (bits - 1)) & 1 : (raw >> 63) & 1;
        uint64_t magnitude = raw;
        // The two's complement of raw, cut to the same width, gives the magnitude: 0xFFFFFFFF
        // becomes 1.
        if (negative)
            magnitude = Truncate(~raw + 1, bits);
        if (negative && bits == 64 && raw == (uint64_t(1) << 63))
            magnitude = raw;
        AppendInteger(out, conv, negative, magnitude);
    } else {
        AppendInteger(out, conv, false, raw);
    }
    return true;
}

// Whether v lies exactly half way between two numbers of `precision`
// decimals. Its fraction then has exactly precision + 1 binary digits (a
// fraction of k binary digits has exactly k decimal ones, the last a 5).
bool IsDecimalTie(double v, int precision)
{
    if (!std::isfinite(v))
        return false;
    double frac = std::fabs(v) - std::floor(std::fabs(v));
    if (frac == 0)
        return false;
    int bits = 0;
    // Doubles the fraction until it is whole, giving up once more than precision + 1 doublings are
    // needed. For 0.125 with precision 2, the steps 0.25, 0.5 and 1.0 make bits 3, which is a tie.
    // For 0.5, bits is 1, not 3, so it is not a tie.
    while (frac != std::floor(frac) && bits <= precision + 1) {
        frac = std::ldexp(frac, 1);
        ++bits;
    }
    return frac == std::floor(frac) && bits == precision + 1;
}

// Int and UInt arguments are converted to double. The flags are rebuilt as a C format
// "%<flags>*.*<type>", with width and precision passed as arguments to snprintf.
bool AppendDouble(trelString& out, const Conversion& conv, const trelFormatArg& arg)
{
    double v;
    if (arg.m_kind == trelFormatArg::Kind::Double)
        v = arg.m_double;
    else if (arg.m_kind == trelFormatArg::Kind::Int)
        v = static_cast<double>(arg.m_int);
    else if (arg.m_kind == trelFormatArg::Kind::UInt)
        v = static_cast<double>(arg.m_uint);
    else
        return false;
    char fmt[32];
    int p = 0;
    fmt[p++] = '%';
    if (conv.left)
        fmt[p++] = '-';
    if (conv.plus)
        fmt[p++] = '+';
    if (conv.space)
        fmt[p++] = ' ';
    if (conv.alt)
        fmt[p++] = '#';
    if (conv.zero)
        fmt[p++] = '0';
    fmt[p++] = '*';
    fmt[p++] = '.';
    fmt[p++] = '*';
    fmt[p++] = static_cast<char>(conv.type);
    fmt[p] = 0;
    // The default precision is 6. Precision is capped at 300 and width at 1000 to keep the output
    // within buf.
    int precision = conv.precision < 0 ? 6 : conv.precision;
    if (precision > 300)
        precision = 300;
    // The Windows runtime rounds a value exactly half way away from zero
    // (0.125 with two decimals is 0.13); the C library here would round it
    // to even. The next number away from zero rounds the Windows way.
    if ((conv.type == u'f' || conv.type == u'F') && IsDecimalTie(v, precision))
        v = std::nextafter(v, v < 0 ? -HUGE_VAL : HUGE_VAL);
    int width = conv.width > 1000 ? 1000 : conv.width;
    char buf[1400];
    int n = std::snprintf(buf, sizeof buf, fmt, width, precision, v);
    if (n < 0)
        return false;
    // Output longer than buf is cut to its first 1399 characters.
    if (n >= static_cast<int>(sizeof buf))
        n = sizeof buf - 1;
    out += trel_FromAscii(std::string_view(buf, static_cast<size_t>(n)));
    return true;
}

// Str16 text is used as it is, and Str8 text is converted with trel_AnsiToUtf16. Either kind
// flagged m_null prints "(null)". A precision cuts the text to that many UTF-16 units before
// padding.
bool AppendText(trelString& out, const Conversion& conv, const trelFormatArg& arg)
{
    trelString converted;
    trelStringView text;
    if (arg.m_kind == trelFormatArg::Kind::Str16) {
        text = arg.m_null ? trelStringView(u"(null)") : arg.m_str16;
    } else if (arg.m_kind == trelFormatArg::Kind::Str8) {
        if (arg.m_null) {
            text = u"(null)";
        } else {
            converted = trel_AnsiToUtf16(arg.m_str8);
            text = converted;
        }
    } else {
        return false;
    }
    if (conv.precision >= 0 && static_cast<size_t>(conv.precision) < text.size())
        text = text.substr(0, static_cast<size_t>(conv.precision));
    Pad(out, text, conv, true);
    return true;
}

// A Char flagged as 8-bit is converted as one ANSI byte. Integer arguments are cut to 16 bits.
// Zero fill is never applied to a character.
bool AppendChar(trelString& out, const Conversion& conv, const trelFormatArg& arg)
{
    char16_t c;
    if (arg.m_kind == trelFormatArg::Kind::Char) {
        c = arg.m_char8 ? trel_AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(&arg.m_char), 1))[0]
                        : arg.m_char;
    } else if (arg.m_kind == trelFormatArg::Kind::Int) {
        c = static_cast<char16_t>(arg.m_int);
    } else if (arg.m_kind == trelFormatArg::Kind::UInt) {
        c = static_cast<char16_t>(arg.m_uint);
    } else {
        return false;
    }
    char16_t one[1] = {c};
    Pad(out, trelStringView(one, 1), conv, false);
    return true;
}

} // namespace

// Arguments are taken strictly in order, including those read for a * width or precision. A
// conversion that finds no argument left writes kFormatMismatch. The reserve is only a size guess.
trelString trel_FormatArgs(trelStringView format, const trelFormatArg* args, size_t count)
{
    trelString out;
    out.reserve(format.size() + 16 * count);
    size_t next = 0;
    auto takeArg = [&]() -> const trelFormatArg* { return next < count ? &args[next++] : nullptr; };
    const size_t n = format.size();
    size_t i = 0;
    while (i < n) {
        char16_t c = format[i];
        if (c != u'%') {
            out.push_back(c);
            ++i;
            continue;
        }
        size_t start = i++;
        // "%%" writes one percent sign and takes no argument.
        if (i < n && format[i] == u'%') {
            out.push_back(u'%');
            ++i;
            continue;
        }
        Conversion conv;
        for (; i < n; ++i) {
            char16_t f = format[i];
            if (f == u'-')
                conv.left = true;
            else if (f == u'+')
                conv.plus = true;
            else if (f == u' ')
                conv.space = true;
            else if (f == u'#')
                conv.alt = true;
            else if (f == u'0')
                conv.zero = true;
            else
                break;
        }
        // A * width takes one argument: a negative value turns on left justification, as in
        // printf, a non-integer argument gives width 0, and the width is capped at 100000.
        if (i < n && format[i] == u'*') {
            const trelFormatArg* a = takeArg();
            int w = 0;
            if (a && a->m_kind == trelFormatArg::Kind::Int)
                w = static_cast<int>(a->m_int);
            else if (a && a->m_kind == trelFormatArg::Kind::UInt)
                w = static_cast<int>(a->m_uint);
            if (w < 0) {
                conv.left = true;
                w = -w;
            }
            conv.width = w > 100000 ? 100000 : w;
            ++i;
        } else {
            while (i < n && format[i] >= u'0' && format[i] <= u'9') {
                // Digits stop adding once the width reaches 100000, so a written width is at most
                // 999999. Further digits are still skipped.
                if (conv.width < 100000)
                    conv.width = conv.width * 10 + (format[i] - u'0');
                ++i;
            }
        }
        if (i < n && format[i] == u'.') {
            ++i;
            // A "." with no digits means precision 0. A negative * precision means none was given.
            conv.precision = 0;
            if (i < n && format[i] == u'*') {
                const trelFormatArg* a = takeArg();
                int p = -1;
                if (a && a->m_kind == trelFormatArg::Kind::Int)
                    p = static_cast<int>(a->m_int);
                else if (a && a->m_kind == trelFormatArg::Kind::UInt)
                    p = static_cast<int>(a->m_uint);
                conv.precision = p < 0 ? -1 : (p > 100000 ? 100000 : p);
                ++i;
            } else {
                while (i < n && format[i] >= u'0' && format[i] <= u'9') {
                    if (conv.precision < 100000)
                        conv.precision = conv.precision * 10 + (format[i] - u'0');
                    ++i;
                }
            }
        }
        // Size prefixes.
        if (i + 2 < n && format[i] == u'I' && format[i + 1] == u'6' && format[i + 2] == u'4') {
            conv.sizeBits = 64;
            i += 3;
        } else if (i + 2 < n && format[i] == u'I' && format[i + 1] == u'3' && format[i + 2] == u'2') {
            conv.sizeBits = 32;
            i += 3;
        } else if (i + 1 < n && format[i] == u'l' && format[i + 1] == u'l') {
            conv.sizeBits = 64;
            i += 2;
        } else if (i < n && format[i] == u'h') {
            conv.sizeBits = (i + 1 < n && (format[i + 1] == u's' || format[i + 1] == u'S' || format[i + 1] == u'c' ||
                                           format[i + 1] == u'C'))
                                ? 0
                                : 16;
            ++i;
        } else if (i < n && (format[i] == u'l' || format[i] == u'w' || format[i] == u'L' || format[i] == u'I' ||
                             format[i] == u'z' || format[i] == u'j' || format[i] == u't')) {
            ++i;
        }
        // A format that ends in the middle of a conversion keeps the rest as written.
        if (i >= n) {
            out.append(format.substr(start));
            break;
        }
        conv.type = format[i++];
        bool ok = true;
        switch (conv.type) {
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'o':
        case u'p': {
            const trelFormatArg* a = takeArg();
            ok = a && AppendNumber(out, conv, *a);
            break;
        }
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G': {
            const trelFormatArg* a = takeArg();
            ok = a && AppendDouble(out, conv, *a);
            break;
        }
        case u's':
        case u'S': {
            const trelFormatArg* a = takeArg();
            ok = a && AppendText(out, conv, *a);
            break;
        }
        case u'c':
        case u'C': {
            const trelFormatArg* a = takeArg();
            ok = a && AppendChar(out, conv, *a);
            break;
        }
        // An unknown letter copies everything from the % through that letter and takes no
        // argument.
        default:
            // Unknown conversion: kept as written.
            out.append(format.substr(start, i - start));
            continue;
        }
        // An argument of the wrong kind is still consumed, so the conversions after it keep their
        // places.
        if (!ok)
            out.append(kFormatMismatch);
    }
    return out;
}
