#pragma once
// The text form of an operation's journal (trelTransactionJournal.h): what
// the journal writes, and what the start-up recovery
// (trelTransactionRecovery.h) reads back.
//
// The journal is UTF-8 text, lines ending in LF, in chunks:
//   "trel transaction journal 3"
//   the first chunk, written whole:
//     "root" TAB the vault root the journal was written in (as the server
//     names it, ending in '\')
//     "state" TAB ("pending" | "committed")
//     then per change: kind TAB existed (0 or 1) TAB target TAB backup,
//     and TAB "undone" when the operation undid that change itself
//   then the chunks added in place, each the changes of a further part,
//   or "state" TAB "committed" (the last state line counts);
//   every chunk ends with "check" TAB the CRC-32 (zlib's, 8 lowercase hex
//   digits) of the bytes since the previous check line (the first: since
//   the file's start, header included).
// A path below the vault root is written relative to it (no leading '\'),
// so that a vault copied or restored elsewhere is recovered in itself; a
// path outside it (an archive directory) is written as it stands.
// A crash can cut an added chunk or leave it torn: from the first chunk
// whose check line is missing or does not match on, the rest is ignored
// (such a chunk names only changes never made, or the commit mark of an
// operation that never answered success). The first chunk is written
// whole: a journal without it whole is not ours. The earlier forms are
// still read (a journal left by an earlier server), their paths all as the
// server named them (absolute): "trel transaction journal 2", the same
// chunks without the root line; "trel transaction journal 1", the state
// line and the change lines, no check lines, always replaced whole (one not
// ending in LF is not ours).
// Kinds: "folder" (a folder made), "move" (target moved to backup),
// "delete" (target moved aside to backup), "copy" (a file copied onto
// target; an old target moved aside to backup first), "table" (a table
// file written; the old file linked or copied to backup first), "reference"
// (the references inside a CAD file rewritten; backup is a note of the
// exact references changed, written before the file is). existed tells
// whether the target was there before the change.
//
// Thread-safety: functions only; safe from any thread.
#include "platform/trelString.h"

#include <string>
#include <vector>

struct trelJournalEntry {
    trelString kind;
    trelString target;
    trelString backup;
    bool existed = false;

    // Whether the change keeps its backup outside the operation's folder
    // (a table set keeps its backups beside its tables).
    bool KeepsBackupOutside(trelStringView operationFolder) const;
};

// What a journal holds, its paths as written.
struct trelJournalContents {
    int form = 0;    // 1, 2 or 3, as its header says
    trelString root; // the root line's (form 3)
    std::vector<trelJournalEntry> entries;
    std::vector<bool> undone; // beside entries: the operation undid that change itself
    bool committed = false;
};

class trelJournalText {
public:
    // The name of the journal in its operation's folder.
    static constexpr char16_t kFileName[] = u"journal";

    // The whole journal of an operation in the vault at root, pending or
    // committed: the header and the first chunk, with every change.
    static std::string Whole(trelStringView root, const std::vector<trelJournalEntry>& entries,
                             const std::vector<bool>& undone, bool committed);
    // The chunk that adds the changes from index from on, closed by its check.
    static std::string Chunk(trelStringView root, const std::vector<trelJournalEntry>& entries,
                             const std::vector<bool>& undone, size_t from);
    // The chunk of the commit mark.
    static std::string CommitChunk();

    // Reads a journal in any of its forms; false when it is not one of ours
    // (contents then meaningless).
    [[nodiscard]] static bool Parse(const std::string& bytes, trelJournalContents& contents);
};
