#pragma once
// Builds the configuration table of a revision from a configuration record.
class trelConfigData;
class trelConfigInfo;

class trelConfigInfoBridge {
public:
    // A new table (the caller deletes it) with one row (name, alternate name,
    // description) per entry of the record that has a name, from its first
    // entry on; null for a null record.
    static trelConfigData* CreateConfigData(trelConfigInfo* configInfo);
};
