#pragma once
// Renaming a document within its project (request 70).
//
// A document D renamed to N in project P changes, in this order, in one
// journaled transaction: P's custom-property row of D; the external
// references to D inside the stored file of every revision that references
// D (trelActionUpdateMBFRef); D's history ("Renamed Document: D to N"); the
// item tables of the documents whose reference or where-used lists named D
// (those of D's where-used documents and of the documents D references); the
// tree-information rows (D's renamed, its users' modified times refreshed);
// D's folder (moved to N's folder name); and, with USE_LATEST_FOLDER, the
// latest copy (moved to N's latest path). A second transaction, joined to
// the first's journal, writes into the revisions table of every referencing
// document the pool's times of the revisions whose references changed
// (column 2 modified, 3 created). Both keep their backups until both have
// succeeded; a failure of either undoes both, and a crash is undone whole at
// the next start (the rewritten references by rewriting them back). Only
// then do the memory tree, the pool, the data cache, the notification and
// the index follow.
//
// The revision files inside D's folder are named after the extension alone
// and keep their names, so N must keep D's extension (compared through the
// case fold). N must also be a safe name whose folder name is safe, is no
// folder a project reserves ("latest", "tvxrc", "obsolete" and "." or "..",
// in any case) and is no other document's folder in P (trel_FileNameToFolderName,
// compared through the case fold), nor a folder already there. Otherwise:
// 100.
//
// Results: 0 renamed; 1 no object manager ("Internal Object Manager is
// NULL."), or no memory tree (after the files were renamed: the pool, the
// notification and the index still follow); 10 the server lock not granted;
// 22 D not in the pool ("Document: [%s] not found."); 81 N in the pool; 21
// D or a document that uses it without a project; 108 renaming is switched
// off (RENAME_ENABLED); 104 D not owned by the user (nobody's: 104 too); 100
// N refused as above; 850 a document that references D is owned by another
// user; 853 the missing file of a referencing revision is archived, or D
// references an assembly, part or drawing at an archived revision; 52 the
// file of a referencing revision is missing and not archived; 50 a table
// the rename needs cannot be had or has no row for D (tree information,
// custom properties, history, a referencing document's record or revisions
// table), or a path cannot be looked at; 53 a transaction failed (the
// failing action's text). Each failure is written to the server log at
// ErrorA. Nothing is changed on disk before both transactions run.
//
// Thread-safety: one object serves one Execute on one thread; it holds the
// server lock for writing for the whole call.
#include "foundation/trelError.h"
#include "platform/trelString.h"

#include <map>
#include <memory>

class trelObjectManager;
class trelTreeInfoData;

class trelRenameDoc {
public:
    trelRenameDoc();
    virtual ~trelRenameDoc();
    trelRenameDoc(const trelRenameDoc&) = delete;
    trelRenameDoc& operator=(const trelRenameDoc&) = delete;

    // project is the request's and is not consulted: the pool's project of
    // doc is the one renamed in.
    trelError Execute(trelStringView user, trelStringView project, trelStringView doc, trelStringView newDoc);

private:
    trelError Run(trelStringView user, trelStringView doc, trelStringView newDoc);
    // The checks before anything is read; the project of doc, else throws
    // the code that refuses the rename.
    trelString CheckRequest(trelStringView user, trelStringView doc, trelStringView newDoc, bool renameEnabled);
    // 0 when newDoc may replace doc in project, else 100.
    int CheckNewName(trelStringView project, trelStringView doc, trelStringView newDoc);
    // The project's tree-information table, loaded on first use for this
    // Execute; null when it cannot be had.
    trelTreeInfoData* ProjectTreeInfo(trelStringView project);

    trelObjectManager* m_pOm;
    // Keyed by the folded project name; freed when Execute returns.
    std::map<trelString, std::unique_ptr<trelTreeInfoData>> m_projectTrees;
};
