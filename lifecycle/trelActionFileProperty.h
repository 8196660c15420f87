#pragma once
// Writes custom properties into a stored compound file (a revision's file,
// or its copy in a project's latest folder) as an undoable action, and puts
// the file's modification time back to what it was. One action sets or
// deletes any number of properties in one rewrite of the file.
//
// The compound-file write never changes a file in place: it writes a new
// file beside the old one and renames it over (trelStorageFile.h). So the
// backup is a hard link of the file as it was, made before the write: it
// costs no copy, and it keeps the old file whole once the new one has its
// name. Undo moves the backup back over the file; DeleteBackup removes it.
// On another file system than the backup folder the link falls back to a
// copy. In a journal the change is a "copy" of an existing target, so a
// recovery moves the backup back the same way.
//
// A file that is missing, or that cannot be opened as a compound file (not
// one, or held open by someone else), is left alone: the action succeeds
// without a change (WasWritten false). A file that cannot be read for any
// other reason, a write that fails, or a modification time that cannot be
// put back fails the action with the file as it was.
//
// Thread-safety: one thread at a time (the caller holds the server lock).
#include "foundation/trelActionFileSystem.h"

#include <vector>

class trelActionFileProperty : public trelActionFileSystem {
public:
    // One property: set to the value, or deleted (deleting one the file
    // does not hold changes nothing).
    struct Change {
        trelString property;
        trelString value;
        bool remove = false;
    };

    // An empty folder means the vault's transactions folder.
    trelActionFileProperty(trelStringView path, trelStringView property, trelStringView value,
                           trelStringView folder = {});
    // The changes in order, in one rewrite.
    trelActionFileProperty(trelStringView path, std::vector<Change> changes, trelStringView folder = {});

    bool Prepare(trelStringView backupPath, trelJournalEntry& entry) override;
    bool Perform() override;
    bool Undo() override;
    bool DeleteBackup() override;

    // Whether Perform wrote the file (false when it left it alone).
    bool WasWritten() const { return m_bWritten; }

private:
    // Removes the backup link after a write that did not happen; false when
    // it stays (the action then stays performed, for Undo to remove it).
    bool DropBackup();

    trelString m_strPath;
    std::vector<Change> m_changes;
    trelString m_strFolder;
    trelString m_strBackupPath;
    bool m_bWritten = false;
};
