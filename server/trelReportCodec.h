#pragma once
// Checksums and the printable text encoding of the usage report.
//
// Wherever a byte stream is taken from a text, it is the low byte of each
// UTF-16 code unit, in order, up to the text's first NUL. Checksums are
// written as fixed-width upper-case hexadecimal.
#include "platform/trelString.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The report checksum of a text as "%08lX": the reflected CRC-32 table step
// (polynomial EDB88320) from FFFFFFFF, with the register complemented after
// every byte and no final complement. So one byte gives the usual CRC-32 and
// a longer text another value: "abc" is "A6FFBCB0", the empty text
// "FFFFFFFF".
void trel_CrcText(trelStringView text, trelString& out);
// The same checksum over the raw bytes of a file; false (and out unchanged)
// when the file cannot be read.
bool trel_CrcFile(trelStringView path, trelString& out);
// CRC-16/MODBUS of a text as "%04X" ("123456789" gives "4B37").
void trel_Crc16Text(trelStringView text, trelString& out);

// Six bits per character between ' ' (32) and '_' (95): each three bytes, the
// first in the lowest bits, give four characters, lowest six bits first; a
// last group of one or two bytes gives two or three characters.
trelString trel_EncodeBytes6(const uint8_t* bytes, size_t length);
// The encoding of the low bytes of a text's characters.
trelString trel_EncodeText6(trelStringView text);
// The inverse of the encoding: the bytes as the characters of a text, which
// ends at the first zero byte. A trailing group of two or three characters
// gives one or two bytes; a single trailing character carries no whole byte
// and is dropped.
trelString trel_DecodeText6(trelStringView encoded);

// The report's tag: its date code with each digit and '/' replaced by a
// capital letter (one-to-one); other characters stay.
trelString trel_ReportTagFromDateCode(trelStringView dateCode);

// Moves every code unit up (modulo 2^16) by an amount fixed by the text's
// length; trel_UnshiftText undoes it.
void trel_ShiftText(trelString& text);
void trel_UnshiftText(trelString& text);
// Every character above 127 becomes a space.
void trel_MaskToAscii(trelString& text);

// The earlier form of the report block: the lines joined with ';' after
// each, tabs and line breaks dropped, spaces written "<_>", masked to ASCII,
// formed as "%s/%d;%s" (checksum, length, text), shifted, enclosed in
// "<!-BEGIN-!>" and "<!-END-!>", and cut into lines of 60 characters, each
// followed by LF.
trelString trel_BuildReportBlockV1(const std::vector<trelString>& lines);
