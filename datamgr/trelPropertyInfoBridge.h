#pragma once
// Conversions between a revision's property table (rows of name, value,
// configuration) and the property record that travels to and from clients.
// Static operations only.
#include "platform/trelString.h"

#include <map>

class trelPropertyData2;
class trelPropertyInfo;
class trelStringSet;

class trelPropertyInfoBridge {
public:
    trelPropertyInfoBridge() = delete;

    // The set emptied and filled with the standard names: Description,
    // Number, Revision, Author, Project, Status.
    static void GetStandardNames(trelStringSet& names);
    // Appends the record's entries as rows of the configuration; nothing
    // existing is looked up or replaced. For the document itself (empty
    // configuration) the six standard rows come first (Description, Number,
    // Revision, Status, Author, Project, each with the record's value or
    // empty), and entries whose label is in the skip set are passed over.
    // Entries with an empty label are never written. False for a null
    // record or table.
    static bool ToPropertyData(trelPropertyInfo* record, trelPropertyData2* table, const trelStringSet* skip,
                               trelStringView configuration);
    // Adds an entry for every row of the configuration, in table order.
    // False for a null table or record.
    static bool FromPropertyData(trelPropertyData2* table, trelPropertyInfo* record, trelStringView configuration);
    // The document's own properties in display order: the six standard
    // ones, then the defined custom properties in definition order, then
    // the other names sorted by code units; each name once (names compared
    // with case). The defined names are the object manager's custom
    // property definitions (none without an object manager). False for a
    // null table or record.
    static bool FillDocumentProperties(trelPropertyData2* table, trelPropertyInfo* record);
    // The same with the defined custom property names given.
    static bool FillDocumentProperties(trelPropertyData2* table, trelPropertyInfo* record,
                                       const trelStringArray& customNames);
    // Every row whose configuration (exact name) has a record in the map
    // adds (name, value) to that record, in table order. False for a null
    // table.
    static bool FillConfigurationProperties(trelPropertyData2* table,
                                            const std::map<trelString, trelPropertyInfo*>& records);
};
