#pragma once
// The undoable file action that makes one CAD file refer to a document's new
// name: every external reference of the file whose file name is the old name
// becomes the same folder followed by the new name, through the CAD
// document-manager library. Renames add one per referencing file to their
// transaction; copying a project calls Perform directly.
//
// A file that is no CAD document, a missing file, a library that cannot be
// reached and a document that cannot be opened all count as success (the
// file is left as it is), as does a reference the library refuses to
// replace (it keeps its name; with none replaced nothing is saved). Only a
// failed save after a change fails the action (error kind 50). Undo turns
// back exactly the references that Perform changed, and nothing when
// Perform changed none or failed; an undo that cannot open the file again,
// reach the library or replace a reference fails, and keeps what it has yet
// to set back.
//
// In a journaled transaction (Prepare) the change is journaled as kind
// "reference": before the file is saved, the references about to change
// are written (old and new path, one pair a line, UTF-8, atomically) to the
// backup path that Prepare gave; a note that cannot be written fails the
// action with the file unchanged. The start-up recovery undoes such a
// change by setting every listed new path back to its old one, which is
// harmless when the file never changed or was set back already (a file it
// cannot open or a replace refused keeps the journal); this file
// installs that undo in the start-up recovery (trel_SetReferenceUndo).
//
// Thread-safety: one thread at a time.
#include "foundation/trelActionFileSystem.h"

#include <vector>

class trelActionUpdateMBFRef : public trelActionFileSystem {
public:
    trelActionUpdateMBFRef(trelStringView path, trelStringView oldName, trelStringView newName);
    ~trelActionUpdateMBFRef() override = default;

    [[nodiscard]] bool Perform() override;
    [[nodiscard]] bool Undo() override;
    // Always true: the note, if any, goes with the journal's folder.
    bool DeleteBackup() override { return true; }
    bool Prepare(trelStringView backupPath, trelJournalEntry& entry) override;

    // Replaces, in the action's file, every reference whose file name is
    // from by its folder followed by to. False only when saving a changed
    // file fails. The references changed are recorded as (old, new) pairs.
    [[nodiscard]] bool ReplaceReferences(trelStringView from, trelStringView to,
                                         std::vector<std::pair<trelString, trelString>>* changed = nullptr);

private:
    // Sets the recorded pairs back (new to old) and keeps those it could
    // not; 0, or the error (a file that cannot be opened, a refused
    // replace, a failed save).
    [[nodiscard]] uint32_t RevertReferences();

    trelString m_strPath;
    trelString m_strOldName;
    trelString m_strNewName;
    trelString m_strNote; // the journal's note (empty: not journaled)
    uint32_t m_dwNoteError = 0;
    std::vector<std::pair<trelString, trelString>> m_changed;
};

// Sets the references a note lists back to their old paths in the file;
// 0 when they are as before (also when the file is not there). The undo
// that recovery calls for a journaled "reference" change.
trelWinError trel_UndoReferenceRewrite(const trelString& file, const trelString& note);

// True when the text after the last '\' of path (the whole path without
// one) equals name without regard to case (case fold).
bool trel_IsSameFileName(trelStringView path, trelStringView name);
