#pragma once
// The tree rebuild: writes the projects' tree files ("tree.trel") anew from
// the documents' reference tables, and checks and rebuilds a single
// project's tree file.
//
// The full rebuild (Build) reads every document's latest references into
// one graph for the whole vault (the master list), repairs references that
// lead back into their own ancestry (in memory and in the reference and
// where-used tables, each repair committed as one set after a
// "_REPAIR_BACKUP" copy of every table it changes), chooses each project's
// top-level documents and writes each project's tree depth first, drawings
// under the models they document. It runs on the start-up thread when the
// vault is validated, or where the caller holds the server lock; it takes no
// lock of its own but the references queue's.
//
// The single-project rebuild (RebuildProject) builds a scratch memory tree of
// the one project, current for the calling thread only while it runs, and
// lets the memory tree's writer produce the file.
//
// Every walk keeps its own stack on the heap: a reference chain of any depth
// costs no machine stack.
#include "platform/trelString.h"
#include "records/trelMapStringToOb.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class trelDocument;
class trelFileData;
class trelMemTreeItem;
class trelMemTreeManager;
class trelStringSet;
class trelTreeInfoData;

class trelTree {
public:
    trelTree();
    virtual ~trelTree();
    trelTree(const trelTree&) = delete;
    trelTree& operator=(const trelTree&) = delete;

    // Rewrites every project's tree file: 1 when the run met errors (a link
    // cut while writing, a document that no top-level entry reached, a
    // table that could not be written), 0 otherwise. A stopping service
    // throws error 18 out of it.
    [[nodiscard]] int Build();
    // With the registry switch "Debug Tree" off: 1 at once. Otherwise every
    // project's tree goes to "tree.<suffix>.trel" and Build's result comes
    // back.
    [[nodiscard]] int BuildDebugTree(trelStringView suffix);

    // Checks every project's tree file, rebuilding a damaged one; 1.
    int CheckAllProjects();
    // 1 when the project's tree file agrees with its treeinfo table (every
    // top-level row names a document of the project and every document
    // stands somewhere) or was rebuilt; 0 when it does not and rebuild is
    // off, or when the rebuild failed.
    [[nodiscard]] int CheckProject(trelStringView project, bool rebuild);
    // Rewrites the project's "tree.trel" from the reference tables: 1; 0
    // when the file could not be written (logged). A project without a
    // treeinfo table is left as it is (1).
    [[nodiscard]] int RebuildProject(trelStringView project);
    // Links the item (of the current memory tree) under or above the
    // documents its revision references, and so on down; each item is
    // expanded once per rebuild, and a link that would close a loop is not
    // made. 0 for a null item, else 1.
    int LinkItemReferences(trelMemTreeItem* item);

    // The order of a list of names: drawings, assemblies, parts and the
    // other documents grouped by extension (othersLast) or drawings, the
    // other documents, assemblies, parts; each group by base name without
    // regard to case, equal base names in the reverse of their order in the
    // input. A project-type name is left out (logged).
    static std::vector<trelString> MakeOrderedList(const std::vector<trelString>& names, bool othersLast);

private:
    // After the links of a single-project rebuild: every document of the
    // project the project item does not reach is linked under it.
    void KeepUnreachedDocuments(trelMemTreeManager& scratch, trelTreeInfoData& treeInfo);
    struct ProjectDocs;

    [[nodiscard]] int ProcessDoc(trelStringView name, trelStringView revision, trelStringView project,
                                 trelMapStringToOb& docMap);
    void LinkAll();
    void RepairRedundantDocs();
    void RepairRedundantDoc(trelDocument* top, const std::vector<int>& component);
    // The strongly connected component of every node and whether the node
    // lies on a loop.
    void FindLoops(std::vector<int>& component, std::vector<bool>& onLoop) const;
    // The where-used table of the document at the revision without the rows
    // naming name (null when no row went); false when it cannot be read.
    [[nodiscard]] bool RemoveWhereUsedRows(trelStringView name, trelStringView document, trelStringView revision,
                                           trelStringView project, std::unique_ptr<trelFileData>& changed);
    void RationalizeRootProjects(const trelString& project, trelMapStringToOb& docMap, trelStringSet& rootMap);
    void RemoveDupRefs(trelDocument* start, const trelString& project, trelMapStringToOb& docMap,
                       std::unordered_set<const trelDocument*>& explored);
    int CheckDrawingWhereUsed(trelDocument* start, const trelString& project, trelStringView drawing);
    void WriteTree(const trelString& project, trelMapStringToOb& docMap, trelStringSet& rootMap);
    void WriteDocumentToTree(const trelString& name, int depth, trelFileData& table, trelStringSet& rootMap);
    // The loop check of one position: true when the name closes a loop
    // through the last document of the path, which is then repaired.
    bool RepairWriteLoop(const trelString& name);
    // Backs every table up under a name of its own ("_REPAIR_BACKUP", else a
    // dated one) and writes them as one set; false, nothing written, when a
    // backup or the set fails (logged).
    [[nodiscard]] bool CommitRepair(std::vector<std::unique_ptr<trelFileData>>& tables);
    trelDocument* LookupNode(trelStringView key) const;
    void Clear();

    // The names of the documents on the current write path, and how often
    // each (case-folded) stands there.
    std::vector<trelString> m_pathStack;
    std::unordered_map<trelString, int> m_pathCount;
    bool m_bErrorsFound = false;
    bool m_bLinkCut = false;
    trelString m_strSuffix;
    trelString m_strProject;
    trelMemTreeItem* m_pProjectItem = nullptr;

    // One Build's graph: the master list (key -> node) and the nodes it owns.
    trelMapStringToOb m_masterList;
    std::vector<std::unique_ptr<trelDocument>> m_nodes;
    // The items already expanded by the single-project rebuild.
    std::unordered_set<const trelMemTreeItem*> m_expanded;
    // The document folders of the project the single-project rebuild found
    // in its folder, as trelFS::GetDocFolder spells them: their reference
    // tables are read without a look at the folder each.
    std::unordered_set<trelString> m_seenDocFolders;
    // Projects with a document whose references could not be read: they
    // keep their tree files.
    std::unordered_set<trelString> m_unreadableProjects;
};
