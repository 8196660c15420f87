#pragma once
// Turns a short text into a printable scrambled form and back. Not a cipher:
// it keeps stored texts (password cells of the table files, the names in the
// usage log) from being read at a glance.
//
// The scrambled form is Base64 (standard alphabet, "=" padding) of the
// text's UTF-16LE bytes, with every character then rotated by a fixed shift
// inside the printable ASCII range 32..126.
#include "platform/trelString.h"

#include <cstdint>

class trelCrypt {
public:
    // The rotation shift. 33 is the smallest shift under which no scrambled
    // text holds '[', '\', a space or a double quote, so that a scrambled
    // table cell never holds one of the table file's escapes and always
    // reads back as written. Stored data depends on it: never change it.
    static constexpr int kShift = 33;

    trelCrypt();
    virtual ~trelCrypt() = default;

    // Encode(text) when method is 1, else the text unchanged.
    trelString Encrypt(trelStringView text, int method) const;
    // Decode(text) when method is 1, else the text unchanged.
    trelString Decrypt(trelStringView text, int method) const;

    trelString Encode(trelStringView text) const;
    // Empty when the length is not a multiple of 4. Characters outside the
    // alphabet count as 0; the text ends at the first NUL decoded.
    trelString Decode(trelStringView text) const;

private:
    static trelString Rotate(trelStringView text, int shift);

    uint8_t m_decode[256]; // 6-bit value of each alphabet character, 0 for others
};
