#pragma once
// The facade over the vault's data files. Built on the stack wherever data
// files are needed; it holds no state that callers rely on. Every table that
// a getter returns is a new object that the caller owns and deletes (hold it
// in a trelFileDataPtr); a getter returns null when the table cannot be had.
//
// Getters for further tables are added here, one per vault file, each
// locating its file through the vault path functions and loading it.
#include "platform/trelString.h"

class trelDataManager {
public:
    trelDataManager();
    virtual ~trelDataManager();

    trelDataManager(const trelDataManager&) = delete;
    trelDataManager& operator=(const trelDataManager&) = delete;
};
