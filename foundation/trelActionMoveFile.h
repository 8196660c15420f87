#pragma once
// Moves a file or folder; Undo moves it back.
#include "foundation/trelActionFileSystem.h"

class trelActionMoveFile : public trelActionFileSystem {
public:
    trelActionMoveFile(trelStringView sourcePath, trelStringView destinationPath);

    // Moves source to destination (never over an existing entry). A folder the
    // system cannot move is copied with its tree and the source deleted.
    bool Perform() override;
    // Moves the destination back to the source, with the same folder fallback.
    bool Undo() override;
    // Nothing to delete.
    bool DeleteBackup() override;

    bool Prepare(trelStringView backupPath, trelJournalEntry& entry) override;

private:
    trelString m_strSource;
    trelString m_strDestination;
    trelEntryMove m_move;
};
