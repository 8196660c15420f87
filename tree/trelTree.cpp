// The full tree rebuild: reading the master list, linking it and repairing
// references that lead back into their own ancestry.
#include "tree/trelTree.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelItemData.h"
#include "datamgr/trelRefQueueManager.h"
#include "foundation/trelFS.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelStringSet.h"
#include "foundation/trelTransactionSet.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "records/trelRefQueueEntry.h"
#include "records/trelReferenceData.h"
#include "records/trelTreeInfoData.h"
#include "server/trelObjectManager.h"
#include "server/trelServer.h"
#include "tree/trelDocument.h"

#include <algorithm>

namespace {

// Hash table bucket counts: the first for the master list of every project's documents, the second
// for each project's own document map.
constexpr uint32_t kMasterListBuckets = 108223;
constexpr uint32_t kDocumentMapBuckets = 20341;

} // namespace

// A project paired with its map from folded name to document node. The nodes themselves are owned
// by m_nodes, and this map holds only pointers to them.
struct trelTree::ProjectDocs {
    trelString project;
    std::unique_ptr<trelMapStringToOb> docMap;
};

trelTree::trelTree() = default;

trelTree::~trelTree()
{
    // Drops every node and every map that points to them.
    Clear();
}

void trelTree::Clear()
{
    // The master list holds raw pointers into m_nodes, so both are emptied together.
    m_masterList.RemoveAll();
    m_nodes.clear();
    m_unreadableProjects.clear();
    m_pathStack.clear();
    m_pathCount.clear();
}

// Expects a key already folded, as ProcessDoc and LinkAll supply. Returns null when no node has
// that key.
trelDocument* trelTree::LookupNode(trelStringView key) const
{
    trelMfcObject* value = nullptr;
    return m_masterList.Lookup(key, value) ? static_cast<trelDocument*>(value) : nullptr;
}

int trelTree::BuildDebugTree(trelStringView suffix)
{
    trelObjectManager* om = trel_GetObjectManager();
    // Without an object manager, or with the debug-tree setting off, nothing is built and 1 is
    // returned.
    if (!om || !om->GetRegParams().m_bDebugTree)
        return 1;
    m_strSuffix.assign(suffix);
    return Build();
}

// Rebuilds every project's tree in phases. It reads each project's listed documents into nodes,
// links all nodes across projects, cuts references that lead back into their own ancestry, and
// then writes the trees of projects whose documents could all be read. Returns 0 only when no
// phase reported an error.
int trelTree::Build()
{
    trel_LogMessage(TREL_LOG_NORMAL, u"Start: Rebuilding tree.");
    trelObjectManager* om = trel_GetObjectManager();
    if (!om) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelTree::Build() -- No object manager.");
        return 1;
    }
    Clear();
    m_bErrorsFound = false;
    // Sized after Clear and before the first insert into the list.
    m_masterList.InitHashTable(kMasterListBuckets);

    trelStringArray projects;
    om->GetProjects(projects);
    trelDataManager dataManager;
    std::vector<ProjectDocs> projectDocs;
    for (const trelString& project : projects) {
        std::unique_ptr<trelTreeInfoData> treeInfo(dataManager.GetTreeInfoData(project));
        // A project without a treeinfo table contributes no nodes and gets no tree written.
        if (!treeInfo) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelTree::Build() -- No treeinfo table for project: %s", project);
            m_bErrorsFound = true;
            continue;
        }
        auto docMap = std::make_unique<trelMapStringToOb>();
        docMap->InitHashTable(kDocumentMapBuckets);
        // A document that cannot be read marks its project, which then keeps
        // its tree file; a repeated one is taken once.
        for (int row = 0; row < treeInfo->GetRowCount(); ++row)
            (void)ProcessDoc(treeInfo->GetCellString(row, 0), treeInfo->GetCellString(row, 3), project, *docMap);
        projectDocs.push_back(ProjectDocs{project, std::move(docMap)});
    }

    // Linking waits until every project is read, so references that cross projects can resolve.
    LinkAll();
    RepairRedundantDocs();
    // Failed reads and repairs are errors of this run too.
    const bool earlierErrors = m_bErrorsFound;
    m_bErrorsFound = false;

    // A project marked unreadable is skipped here, which keeps its tree file.
    for (ProjectDocs& docs : projectDocs) {
        if (m_unreadableProjects.count(trel_FoldCase(docs.project))) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelTree::Build() -- Project %s keeps its tree file: a document's references could not "
                            u"be read.",
                            docs.project);
            m_bErrorsFound = true;
            continue;
        }
        trel_LogMessage(TREL_LOG_NORMAL, u"Rebuilding tree for project: %s", docs.project);
        // Filled by RationalizeRootProjects and then handed to WriteTree for the same project.
        trelStringSet rootMap(false, 17);
        RationalizeRootProjects(docs.project, *docs.docMap, rootMap);
        trel_LogMessage(TREL_LOG_DETAIL3, u"RationalizeRootProjects(%s) succeeded.", docs.project);
        WriteTree(docs.project, *docs.docMap, rootMap);
        trel_LogMessage(TREL_LOG_NORMAL, u"Tree rebuilt for project: %s", docs.project);
    }

    // The per-project maps go first, since they point into the nodes that Clear frees.
    projectDocs.clear();
    Clear();
    // The vault is marked changed even when some projects kept their tree files.
    om->MarkVaultChanged();
    trel_LogMessage(TREL_LOG_NORMAL, u"End: Rebuilding tree.");
    return m_bErrorsFound || earlierErrors ? 1 : 0;
}

// Creates a node for one document and returns 1. It returns 0 for an empty name, for a document
// already read under any project, or when the references cannot be read. A document listed by two
// projects therefore belongs to whichever is read first, and is absent from the other's map.
int trelTree::ProcessDoc(trelStringView name, trelStringView revision, trelStringView project,
                         trelMapStringToOb& docMap)
{
    trel_ThrowIfServiceStopping();
    const trelString key = trel_FoldCase(name);
    if (name.empty() || LookupNode(key))
        return 0;
    trelDataManager dataManager;
    std::unique_ptr<trelReferenceData> references(dataManager.GetReferencesData(name, revision, project, false));
    if (!references) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelTree::ProcessDoc() -- GetReferencesData(%s, %s, %s) returned NULL.",
                        name, revision, project);
        // A document whose folder is there but whose references cannot be
        // read would leave a wrong tree: its project keeps its tree file.
        bool exists = false;
        const trelString folder = trelFS::GetDocFolder(name, project);
        // The project is marked when the folder exists or its existence cannot be checked. A
        // document with no folder, or with no folder path, is simply dropped.
        if (!folder.empty() && (trelFileSystem::Exists(folder, exists) != 0 || exists))
            m_unreadableProjects.insert(trel_FoldCase(project));
        return 0;
    }
    trelObjectManager* om = trel_GetObjectManager();
    auto node = std::make_unique<trelDocument>(key, name, project, revision);
    // Without an object manager every node counts as a non-model.
    node->m_bModel = om && !om->IsNonModelDocument(name);
    // The node's position in m_nodes, which FindLoops uses to index its arrays.
    node->m_nIndex = static_cast<int>(m_nodes.size());
    for (int row = 0; row < references->GetRowCount(); ++row) {
        const trelString referenced = references->GetCellString(row, 0);
        if (referenced.empty())
            continue;
        // Only rows with column 5 filled become tree edges. They start with a null target that
        // LinkAll resolves.
        if (!references->GetCellString(row, 5).empty()) {
            node->m_references.SetAt(trel_FoldCase(referenced), nullptr);
            continue;
        }
        // Rows with column 5 empty never become edges. They only queue the referenced document
        // when the pool lacks it.
        if (!om || om->dpExists(referenced, trelStringView()))
            continue;
        // A reference to a document that is not in the vault yet waits in
        // the references queue, once.
        trelRefQueueEntry entry(key, revision, trelStringView(), referenced, trelStringView(), 0);
        std::vector<trelRefQueueEntry> matching;
        trelRefQueueManager* queue = om->GetReferencesQueue();
        // Queued only when no matching entry is already waiting.
        if (queue->FindMatching(entry, matching) == 0)
            queue->Add(entry, true);
    }
    // Both maps hold the same raw pointer. Ownership moves into m_nodes last, and the pointer
    // stays valid through that move.
    docMap.SetAt(key, node.get());
    m_masterList.SetAt(key, node.get());
    m_nodes.push_back(std::move(node));
    return 1;
}

// Resolves each node's reference names to nodes in the master list. Each referenced node records
// the referrer as a parent, and also as a drawing parent when the referrer is not a model. Names
// with no node keep a null target.
void trelTree::LinkAll()
{
    trel_LogMessage(TREL_LOG_DETAIL3, u"trelTree::LinkAll() -- Enter Function.");
    trel_ForEachDocument(m_masterList, [this](const trelString&, trelDocument* node) {
        // Names are gathered first so that the reference map is not changed while it is being
        // walked.
        std::vector<trelString> names;
        trel_ForEachDocument(node->m_references,
                             [&names](const trelString& name, trelDocument*) { names.push_back(name); });
        for (const trelString& name : names) {
            trelDocument* referenced = LookupNode(name);
            if (!referenced)
                continue;
            node->m_references.SetAt(name, referenced);
            referenced->m_parents.SetAt(node->m_strKey, node);
            if (!node->m_bModel)
                referenced->m_drawingParents.SetAt(node->m_strKey, node);
        }
    });
    trel_LogMessage(TREL_LOG_DETAIL3, u"trelTree::LinkAll() -- Exit Function.");
}

// Comes after LinkAll, because it reads the resolved targets and m_nIndex of every node.
void trelTree::RepairRedundantDocs()
{
    // A reference can lead back to a document only inside the strongly
    // connected part of the graph that holds it: the walk from each top is
    // kept inside its component, and a top that lies on no loop needs none.
    // The components are worked out again after a repair cut a link.
    std::vector<int> component;
    std::vector<bool> onLoop;
    m_bLinkCut = true;
    trel_ForEachDocument(m_masterList, [&](const trelString&, trelDocument* top) {
        if (m_bLinkCut) {
            // Components are recomputed before the next top only when a cut has happened. The flag
            // starts true, so the first top always gets a fresh computation.
            FindLoops(component, onLoop);
            m_bLinkCut = false;
        }
        if (onLoop[static_cast<size_t>(top->m_nIndex)])
            RepairRedundantDoc(top, component);
    });
}

// Groups nodes into strongly connected components with Tarjan's algorithm, run over the resolved
// references, and marks which nodes lie on a loop. Explicit frames replace recursion, so a long
// chain of references cannot exhaust the call stack.
void trelTree::FindLoops(std::vector<int>& component, std::vector<bool>& onLoop) const
{
    const size_t count = m_nodes.size();
    std::vector<std::vector<int>> next(count);
    std::vector<bool> selfLoop(count, false);
    for (const auto& node : m_nodes) {
        trel_ForEachDocument(node->m_references, [&](const trelString&, trelDocument* referenced) {
            // Unresolved references are not edges.
            if (!referenced)
                return;
            next[static_cast<size_t>(node->m_nIndex)].push_back(referenced->m_nIndex);
            if (referenced == node.get())
                selfLoop[static_cast<size_t>(node->m_nIndex)] = true;
        });
    }
    // Tarjan's algorithm with a stack of its own.
    std::vector<int> index(count, -1), low(count, 0);
    component.assign(count, -1);
    std::vector<bool> onStack(count, false);
    std::vector<int> sccStack;
    std::vector<int> componentSize;
    int counter = 0;
    struct Frame {
        int node;
        size_t edge;
    };
    for (size_t root = 0; root < count; ++root) {
        if (index[root] >= 0)
            continue;
        // Each node not yet visited starts a new depth-first walk.
        std::vector<Frame> frames{{static_cast<int>(root), 0}};
        index[root] = low[root] = counter++;
        sccStack.push_back(static_cast<int>(root));
        onStack[root] = true;
        while (!frames.empty()) {
            Frame& frame = frames.back();
            const size_t v = static_cast<size_t>(frame.node);
            // The frame's edge counter resumes a node's walk where it stopped when a child
            // finished.
            if (frame.edge < next[v].size()) {
                const int w = next[v][frame.edge++];
                const size_t uw = static_cast<size_t>(w);
                if (index[uw] < 0) {
                    index[uw] = low[uw] = counter++;
                    sccStack.push_back(w);
                    onStack[uw] = true;
                    frames.push_back(Frame{w, 0});
                } else if (onStack[uw]) {
                    low[v] = std::min(low[v], index[uw]);
                }
                continue;
            }
            // This node is the root of its component, so the stack is popped down to it. Component
            // ids follow the order in which components complete.
            if (low[v] == index[v]) {
                const int id = static_cast<int>(componentSize.size());
                int size = 0;
                int w = -1;
                do {
                    w = sccStack.back();
                    sccStack.pop_back();
                    onStack[static_cast<size_t>(w)] = false;
                    component[static_cast<size_t>(w)] = id;
                    ++size;
                } while (w != frame.node);
                componentSize.push_back(size);
            }
            const int done = frame.node;
            frames.pop_back();
            // When a child's walk ends, its low link passes up to its parent.
            if (!frames.empty()) {
                const size_t parent = static_cast<size_t>(frames.back().node);
                low[parent] = std::min(low[parent], low[static_cast<size_t>(done)]);
            }
        }
    }
    onLoop.assign(count, false);
    for (size_t i = 0; i < count; ++i)
        onLoop[i] = selfLoop[i] || componentSize[static_cast<size_t>(component[i])] > 1;
}

// Walks depth first from top, staying inside top's component. Each reference that leads back to
// top is cut, both in memory and in the tables on disk. Each frame copies its node's references,
// so removing one during the walk does not disturb the iteration. The path set holds the names on
// the current walk, and top itself is never in it.
void trelTree::RepairRedundantDoc(trelDocument* top, const std::vector<int>& component)
{
    const int topComponent = component[static_cast<size_t>(top->m_nIndex)];
    struct Frame {
        trelDocument* node;
        std::vector<std::pair<trelString, trelDocument*>> references;
        size_t next = 0;
        trelString entered; // the name this frame added to the path set
    };
    auto makeFrame = [](trelDocument* node, trelStringView entered) {
        Frame frame{node, {}, 0, trelString(entered)};
        trel_ForEachDocument(node->m_references, [&frame](const trelString& name, trelDocument* referenced) {
            frame.references.emplace_back(name, referenced);
        });
        return frame;
    };
    trelStringSet path(false, 257);
    std::vector<Frame> frames;
    // Top's frame enters no name, so nothing is removed from the path set when that frame ends.
    frames.push_back(makeFrame(top, trelStringView()));
    trelDataManager dataManager;
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next >= frame.references.size()) {
            if (!frame.entered.empty())
                path.Remove(frame.entered);
            frames.pop_back();
            continue;
        }
        const auto [name, referenced] = frame.references[frame.next++];
        trelDocument* document = frame.node;
        if (!referenced)
            continue;
        if (trel_EqualsNoCase(name, top->m_strKey)) {
            // The document references the top it descends from.
            document->m_references.RemoveKey(name);
            m_bLinkCut = true;
            trel_LogMessage(TREL_LOG_ERRORB,
                            u"trelTree::RepairRedundantDoc() -- Removing redundant reference: Parent: [%s] Child: "
                            u"[%s]. Top-level parent: [%s]",
                            document->m_strName, name, top->m_strName);
            // The referring document's table of kind 1; its rows naming top are removed below.
            std::unique_ptr<trelItemData> table(
                dataManager.GetItemData(document->m_strKey, document->m_strRevision, 1, document->m_strProject, false));
            // The tables cannot be read, so they stay as they are while the link remains cut in
            // memory.
            if (!table) {
                trel_LogMessage(TREL_LOG_ERRORA,
                                u"trelTree::RepairRedundantDoc() -- The references of %s cannot be read; the link to "
                                u"%s stays in its tables.",
                                document->m_strName, name);
                m_bErrorsFound = true;
                continue;
            }
            std::vector<std::unique_ptr<trelFileData>> changed;
            std::unordered_set<trelString> whereUsedPaths;
            bool removed = false;
            bool readable = true;
            // Rows are walked from the end, so removing one does not shift the rows still to be
            // visited.
            for (int row = table->GetRowCount() - 1; row >= 0 && readable; --row) {
                if (!trel_EqualsNoCase(table->GetCellString(row, 0), top->m_strKey))
                    continue;
                const trelString revision = table->GetCellString(row, 1);
                if (!table->RemoveRow(row))
                    continue;
                removed = true;
                std::unique_ptr<trelFileData> whereUsed;
                // Removes the rows naming the document from the kind-2 table of top's revision
                // that the removed row named.
                if (!RemoveWhereUsedRows(document->m_strName, top->m_strKey, revision, top->m_strProject, whereUsed)) {
                    readable = false;
                    break;
                }
                // The same where-used file may be returned for several revisions. It is gathered
                // once, and the first copy read is kept.
                if (whereUsed && whereUsedPaths.insert(trel_FoldCase(whereUsed->GetFilePath())).second)
                    changed.push_back(std::move(whereUsed));
                top->m_parents.RemoveKey(document->m_strKey);
            }
            if (!readable) {
                trel_LogMessage(TREL_LOG_ERRORA,
                                u"trelTree::RepairRedundantDoc() -- A where-used table of %s cannot be read; the link "
                                u"from %s stays in its tables.",
                                name, document->m_strName);
                m_bErrorsFound = true;
                continue;
            }
            if (removed) {
                // The document's own table goes first, and all the changed tables are committed
                // together.
                changed.insert(changed.begin(), std::move(table));
                if (!CommitRepair(changed))
                    m_bErrorsFound = true;
            }
            continue;
        }
        // The name repeats on the current path, which is a loop that does not run through top. It
        // is logged, and this frame stops there without any change to tables.
        if (path.Contains(name)) {
            trel_LogMessage(TREL_LOG_ERRORB,
                            u"trelTree::RepairRedundantDoc() -- Reused child reference: Parent: [%s] Child: [%s]. "
                            u"Top-level parent: [%s]",
                            document->m_strName, name, top->m_strName);
            frame.next = frame.references.size();
            continue;
        }
        // A reference that leaves top's component cannot lead back to top.
        if (component[static_cast<size_t>(referenced->m_nIndex)] != topComponent)
            continue;
        // Entered before the frame is pushed, and removed when that frame ends.
        path.Add(name, 1);
        frames.push_back(makeFrame(referenced, name));
    }
}

// Reads the kind-2 table of document at revision and removes every row that names name. Returns
// false only when the table cannot be read. changed is set only when a row was removed, so true
// with a null changed means nothing matched.
bool trelTree::RemoveWhereUsedRows(trelStringView name, trelStringView document, trelStringView revision,
                                   trelStringView project, std::unique_ptr<trelFileData>& changed)
{
    changed.reset();
    trelDataManager dataManager;
    std::unique_ptr<trelFileData> table(dataManager.GetItemData(document, revision, 2, project, false));
    if (!table)
        return false;
    bool removed = false;
    for (int row = table->GetRowCount() - 1; row >= 0; --row) {
        if (trel_EqualsNoCase(table->GetCellString(row, 0), name) && table->RemoveRow(row))
            removed = true;
    }
    if (removed)
        changed = std::move(table);
    return true;
}

bool trelTree::CommitRepair(std::vector<std::unique_ptr<trelFileData>>& tables)
{
    // Each table's file as it stands is copied aside first, under a name no
    // earlier backup holds.
    for (const auto& table : tables) {
        const trelString& path = table->GetFilePath();
        bool exists = false;
        trelWinError error = trelFileSystem::Exists(path, exists);
        if (error == 0 && exists) {
            trelString backup = path + u"_REPAIR_BACKUP";
            bool taken = false;
            error = trelFileSystem::Exists(backup, taken);
            if (error == 0 && taken) {
                // The folder keeps its trailing backslash: a path of "a\b\t.trel" gives the folder
                // "a\b\" and the file "t.trel".
                const size_t slash = path.find_last_of(u'\\');
                const trelString folder = slash == trelString::npos ? trelString() : path.substr(0, slash + 1);
                const trelString file = path.substr(slash == trelString::npos ? 0 : slash + 1);
                const trelString name = trel_GetUniqueDatedName(folder, file + u"_REPAIR_BACKUP");
                backup = name.empty() ? trelString() : folder + name;
            }
            // An empty unique name leaves no backup path and ends the commit as a failure.
            if (error == 0 && backup.empty())
                error = 80;
            if (error == 0) {
                trel_LogMessage(TREL_LOG_DETAIL3,
                                u"trelTree::WriteDocumentToTree() -- Creating backup of references.trel file at: %s",
                                backup);
                error = trelFileSystem::CopyFile(path, backup, true);
            }
        }
        if (error != 0) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelTree::CommitRepair() -- Unable to back up %s (%d); the repair is not written.", path,
                            static_cast<int>(error));
            return false;
        }
    }
    // Every table or none: a set short of one would write a part of the
    // repair.
    trelTransactionSet set(false);
    for (const auto& table : tables) {
        // Add returns 0 when it cannot take a table.
        if (set.Add(table.get()) == 0) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelTree::CommitRepair() -- Unable to gather the repaired tables of %s.",
                            table->GetFilePath());
            return false;
        }
    }
    if (!set.Commit(false)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelTree::CommitRepair() -- Unable to write the repaired tables of %s.",
                        tables.empty() ? trelString() : tables.front()->GetFilePath());
        return false;
    }
    return true;
}
