#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

std::string trel_Bytes(std::initializer_list<int> values)
{
    std::string out;
    out.reserve(values.size());
    for (int v : values)
        out.push_back(static_cast<char>(v & 0xFF));
    return out;
}

std::string trel_Ascii16(std::string_view ascii)
{
    std::string out;
    for (char c : ascii) {
        EXPECT_GE(c, 0) << "not ASCII";
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

std::string trel_HexToBytes(std::string_view hex)
{
    std::string out;
    int nibbles = 0, value = 0;
    for (char c : hex) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            continue;
        value = value * 16 + d;
        if (++nibbles == 2) {
            out.push_back(static_cast<char>(value));
            nibbles = 0;
            value = 0;
        }
    }
    return out;
}

std::string trel_BytesToHex(std::string_view bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (i)
            out.push_back(' ');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}
