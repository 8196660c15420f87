#pragma once
// Compound-file fixtures for tests, made through libgsf (the container
// module), never taken from another program's files.
#include "platform/trelCompoundFile.h"
#include "platform/trelPropertySet.h"

#include <string>

// A property-set stream with one section of the format id holding the
// given properties (ids from 2 named in a dictionary when names are given).
struct trelTestProperty {
    uint32_t id;
    trelString name; // empty: no dictionary entry
    trelPropertyValue value;
};
std::string trel_MakePropertySetStream(const trelFmtId& fmtId, uint32_t codePage,
                                       const std::vector<trelTestProperty>& properties,
                                       bool withDocSummaryFirst = false);
// A value of type 71 holding a picture in the given clipboard format.
trelPropertyValue trel_MakeClipboardValue(uint32_t format, std::string_view picture);
// A compound file: root class id 01..10, a "Contents" storage with "eModel",
// a plain stream "Other", the given extra streams, root creation time set.
std::string trel_MakeCompoundFile(const std::vector<std::pair<trelString, std::string>>& streams,
                                  uint64_t rootCreated = 0x01D0000000000000ull);
