#pragma once
// Writes a table file, keeping the old file as a backup in the backup folder
// (in a journaled transaction a hard link of it, made when the journal is
// prepared: the write replaces the table by a rename, so the old file is
// never written again; else, and across file systems, a copy); Undo puts
// the old file back (or deletes a file that was new) and tells the data
// cache.
#include "foundation/trelAction.h"

class trelFileData;

class trelActionFileData : public trelAction {
public:
    // The table is not owned; its content when Perform runs is what is
    // written. An empty folder means the vault's transactions folder; an
    // empty target path means the table's own path, taken when Perform runs.
    trelActionFileData(trelFileData* table, trelStringView folder, trelStringView targetPath);

    bool Perform() override;
    bool Undo() override;
    bool DeleteBackup() override;

    bool Prepare(trelStringView backupPath, trelJournalEntry& entry) override;

private:
    // After a failed write: the old file back from the backup, or a new file
    // removed. When that fails too, the action stays performed for Undo.
    void RestoreAfterFailedWrite();
    uint32_t RestoreLinkedBackup();

    trelFileData* m_pFileData;
    trelString m_strFolder;
    trelString m_strTargetPath;
    trelString m_strTargetInUse;
    trelString m_strBackupPath;
    bool m_bBackedUp = false;
    bool m_bLinkedEarly = false; // the backup was linked by Prepare, from m_strLinkedTarget
    trelString m_strLinkedTarget;
};
