#pragma once
// The facade over the vault's data files. Built on the stack wherever data
// files are needed; it holds no state that callers rely on. Every table that
// a getter returns is a new object that the caller owns and deletes (hold it
// in a trelFileDataPtr); a getter returns null when the table cannot be had.
//
// Getters for further tables are added here, one per vault file, each
// locating its file through the vault path functions and loading it.
#include "platform/trelString.h"

class trelHistoryData;

class trelDataManager {
public:
    trelDataManager();
    virtual ~trelDataManager();

    trelDataManager(const trelDataManager&) = delete;
    trelDataManager& operator=(const trelDataManager&) = delete;

    // The document's history table, "history.trel" in the document folder;
    // a file not written yet gives an empty table bound to its path. Null
    // for an empty project, a name that is not safe as a path component, or
    // a document folder that does not exist.
    trelHistoryData* GetHistoryData(trelStringView document, trelStringView project);
};
