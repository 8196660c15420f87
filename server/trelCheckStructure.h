#pragma once
// The vault structure check the server runs at start-up when it validates
// the vault: the folder skeleton, the default revision scheme of a new
// vault, the three standard folders of every project, plain files moved out
// of the way of required folders, and the repair of the standard-library
// project's where-used tables, whose rows can be duplicated.
//
// Failures are log lines only; the check goes on with the next item and
// never stops the start-up. It creates folders and files and moves files
// aside; it deletes nothing that was there before.
#include "platform/trelString.h"
#include "server/trelCheckStructureResults.h"

class trelCheckStructure {
public:
    // The standard-library project whose where-used tables are repaired.
    static constexpr char16_t kStandardLibraryProject[] = u"Gearcrate References";

    trelCheckStructure();
    virtual ~trelCheckStructure();
    trelCheckStructure(const trelCheckStructure&) = delete;
    trelCheckStructure& operator=(const trelCheckStructure&) = delete;

    // Runs every check on the vault at root (a missing trailing '\' is
    // added). The caller then reads the delete-snapshot flag.
    void Run(trelStringView root);

    // Makes sure that root + relative is a folder, moving a plain file of
    // that name aside first.
    bool CreateDir(trelStringView relative);
    // Moves the plain file at path to a free temporary name "data_..." in
    // the vault's "_temp" folder (in the root itself when the path is
    // "_temp"). False when nothing is there or the move fails.
    bool MoveOffendingFile(trelStringView path);
    // The folders "obsolete", "tvxrc" and "latest" of the project, and the
    // where-used repair for the standard-library project.
    void CheckProject(trelStringView project);

    // Set when a where-used table was repaired: the server then deletes the
    // data cache snapshot, so that no stale copy of the table survives.
    bool GetDeleteSnapshot() const { return m_bDeleteSnapshot; }
    const trelCheckStructureResults& GetResults() const { return m_results; }
    const trelString& GetRoot() const { return m_strRoot; }

private:
    void CreateRevisionDefinitions();
    void FixWhereUsedTables(const trelString& projectFolder);
    // One where-used table; true when it had duplicate lines.
    bool FixWhereUsedTable(const trelString& path);
    void MergeWhereUsedRows(const trelString& path);

    trelString m_strRoot;
    trelCheckStructureResults m_results;
    bool m_bDeleteSnapshot = false;
};
