// The full tree rebuild, second half: choosing each project's top-level
// documents and writing its tree file.
#include "tree/trelTree.h"

#include "datamgr/trelDataManager.h"
#include "datamgr/trelItemData.h"
#include "foundation/trelFileData.h"
#include "foundation/trelFileNames.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelStringSet.h"
#include "platform/trelCaseFold.h"
#include "server/trelObjectManager.h"
#include "server/trelServer.h"
#include "tree/trelDocument.h"

#include <algorithm>
#include <map>

namespace {

// Copies the keys out before any caller loops over them, so RationalizeRootProjects can remove
// entries from the same map while walking this snapshot.
std::vector<trelString> Keys(const trelMapStringToOb& map)
{
    std::vector<trelString> keys;
    keys.reserve(static_cast<size_t>(map.GetCount()));
    trel_ForEachDocument(map, [&keys](const trelString& key, trelDocument*) { keys.push_back(key); });
    return keys;
}

trelString BaseName(const trelString& name)
{
    trelString base, extension;
    trel_SplitExtension(name, base, extension);
    return base;
}

// Sorted by base name without regard to case; equal base names in the
// reverse of their order in the list (as inserting each name before the
// first entry whose base name sorts at or after it would leave them).
void SortByBaseName(std::vector<trelString>& names)
{
    // Reversing first and then sorting stably is what puts equal base names in reverse list order:
    // ["a.x", "b.y", "a.z"] becomes ["a.z", "b.y", "a.x"], and the sort gives ["a.z", "a.x",
    // "b.y"].
    std::reverse(names.begin(), names.end());
    std::vector<std::pair<trelString, size_t>> keyed;
    keyed.reserve(names.size());
    // Each key keeps its index into the reversed list, so the sorted order can move the original
    // strings out by index.
    for (size_t i = 0; i < names.size(); ++i)
        keyed.emplace_back(BaseName(names[i]), i);
    // The comparison ignores case, so "Top" and "top2" compare as "top" before "top2";
    // std::stable_sort leaves ties in their reversed order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return trel_CompareNoCase(a.first, b.first) < 0; });
    std::vector<trelString> sorted;
    sorted.reserve(names.size());
    for (const auto& entry : keyed)
        sorted.push_back(std::move(names[entry.second]));
    names = std::move(sorted);
}

// Project names match without regard to case; both walks use this to decide whether a document
// belongs to the project being written.
bool SameProject(const trelString& a, const trelString& b)
{
    return trel_EqualsNoCase(a, b);
}

} // namespace

// Splits the names by the object manager's document type into three typed lists and a
// per-extension bucket for everything else, sorts each by base name, and concatenates them with
// drawings first; othersLast puts the buckets after parts instead of before assemblies.
std::vector<trelString> trelTree::MakeOrderedList(const std::vector<trelString>& names, bool othersLast)
{
    trelObjectManager* om = trel_GetObjectManager();
    std::vector<trelString> drawings, assemblies, parts, extensions;
    std::map<trelString, std::vector<trelString>> others;
    for (const trelString& name : names) {
        trel_ThrowIfServiceStopping();
        // Without an object manager every name takes the default branch and is grouped by its
        // extension alone.
        switch (om ? om->GetDocType(name) : 0) {
        case 4:
            drawings.push_back(name);
            break;
        case 2:
            assemblies.push_back(name);
            break;
        case 3:
            parts.push_back(name);
            break;
        // A name of type 1 is logged and placed in no list, so it is missing from the result.
        case 1:
            trel_LogMessage(TREL_LOG_ERRORB,
                            u"trelTree::MakeOrderedList() -- Unable to proceed doc_type for doc %s is project.", name);
            break;
        default: {
            // Buckets are keyed by the case-folded extension, so "A.PDF" and "b.pdf" share one; a
            // name without extension gets the key "aaaaa", which sorts before keys such as "pdf"
            // and "txt", so readme comes before a.pdf in the first test.
            trelString extension = trel_FoldCase(trel_GetExtension(name));
            if (extension.empty())
                extension = u"aaaaa";
            // try_emplace reports whether the bucket is new, so extensions holds each key once, in
            // first-seen order, until it is sorted.
            auto [entry, made] = others.try_emplace(extension);
            if (made)
                extensions.push_back(extension);
            entry->second.push_back(name);
            break;
        }
        }
    }
    SortByBaseName(drawings);
    SortByBaseName(assemblies);
    SortByBaseName(parts);
    // The extension keys are ordered by the same base-name rule as the documents, which fixes the
    // order of the buckets.
    SortByBaseName(extensions);
    std::vector<trelString> result;
    result.reserve(names.size());
    auto append = [&result](std::vector<trelString>& list) {
        for (trelString& name : list)
            result.push_back(std::move(name));
    };
    auto concatOthers = [&]() {
        for (const trelString& extension : extensions) {
            auto found = others.find(extension);
            if (found == others.end()) {
                trel_LogMessage(TREL_LOG_ERRORA,
                                u"trelTree::ConcatOtherDocs() -- Unable to lookup list of docs for extension: %s",
                                extension);
                continue;
            }
            SortByBaseName(found->second);
            append(found->second);
        }
    };
    append(drawings);
    // With othersLast true, as WriteTree calls it, the order is drawings, assemblies, parts,
    // buckets; with false, as for a document's children, it is drawings, buckets, assemblies,
    // parts.
    if (othersLast) {
        append(assemblies);
        append(parts);
        concatOthers();
    } else {
        concatOthers();
        append(assemblies);
        append(parts);
    }
    return result;
}

// rootMap gets every project document's folded name before anything is pruned, while docMap loses
// each document that will appear below another; WriteTree starts entries from what stays in docMap
// and writes what rootMap still holds at the top level.
void trelTree::RationalizeRootProjects(const trelString& project, trelMapStringToOb& docMap, trelStringSet& rootMap)
{
    trel_LogMessage(TREL_LOG_DETAIL3, u"trelTree::RationalizeRootProjects(%s) -- Enter Function.", project);
    // Other projects' documents walked completely from this project's
    // models need no second walk.
    std::unordered_set<const trelDocument*> explored;
    // Iterates a snapshot of the keys because both branches below can remove keys from docMap,
    // including ones not yet reached.
    for (const trelString& name : Keys(docMap)) {
        trel_ThrowIfServiceStopping();
        // Added before the lookup, so a document already removed from docMap by an earlier walk is
        // still expected to be written somewhere.
        rootMap.Add(trel_FoldCase(name), 1);
        trelMfcObject* value = nullptr;
        // A failed lookup means an earlier walk already removed the key; it is skipped.
        if (!docMap.Lookup(name, value))
            continue;
        trelDocument* node = static_cast<trelDocument*>(value);
        if (!node)
            continue;
        std::vector<trelDocument*> references;
        trel_ForEachDocument(node->m_references, [&references](const trelString&, trelDocument* referenced) {
            references.push_back(referenced);
        });
        // A document that is not a model drops out of the roots when any document it references
        // leads, through CheckDrawingWhereUsed, to another document of this project; in the first
        // test part.mbfdrw references part.mbfprt of P and leaves, while z.mbfdrw, whose model
        // lies in Q, stays.
        if (!node->m_bModel) {
            for (trelDocument* referenced : references) {
                if (CheckDrawingWhereUsed(referenced, project, node->m_strName) > 0) {
                    // It will stand under a model of the project instead.
                    docMap.RemoveKey(name);
                    break;
                }
            }
            continue;
        }
        // For a model, everything of this project reachable through its references is removed from
        // docMap, so the roots left are the models no such walk reached.
        for (trelDocument* referenced : references) {
            if (referenced)
                RemoveDupRefs(referenced, project, docMap, explored);
        }
    }
    trel_LogMessage(TREL_LOG_DETAIL3, u"trelTree::RationalizeRootProjects() -- Exit Function.");
}

// Walks the references from start depth first with an explicit frame stack rather than recursion,
// so chain length costs heap, not machine stack.
void trelTree::RemoveDupRefs(trelDocument* start, const trelString& project, trelMapStringToOb& docMap,
                             std::unordered_set<const trelDocument*>& explored)
{
    struct Frame {
        trelDocument* node;
        std::vector<trelDocument*> next;
        size_t position = 0;
    };
    // visited holds only the keys on the current path, removed again when their frame is popped,
    // so it detects loops rather than documents met on another branch.
    trelStringSet visited(false, 17);
    std::vector<Frame> frames;
    auto enter = [&](trelDocument* node) {
        if (!node) {
            trel_LogMessage(TREL_LOG_ERRORB, u"trelTree::RemoveDupRefs(, %s) curDoc is NULL", project);
            return;
        }
        trel_LogMessage(TREL_LOG_DETAIL3, u"trelTree::RemoveDupRefs(%s, %s) -- Enter Function.", node->m_strKey,
                        project);
        if (visited.Contains(node->m_strKey)) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelTree::RemoveDupRefs() -- Found recursive loop on document: %s referenced in "
                            u"project: %s",
                            node->m_strKey, project);
            return;
        }
        visited.Add(node->m_strKey, 1);
        Frame frame{node, {}, 0};
        // A document of this project is expanded only while still in docMap: it is removed and its
        // references walked once, and any later meeting finds it gone and stops there.
        if (SameProject(node->m_strProject, project)) {
            trelMfcObject* value = nullptr;
            if (docMap.Lookup(node->m_strKey, value)) {
                docMap.RemoveKey(node->m_strKey);
                trel_ForEachDocument(node->m_references, [&frame](const trelString&, trelDocument* referenced) {
                    frame.next.push_back(referenced);
                });
            }
        } else if (explored.insert(node).second) {
            trel_ForEachDocument(node->m_references, [&frame](const trelString&, trelDocument* referenced) {
                if (referenced)
                    frame.next.push_back(referenced);
            });
        }
        // Every entered document that passes the loop check gets a frame, even with nothing to
        // walk, so the pop below always finds its key in visited.
        frames.push_back(std::move(frame));
    };
    enter(start);
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.position < frame.next.size()) {
            trelDocument* next = frame.next[frame.position++];
            enter(next);
            continue;
        }
        const trelString key = frame.node->m_strKey;
        frames.pop_back();
        if (!visited.Remove(key))
            trel_LogMessage(TREL_LOG_ERRORA, u"trelTree::RemoveDupRefs() -- Stack value: %s not found.", key);
        trel_LogMessage(TREL_LOG_DETAIL3, u"trelTree::RemoveDupRefs(%s, %s) -- Exit Function.", key, project);
    }
}

// Returns 1 when a walk from start reaches a document of the project other than the drawing
// itself, else 0; documents that are not models are followed through their references and models
// through those of their m_parents that are models.
int trelTree::CheckDrawingWhereUsed(trelDocument* start, const trelString& project, trelStringView drawing)
{
    struct Frame {
        trelDocument* node;
        std::vector<trelDocument*> next;
        size_t position = 0;
    };
    // The keys of the documents walked to reach the current one, and the
    // documents already walked completely without result.
    std::vector<trelString> stack;
    std::unordered_map<trelString, int> onStack;
    std::unordered_set<const trelDocument*> done;
    std::vector<Frame> frames;
    // 1: found; -1: the walk met a loop (0 for the whole call); 0: go on.
    auto enter = [&](trelDocument* node) -> int {
        if (!node)
            return 0;
        trel_LogMessage(TREL_LOG_DETAIL3, u"trelTree::CheckDrawingWhereUsed(%s, %s) -- Enter Function.", node->m_strKey,
                        project);
        // The test comes before any expansion, so start itself counts: a referenced document of
        // this project answers 1 at once.
        if (SameProject(node->m_strProject, project) && !trel_EqualsNoCase(node->m_strName, drawing))
            return 1;
        Frame frame{node, {}, 0};
        if (!node->m_bModel) {
            trel_ForEachDocument(node->m_references,
                                 [&frame](const trelString&, trelDocument* next) { frame.next.push_back(next); });
        } else {
            trel_ForEachDocument(node->m_parents, [&frame](const trelString&, trelDocument* parent) {
                if (parent && parent->m_bModel)
                    frame.next.push_back(parent);
            });
        }
        // A node with nothing to follow, or one already walked completely, answers 0 without a
        // frame; done spares a second walk of shared ancestors.
        if (frame.next.empty() || done.count(node)) {
            trel_LogMessage(TREL_LOG_DETAIL3, u"trelTree::CheckDrawingWhereUsed(%s, %s) -- Exit Function.",
                            node->m_strKey, project);
            return 0;
        }
        // onStack holds the keys on the current path; meeting one again is a loop, which is logged
        // and ends the whole call with 0.
        if (onStack.count(node->m_strKey)) {
            trel_LogMessage(TREL_LOG_ERRORB,
                            u"trelTree::CheckDrawingWhereUsed() -- Found recursive reference or whereused listing for "
                            u"document: %s.",
                            node->m_strKey);
            trel_LogMessage(TREL_LOG_ERRORB, u"Stack:");
            size_t match = 0;
            // Finds the last path entry with the same key, then logs from there down to the start:
            // for a path [x, y, z] that meets y again, it logs "[1] y" then "[0] x".
            for (size_t i = 0; i < stack.size(); ++i) {
                if (trel_EqualsNoCase(stack[i], node->m_strKey))
                    match = i;
            }
            for (size_t i = match + 1; i-- > 0;)
                trel_LogMessage(TREL_LOG_ERRORB, u"[%d]   %s", static_cast<int>(i), stack[i]);
            return -1;
        }
        stack.push_back(node->m_strKey);
        ++onStack[node->m_strKey];
        frames.push_back(std::move(frame));
        return 0;
    };
    int result = enter(start);
    // Stops at the first nonzero answer without unwinding the remaining frames; done, onStack and
    // stack are local, so nothing outlives the call.
    while (result == 0 && !frames.empty()) {
        Frame& frame = frames.back();
        if (frame.position < frame.next.size()) {
            trelDocument* next = frame.next[frame.position++];
            result = enter(next);
            continue;
        }
        trelDocument* node = frame.node;
        frames.pop_back();
        // Recorded as done only after all its followers answered 0.
        done.insert(node);
        if (--onStack[node->m_strKey] == 0)
            onStack.erase(node->m_strKey);
        stack.pop_back();
        trel_LogMessage(TREL_LOG_DETAIL3, u"trelTree::CheckDrawingWhereUsed(%s, %s) -- Exit Function.", node->m_strKey,
                        project);
    }
    return result > 0 ? 1 : 0;
}

// Orders docMap's remaining roots and writes models with references first, then all other roots,
// each group keeping the ordered-list order; in the first test this gives Top.mbfasm, top2.mbfasm,
// then z.mbfdrw, lone.mbfasm, lone.mbfprt, readme, a.pdf, b.txt, notes.txt.
void trelTree::WriteTree(const trelString& project, trelMapStringToOb& docMap, trelStringSet& rootMap)
{
    trel_LogMessage(TREL_LOG_DETAIL3, u"trelTree::WriteTree(%s) -- Enter Function", project);
    const std::vector<trelString> ordered = MakeOrderedList(Keys(docMap), true);
    std::vector<trelString> withReferences, rest;
    for (const trelString& name : ordered) {
        trelDocument* node = LookupNode(name);
        // A name without a node is skipped here but stays in rootMap, so it comes back among the
        // leftovers.
        if (!node) {
            trel_LogMessage(TREL_LOG_DETAIL3, u"trelTree::WriteTree(%s) -- masterList.Lookup(%s) returned 0.", project,
                            name);
            continue;
        }
        (node->m_bModel && node->m_references.GetCount() > 0 ? withReferences : rest).push_back(name);
    }
    trelFileData table;
    for (const std::vector<trelString>* list : {&withReferences, &rest}) {
        for (const trelString& name : *list) {
            trel_ThrowIfServiceStopping();
            WriteDocumentToTree(name, 0, table, rootMap);
        }
    }
    // What no entry reached is written at the top level, each on its own.
    trelStringArray leftovers;
    // The leftovers are rootMap's folded names; any of them counts as an error in m_bErrorsFound.
    rootMap.GetStrings(leftovers);
    if (!leftovers.empty()) {
        m_bErrorsFound = true;
        // A fresh set is passed so removals during these writes leave rootMap alone and each
        // leftover gets its own top-level entry.
        trelStringSet none(false, 17);
        for (const trelString& name : leftovers)
            WriteDocumentToTree(name, 0, table, none);
    }
    // An empty m_strSuffix gives tree.trel; a suffix "DEBUG" gives tree.DEBUG.trel.
    const trelString file = m_strSuffix.empty() ? trelString(u"tree.trel") : u"tree." + m_strSuffix + u".trel";
    const trelString path = trelDataManager::GetProjectTablePath(project, file);
    if (path.empty() || !table.Flush(path)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelTree::WriteTree() -- Unable to write the tree file of project: %s",
                        project);
        m_bErrorsFound = true;
    }
    trel_LogMessage(TREL_LOG_DETAIL3, u"trelTree::WriteTree() -- Exit Function.");
}

// Writes one depth/name/"1" row per document in preorder, children one level deeper, with an
// explicit frame stack instead of recursion; m_pathStack and m_pathCount, shared with
// RepairWriteLoop, hold the documents from the top-level entry down to the current one.
void trelTree::WriteDocumentToTree(const trelString& name, int depth, trelFileData& table, trelStringSet& rootMap)
{
    struct Frame {
        std::vector<trelString> children;
        size_t position = 0;
        int depth = 0;
    };
    std::vector<Frame> frames;
    auto enter = [&](const trelString& document, int level) {
        trel_LogMessage(TREL_LOG_DETAIL3, u"trelTree:WriteDocumentToTree(%s, %d)", document, level);
        // Only a document already on the current path calls RepairWriteLoop; when that returns
        // true the document is written neither here nor below.
        if (m_pathCount.count(trel_FoldCase(document)) && RepairWriteLoop(document))
            return;
        // Removing it from rootMap marks it written, so WriteTree does not write it again among
        // the leftovers.
        rootMap.Remove(trel_FoldCase(document));
        trel_LogMessage(TREL_LOG_DETAIL3, u"trelTree::WriteDocumentToTree(%s, %d) -- Second Stage.", document, level);
        m_pathStack.push_back(document);
        // m_pathCount counts path occurrences by folded name, so the check above needs no scan of
        // m_pathStack.
        ++m_pathCount[trel_FoldCase(document)];
        trelDocument* node = LookupNode(document);
        // AddRow's result less one is taken as the new row; a negative value skips the cells, but
        // the walk still descends.
        const int row = table.AddRow(3) - 1;
        if (row >= 0) {
            table.SetCellInt(row, 0, level);
            // The node's own name is written when found, so a folded leftover key still appears as
            // the document is named.
            table.SetCell(row, 1, node ? node->m_strName : document);
            table.SetCell(row, 2, u"1");
        }
        Frame frame{{}, 0, level + 1};
        if (node) {
            // Drawing parents come first, ordered with othersLast false, and only models add their
            // references after them; in the first test this puts part.mbfdrw at depth 2 under
            // part.mbfprt.
            frame.children = MakeOrderedList(Keys(node->m_drawingParents), false);
            if (node->m_bModel) {
                std::vector<trelString> references = MakeOrderedList(Keys(node->m_references), false);
                frame.children.insert(frame.children.end(), references.begin(), references.end());
            }
        }
        frames.push_back(std::move(frame));
    };
    enter(name, depth);
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.position < frame.children.size()) {
            const trelString child = frame.children[frame.position++];
            enter(child, frame.depth);
            continue;
        }
        frames.pop_back();
        // The popped frame belongs to the last entry of m_pathStack, because enter pushes both or
        // neither.
        const trelString key = trel_FoldCase(m_pathStack.back());
        if (--m_pathCount[key] == 0)
            m_pathCount.erase(key);
        m_pathStack.pop_back();
        trel_LogMessage(TREL_LOG_DETAIL3, u"trelTree::WriteDocumentToTree() -- Exit Function.");
    }
}

// Cuts the reference from the document at the top of the path to name when name is already on the
// path: it edits the parent revision's references table and the matching where-used rows, drops
// the in-memory reference, and returns true so the caller skips name.
bool trelTree::RepairWriteLoop(const trelString& name)
{
    if (m_pathStack.empty())
        return false;
    // The parent is the path's last entry, the document whose child list reached name.
    const trelString parent = m_pathStack.back();
    trelDataManager dataManager;
    for (const trelString& entry : m_pathStack) {
        if (!trel_EqualsNoCase(entry, name))
            continue;
        trelDocument* node = LookupNode(trel_FoldCase(parent));
        if (!node) {
            trel_LogMessage(TREL_LOG_ERRORB,
                            u"trelTree::WriteDocumentToTree() -- Could not lookup parent: %s for failed redundant "
                            u"parent correction: doc: %s. Should manually fix.",
                            parent, name);
            continue;
        }
        trel_LogMessage(TREL_LOG_ERRORB,
                        u"trelTree::WriteDocumentToTree() -- Discovered redundant reference: %s was specified in "
                        u"parent: %s. Reference will be removed from parent revision: %s",
                        name, parent, node->m_strRevision);
        std::unique_ptr<trelItemData> references(
            dataManager.GetItemData(node->m_strKey, node->m_strRevision, 1, node->m_strProject, false));
        if (!references) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelTree::WriteDocumentToTree() -- Could not repair redundant reference; "
                            u"GetReferencesData(%s, %s, %s) failed.",
                            parent, node->m_strRevision, node->m_strProject);
            continue;
        }
        std::vector<std::unique_ptr<trelFileData>> changed;
        std::unordered_set<trelString> whereUsedPaths;
        trelDocument* named = LookupNode(trel_FoldCase(name));
        bool readable = true;
        // Rows go from last to first so a removal does not shift rows still to be checked; column
        // 0 holds the referenced name and column 1 its revision, as ItemRow lays them out.
        for (int row = references->GetRowCount() - 1; row >= 0 && readable; --row) {
            if (!trel_EqualsNoCase(references->GetCellString(row, 0), name))
                continue;
            const trelString revision = references->GetCellString(row, 1);
            if (!references->RemoveRow(row)) {
                trel_LogMessage(TREL_LOG_ERRORB,
                                u"trelTree::WriteDocumentToTree() -- Could not delete row: %d from references.trel "
                                u"doc: %s rev: %s. Trying to remove reference: %s",
                                row, parent, node->m_strRevision, name);
                continue;
            }
            trel_LogMessage(TREL_LOG_DETAIL2, u"trelTree::WriteDocumentToTree() -- Removed reference (%s) on row: %d",
                            name, row);
            std::unique_ptr<trelFileData> whereUsed;
            // Removal stops after the first where-used table that cannot be read, and then nothing
            // is committed.
            readable =
                RemoveWhereUsedRows(parent, name, revision, named ? named->m_strProject : trelString(), whereUsed);
            // Where-used tables are kept once per folded path, so a table with several matching
            // rows is committed once.
            if (whereUsed && whereUsedPaths.insert(trel_FoldCase(whereUsed->GetFilePath())).second)
                changed.push_back(std::move(whereUsed));
        }
        // The references table goes first in the list handed to CommitRepair.
        changed.insert(changed.begin(), std::move(references));
        if (!readable || !CommitRepair(changed))
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelTree::WriteDocumentToTree() -- The reference of %s to %s stays in its tables.",
                            parent, name);
        // Set whether or not the commit succeeded.
        m_bErrorsFound = true;
        // Only a model loses the in-memory reference, whatever happened to the tables, so this
        // rebuild does not reach name from parent again.
        if (node->m_bModel && !node->m_references.RemoveKey(trel_FoldCase(name)))
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelTree::WriteDocumentToTree() -- Could not Remove References key: (%s)", name);
        // True even when the tables could not be changed, so the caller still skips the document.
        return true;
    }
    return false;
}
