#pragma once
// Copies a file over a target, keeping an existing target aside in the backup
// folder (in a journaled transaction a hard link of it, made when the
// journal is prepared); Undo puts the old target back or deletes the copy.
#include "foundation/trelActionFileSystem.h"

class trelActionCopyFile : public trelActionFileSystem {
public:
    // An empty folder means the vault's transactions folder.
    trelActionCopyFile(trelStringView sourcePath, trelStringView targetPath, trelStringView folder);

    bool Perform() override;
    bool Undo() override;
    bool DeleteBackup() override;

    bool Prepare(trelStringView backupPath, trelJournalEntry& entry) override;

private:
    bool m_bTargetExisted = false;
    bool m_bLinkedEarly = false; // the backup was linked by Prepare
    trelString m_strSource;
    trelString m_strTarget;
    trelString m_strFolder;
    trelString m_strBackupPath;
};
