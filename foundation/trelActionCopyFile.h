#pragma once
// Copies a file over a target, keeping an existing target aside in the backup
// folder (in a journaled transaction a hard link of it, made when the
// journal is prepared); Undo puts the old target back or deletes the copy.
// A copy of the source made ahead (and synced) is linked into place instead
// of copying the source again.
#include "foundation/trelActionFileSystem.h"

class trelActionCopyFile : public trelActionFileSystem {
public:
    // An empty folder means the vault's transactions folder.
    trelActionCopyFile(trelStringView sourcePath, trelStringView targetPath, trelStringView folder);

    // A whole copy of the source, its bytes durable, on the target's file
    // system, that Perform links to the target's name when it can (and
    // copies the source otherwise). The copy's own name is the caller's to
    // remove.
    void SetPreparedCopy(trelStringView path) { m_strPrepared.assign(path); }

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
    trelString m_strPrepared;
};
