#pragma once
// The start-up recovery of the operations a crash cut short: every journal
// (trelTransactionJournal.h) that remains in the vault's transactions
// folder ("_temp\_transactions" under the vault root) belongs to an
// operation that never finished. A pending one is undone from its backups;
// a committed one only loses what is left of its backups.
//
// The rules, in the order the recovery applies them:
//   - Journals are settled newest first (by the journal's modification
//     time): an operation that changed a file after an older one that was
//     kept (its undo had failed) is undone before it. A folder without a
//     journal (made, or kept idle, with nothing written) is removed.
//   - A journal that cannot be read, or is not one of ours, is kept, and
//     nothing of it is undone.
//   - The recovery works only inside the vault it starts on. A journal's
//     paths below the root it names (its root line; for a journal of an
//     earlier server, whose paths are all absolute, the root above the
//     folder it wrote its own backups in, else the vault it lies in) are
//     taken relative to that root, in this vault: a vault copied or
//     restored elsewhere with a journal pending is recovered in itself,
//     and the original is never touched. A path outside that root (an
//     archive directory) is used as written only while the vault is where
//     the journal was written. Any other path, and any with a "." or ".."
//     name, refuses the whole journal before anything of it is done: it is
//     kept, logged naming it, and the vault is not served.
//   - Before a pending journal is undone, the temporary files of
//     interrupted atomic replaces in the folders it changed are removed, so
//     that a folder it made is empty again once its own changes are undone.
//   - Its changes are undone newest first, each from its backup; a change
//     the operation marked undone itself is passed over (a path that the
//     server changed again meanwhile keeps that change). Per kind:
//       folder: removed when it was made (a folder that is not empty stops
//         the undo);
//       move, delete: the entry moved back from the backup when only the
//         backup is there; nothing when only the target is. Both there:
//         the two names of one file are a rename whose old name a power
//         cut kept (the new name's folder is synced before the old one's):
//         the rename was made, and the name it made (the backup) goes, its
//         folder synced. A move that was never made (an earlier change of
//         the operation was to clear its destination, and that change is
//         not on the disk: the destination is still there without a
//         backup of it, or as a second name of its own backup) is passed
//         over. Two different files are never guessed at: the undo stops;
//       copy, table: the backup put back over the target (it was there
//         before), or the target deleted (it was not); with no backup, the
//         change never began;
//       reference: the file's references put back through the hook the
//         data manager sets (trel_SetReferenceUndo), from the note written
//         before the file changed; without the note nothing was rewritten.
//   - Once undone whole (or committed), the backups the operation kept
//     outside its folder (beside the tables) go, then the journal, then
//     the folder. A pending journal never outlives the start: run again, it
//     would undo what the server writes afterwards.
//   - Last, the temporary files (".trel~*.tmp") anywhere below the vault
//     root go.
// A journal whose undo stops, or whose backups or journal cannot be
// removed, is kept (logged at ErrorA) for the next start, and the vault is
// not served. A recovery that settles every journal releases the vault's
// changes that a pending journal held (trelVaultChangeHold.h). Run again after being cut short at any point, the
// recovery finishes the work.
//
// Thread-safety: at start-up only, before any table is read and before any
// operation runs in the vault.
#include "platform/trelString.h"
#include "platform/trelWinError.h"

// Recovery undoes a "reference" change through this hook, which the data
// manager sets (the foundation cannot open CAD files): it gets the file and
// the note, and answers 0 once the file's references are as before. Without
// a hook such a journal cannot be undone and is kept.
using trelReferenceUndo = trelWinError (*)(const trelString& file, const trelString& note);
void trel_SetReferenceUndo(trelReferenceUndo undo);

// The result of a recovery that could not undo every journal: the vault is
// not as any operation left it, and must not be served.
inline constexpr int TREL_RECOVERY_INCOMPLETE = -1;

// Recovers the vault at vaultRoot as above (the folders that this process
// kept idle for reuse there are forgotten first, and removed as folders
// without a journal). Returns the number of operations undone, or
// TREL_RECOVERY_INCOMPLETE when the journals could not be listed, or one
// could not be read or undone whole, or one undone could not be removed:
// no temporary file is removed then.
int trel_RecoverTransactions(trelStringView vaultRoot);
