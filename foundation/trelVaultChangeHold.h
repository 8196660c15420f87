#pragma once
// The changes of a vault held back, after an operation left its journal
// pending while the server goes on: an undo that stopped (a change of it
// could not be undone), a table set's rollback that failed, or a journal
// that could not be removed once its operation was undone. The next
// start's recovery (trelTransactionRecovery.h) undoes that journal from
// its backups, whatever the server wrote since: a write answered
// meanwhile to a path the journal names would be undone by it, and a name
// the journal would move a file back to, taken anew, would stop it. So from
// then until the next start, the ports refuse the requests that change the
// vault (with 10, as for a locked vault); reads go on. The log says why
// once, naming the journal.
//
// The hold belongs to one vault (its root): the recovery of that vault,
// which every start runs before it serves, releases it.
//
// Thread-safety: safe from any thread.
#include "platform/trelString.h"

// Holds the changes of the vault at root (ending in '\'), whose journal at
// journalFolder stays for the next start; logged at ErrorA the first time.
void trel_HoldVaultChanges(trelStringView root, trelStringView journalFolder);
// Whether the changes of the vault at the current vault root are held.
bool trel_AreVaultChangesHeld();
// The recovery of the vault at root settled every journal: its changes go
// on again.
void trel_ReleaseVaultChanges(trelStringView root);
