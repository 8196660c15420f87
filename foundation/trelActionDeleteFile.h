#pragma once
// Deletes a file or folder by moving it to a backup in the backup folder;
// Undo moves it back, DeleteBackup deletes it for good.
#include "foundation/trelActionFileSystem.h"

#include <memory>

class trelActionDeleteFile : public trelActionFileSystem {
public:
    // An empty folder means the vault's transactions folder.
    trelActionDeleteFile(trelStringView path, trelStringView folder);

    bool Perform() override;
    bool Undo() override;
    bool DeleteBackup() override;

    bool Prepare(trelStringView backupPath, trelJournalEntry& entry) override;

private:
    trelString m_strPath;
    trelString m_strFolder;
    trelString m_strBackupPath;
    std::unique_ptr<trelEntryMove> m_move;
};
