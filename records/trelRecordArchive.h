#pragma once
// A record's archive list (DescribeArchiveFields) written to and read from a
// class-library archive (trelMfcArchive). Forms, little-endian:
//   Int, Bool       4 bytes
//   String          the archive text (FF FE FF, length, UTF-16LE units;
//                   loading also takes the 8-bit form)
//   StringArray     the library's collection count and the texts; with
//                   kFieldArrayCount32 a 4-byte count and the texts, where
//                   loading appends to the array
//   Bytes           4-byte length and the bytes
//   IntRun          the given number of 4-byte values
//   Embedded        the record's archive list in place
// Children and lists held by pointer have no general archive form here: the
// records that put objects into archives write them in the object form of
// trelMfcArchive (WriteObject / ReadObject) from their own Serialize.
//
// A count or length is checked against the bytes the archive has left before
// anything is reserved; archive errors throw trelArchiveException.
#include "platform/trelMfcArchive.h"
#include "records/trelRecord.h"

// Storing archive: writes the record's archive list; loading: reads it.
void trel_SerializeFields(trelMfcArchive& archive, trelFieldSource& record);
