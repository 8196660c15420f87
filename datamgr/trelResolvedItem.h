#pragma once
// One row of an item table with the display values of its item (its
// Description and Number, its project and the project's description), as
// trelItemData::GetNextResolvedItem reads it.
#include "platform/trelString.h"

#include <cstdint>

struct trelResolvedItem {
    trelString name;
    trelString revision;
    trelString configuration;
    trelString description;
    trelString number;
    trelString project;
    trelString projectDescription;
    trelString parentConfiguration;
    int32_t quantity = 0;
    int32_t state = 0;
    int32_t libraryDoc = 0;
    int32_t linkType = 0;
};
