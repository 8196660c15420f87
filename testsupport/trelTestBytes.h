#pragma once
// Byte comparison helpers for golden-byte tests.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Bytes from a list of values 0..255.
std::string trel_Bytes(std::initializer_list<int> values);
// Bytes from hex text such as "0C 00 00 00" (spaces ignored).
std::string trel_HexToBytes(std::string_view hex);
// ASCII text as UTF-16LE bytes, each character followed by a zero byte
// (written out by hand, not by the code under test).
std::string trel_Ascii16(std::string_view ascii);
// "0C 00 01 ..." for messages on failure.
std::string trel_BytesToHex(std::string_view bytes);
