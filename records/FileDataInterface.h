#pragma once
// The interface of records that mirror a vault table file: built on the
// server they fill themselves from the file the first time a list is looked
// at (when file data is enabled), and hand changed contents back as tables
// for the caller to commit. A record received from a client has file data
// disabled and answers from what was read.
class trelChangedFileData;

class FileDataInterface {
public:
    virtual ~FileDataInterface() = default;
    // Sets the file-data-enabled flag (and that of embedded lists); true.
    virtual bool EnableFileData(bool enable) = 0;
    virtual bool LoadFileData() = 0;
    // Adds the tables that changed to the set; false at once without one.
    virtual bool SaveFileData(trelChangedFileData* changed) = 0;
};
