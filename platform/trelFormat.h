#pragma once
// Type-safe printf-style formatting with the Windows meanings of the
// conversions: %s takes a UTF-16 text, %S an 8-bit one (Windows-1252); both
// accept either kind, since the type is known. Supported: %d %i %u %x %X %o
// %c %C %s %S %f %e %g %p %%, the flags - + space # 0, width and precision
// (also as *), and the sizes h l ll I64 I32 I w L z. An argument that does
// not fit its conversion, or a missing one, is shown as "<?>"; extra
// arguments are ignored. Nothing here is undefined behaviour.
#include "platform/trelString.h"

#include <concepts>
#include <type_traits>

class trelFormatArg {
public:
    enum class Kind { None, Int, UInt, Double, Str16, Str8, Char, Ptr };

    trelFormatArg() = default;
    template <std::signed_integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>) trelFormatArg(T v)
        : m_kind(Kind::Int), m_int(v), m_bits(sizeof(T) * 8)
    {
    }
    template <std::unsigned_integral T>
    requires(!std::same_as<T, char16_t> && !std::same_as<T, bool> && !std::same_as<T, char8_t>) trelFormatArg(T v)
        : m_kind(Kind::UInt), m_uint(v), m_bits(sizeof(T) * 8)
    {
    }
    template <typename E>
    requires std::is_enum_v<E> trelFormatArg(E v) : trelFormatArg(static_cast<std::underlying_type_t<E>>(v)) {}
    trelFormatArg(bool v) : m_kind(Kind::Int), m_int(v ? 1 : 0), m_bits(32) {}
    trelFormatArg(char c) : m_kind(Kind::Char), m_char(static_cast<unsigned char>(c)), m_char8(true) {}
    trelFormatArg(char16_t c) : m_kind(Kind::Char), m_char(c) {}
    trelFormatArg(double v) : m_kind(Kind::Double), m_double(v) {}
    trelFormatArg(float v) : m_kind(Kind::Double), m_double(v) {}
    trelFormatArg(const char16_t* s)
        : m_kind(Kind::Str16), m_str16(s ? trelStringView(s) : trelStringView()), m_null(!s)
    {
    }
    trelFormatArg(const trelString& s) : m_kind(Kind::Str16), m_str16(s) {}
    trelFormatArg(trelStringView s) : m_kind(Kind::Str16), m_str16(s) {}
    trelFormatArg(const char* s) : m_kind(Kind::Str8), m_str8(s ? std::string_view(s) : std::string_view()), m_null(!s)
    {
    }
    trelFormatArg(const std::string& s) : m_kind(Kind::Str8), m_str8(s) {}
    trelFormatArg(std::string_view s) : m_kind(Kind::Str8), m_str8(s) {}
    trelFormatArg(const void* p) : m_kind(Kind::Ptr), m_uint(reinterpret_cast<uintptr_t>(p)), m_bits(64) {}
    trelFormatArg(std::nullptr_t) : m_kind(Kind::Ptr), m_uint(0), m_bits(64) {}

    Kind m_kind = Kind::None;
    int64_t m_int = 0;
    uint64_t m_uint = 0;
    double m_double = 0;
    trelStringView m_str16;
    std::string_view m_str8;
    char16_t m_char = 0;
    int m_bits = 32;
    bool m_char8 = false;
    bool m_null = false;
};

// The marker shown for an argument that does not fit its conversion.
inline constexpr char16_t kFormatMismatch[] = u"<?>";

trelString trel_FormatArgs(trelStringView format, const trelFormatArg* args, size_t count);

template <typename... Args>
trelString trel_Format(trelStringView format, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        return trel_FormatArgs(format, nullptr, 0);
    } else {
        const trelFormatArg list[] = {trelFormatArg(args)...};
        return trel_FormatArgs(format, list, sizeof...(Args));
    }
}
