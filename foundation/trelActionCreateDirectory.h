#pragma once
// Creates one folder (its parent must exist); Undo removes it again.
#include "foundation/trelActionFileSystem.h"

class trelActionCreateDirectory : public virtual trelActionFileSystem, public virtual trelAction {
public:
    explicit trelActionCreateDirectory(trelStringView path);

    bool Perform() override;
    // Removes the folder; fails when it is not empty.
    bool Undo() override;
    // Nothing to delete.
    bool DeleteBackup() override;

    bool Prepare(trelStringView backupPath, trelJournalEntry& entry) override;

private:
    trelString m_strPath;
};
