/*
 * Builds a report tree recursively: Build records a stop entry for the user and gathers the
 * filters, then fills the root through AddProjectOrVault for a project or the vault, or through
 * AddDocument for a document. AddProjectOrVault walks memory-tree children copied out under the
 * tree's read lock, while AddDocument reads revision data, properties, where-used and reference
 * lists and recurses through AddReferencedDocument. Early ends are thrown as Ended codes, and
 * StopTest checks the shared stop table, which a request with an empty item name sets. Built items
 * are cached under the object manager's report lock by folded document, revision and
 * configuration, and m_path with m_nDepth keep cycles and nesting bounded.
 */
#include "tree/trelReportInfo.h"

#include "datamgr/trelDataManager.h"
#include "foundation/ReadWriteLock.h"
#include "foundation/trelCriticalSectionToken.h"
#include "platform/trelCaseFold.h"
#include "records/trelConfigEntry.h"
#include "records/trelConfigInfo.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelDocumentInfo2.h"
#include "records/trelItemEntry.h"
#include "records/trelItemInfo.h"
#include "records/trelPropertyInfo.h"
#include "records/trelReportItem.h"
#include "records/trelRequestReport.h"
#include "records/trelResponseReportInfo.h"
#include "server/trelObjectManager.h"
#include "tree/trelFilterFactory.h"
#include "tree/trelHiddenNoAccessProjectFilter.h"
#include "tree/trelMemTreeManager.h"

namespace {

// Only these two document types count as models in IsModel and in the assembly check of
// AddDocument.
constexpr int kAssembly = 2;
constexpr int kPart = 3;

// Each part is case-folded so lookups ignore case, and the parts are joined by U+000B so different
// splits stay apart: ("ab", "c") gives "ab\vc" while ("a", "bc") gives "a\vbc".
trelString CacheKey(trelStringView document, trelStringView revision, trelStringView configuration)
{
    trelString key = trel_FoldCase(document);
    key += u'\x0B';
    key += trel_FoldCase(revision);
    key += u'\x0B';
    key += trel_FoldCase(configuration);
    return key;
}

// True only when the object manager reports one of the two model types for the name.
bool IsModel(trelObjectManager* om, trelStringView name)
{
    const int type = om->GetDocType(name);
    return type == kAssembly || type == kPart;
}

// One child of a memory-tree item as the report needs it, copied out under
// the tree's read lock.
struct TreeChild {
    trelString name;
    // Set for every child that is neither a project nor the root.
    bool isDocument = false;
    bool isProject = false;
    // Lets AddDocument keep models out of the where-used entries it adds in latest mode.
    bool isModel = false;
    // Passed on as the standard-library value of the child's report item or where-used entry.
    int libraryValue = 0;
};

// The sorted children of the named item (the root for an empty name);
// false when the tree has no such item.
bool TreeChildren(trelStringView name, std::vector<TreeChild>& children)
{
    trelMemTreeManager* tree = trelMemTreeManager::GetInstance();
    ReadWriteLockInstance lock(tree->GetLock());
    // A lock that cannot be taken gives the same false as an unknown name, so callers add no
    // children.
    if (!lock.AcquireRead())
        return false;
    trelMemTreeItem* item = tree->FindItem(name);
    if (!item)
        return false;
    trelMemTreeItemList list;
    item->GetChildren(list);
    // Only plain values are copied, so no tree item pointer is used after this function returns.
    for (trelMemTreeItem* child : list) {
        TreeChild c;
        c.name = child->GetName();
        c.isProject = child->IsProject();
        c.isDocument = !child->IsProjectOrRoot();
        c.isModel = child->IsPartOrAssembly();
        c.libraryValue = child->GetLibraryValue();
        children.push_back(std::move(c));
    }
    return true;
}

} // namespace

// The object manager is fetched once; Build throws kNotFound if it is null, and every other method
// dereferences it without checking.
trelReportInfo::trelReportInfo() : m_pObjectManager(trel_GetObjectManager()) {}

trelReportInfo::~trelReportInfo() = default;

// Throws kStopped only when this user's entry exists and has been set true by an empty-name
// request; the entry is erased first, so a stop ends the report once.
void trelReportInfo::StopTest()
{
    trelCriticalSectionToken token(&m_pObjectManager->m_reportLock);
    auto found = m_pObjectManager->m_mapReportStops.find(m_strUserKey);
    if (found != m_pObjectManager->m_mapReportStops.end() && found->second) {
        m_pObjectManager->m_mapReportStops.erase(found);
        throw Ended{kStopped};
    }
}

// Called when Build ends normally, so the user's entry does not outlive the report.
void trelReportInfo::RemoveStopEntry()
{
    trelCriticalSectionToken token(&m_pObjectManager->m_reportLock);
    m_pObjectManager->m_mapReportStops.erase(m_strUserKey);
}

// The caller holds the report lock; a miss gives null, which AddDocument takes as the cue to build
// the item.
trelReportItem* trelReportInfo::FindCachedItem(trelStringView document, trelStringView revision,
                                               trelStringView configuration)
{
    auto found = m_itemCache.find(CacheKey(document, revision, configuration));
    return found == m_itemCache.end() ? nullptr : found->second;
}

// The cache stores pointers into the response's item tree, not copies.
void trelReportInfo::CacheItem(trelStringView document, trelStringView revision, trelStringView configuration,
                               trelReportItem* item)
{
    // The first item built for a key stays.
    m_itemCache.emplace(CacheKey(document, revision, configuration), item);
}

void trelReportInfo::TakeFilters(trelRequestReport& request)
{
    // The applied filters go into a non-owning group, and their ownership then moves into
    // m_ownedFilters; moving the unique_ptrs leaves the objects where they are, so the group's
    // pointers stay valid for the builder's lifetime.
    trelFilterGroup& requestGroup = request.GetFilterGroup();
    // Applied: the filters of type 2 before the first empty entry.
    requestGroup.ResetIterator();
    // The loop ends on the first null from GetNextFilter.
    while (trelFilterInterface* filter = requestGroup.GetNextFilter())
        if (filter->GetType() == 2)
            m_filterGroup.AddFilter(filter);
    // Owned from now on: every filter the request's group made, applied or
    // not (those behind an empty entry too), so each is deleted once.
    for (std::unique_ptr<trelFilterInterface>& filter : requestGroup.ReleaseFilters())
        m_ownedFilters.push_back(std::move(filter));
}

void trelReportInfo::Build(trelRequestReport& request, trelStringView user, trelResponseReportInfo& response)
{
    // The answer starts with no error; any failure after this point leaves by throwing Ended.
    response.SetError(0, trelString());
    m_strUser.assign(user);
    // The folded user name keys the stop table, so requests from the same user in different case
    // share one entry.
    m_strUserKey = trel_FoldCase(user);
    m_pRequest = &request;
    if (!m_pObjectManager)
        throw Ended{kNotFound};
    trelObjectManager& om = *m_pObjectManager;
    const trelString name = request.GetItemName();
    // An empty item name is a stop request: it marks the user's running report, if there is one,
    // to end at its next StopTest, and it builds nothing.
    if (name.empty()) {
        trelCriticalSectionToken token(&om.m_reportLock);
        auto found = om.m_mapReportStops.find(m_strUserKey);
        if (found != om.m_mapReportStops.end())
            found->second = true;
        return;
    }
    {
        trelCriticalSectionToken token(&om.m_reportLock);
        // Setting the entry to false before any work discards a stop that arrived before this
        // report began.
        om.m_mapReportStops[m_strUserKey] = false;
    }

    // The hidden-no-access filter is added first, so it is asked before the request's filters; the
    // group does not own it, so its unique_ptr is kept in m_ownedFilters.
    if (om.GetHideNoAccessFiles()) {
        trelFilterFactory factory(nullptr, false);
        std::unique_ptr<trelFilterInterface> hidden(factory.CreateHiddenNoAccessProjectFilter(m_strUser));
        m_filterGroup.AddFilter(hidden.get());
        m_ownedFilters.push_back(std::move(hidden));
    }
    TakeFilters(request);
    // Only these names are copied into each item's properties by AddProperties.
    m_propertyNames = request.GetItems();

    trelReportItem& root = response.GetReportItem();
    // Type 3 asks for the whole vault: the name only has to be non-empty, and the tree's top level
    // is walked instead.
    if (request.GetItemType() == 3) {
        AddProjectOrVault(root, name, 3);
        RemoveStopEntry();
        return;
    }

    trelString revision = request.GetRev();
    const trelString configuration = request.GetConfig();
    // The document check comes first, so a name that is both a document and a project is reported
    // as a document.
    if (om.dpExists(name, revision)) {
        // With no revision given, the latest one is used; latest mode, which also moves every
        // nested document to its latest revision, is turned on only when no configuration was
        // asked for either.
        if (revision.empty()) {
            om.dpGetLatestRevision(name, revision);
            if (configuration.empty())
                m_bLatestMode = true;
        }
        if (!configuration.empty()) {
            trelDocumentInfo2 info;
            // If the document info cannot be read, the configuration is not checked here, and
            // AddDocument then reports the name and type only.
            if (trelDataManager::InitDocumentInfo2(name, &info, true)) {
                trelDocRevInfo2* revInfo = info.GetRevInfo(revision);
                if (!revInfo)
                    throw Ended{kNoRevision};
                if (!revInfo->GetConfigInfo()->Find(configuration))
                    throw Ended{kNoConfiguration};
            }
        }
        // The request's standard-library value applies to the root document; children take theirs
        // from entries or tree items.
        AddDocument(root, name, revision, configuration, 1, request.GetStdLibType());
        RemoveStopEntry();
        // The cache is emptied under the report lock before returning, since its pointers refer
        // into this response's item tree.
        trelCriticalSectionToken token(&m_pObjectManager->m_reportLock);
        m_itemCache.clear();
        return;
    }
    // The stop entry is removed before throwing, so it does not outlive the request.
    if (!om.ProjectExists(name)) {
        RemoveStopEntry();
        throw Ended{kNotFound};
    }
    AddProjectOrVault(root, name, 2);
    RemoveStopEntry();
}

void trelReportInfo::AddProjectOrVault(trelReportItem& item, trelStringView name, int32_t type)
{
    // The check runs at every project level, so a stop is also seen between sub-projects.
    StopTest();
    // Project and vault reports always use the latest revisions of their documents.
    m_bLatestMode = true;
    item.SetName(name);
    item.SetType(type);

    std::vector<TreeChild> children;
    // A project missing from the tree keeps its name and type and gets no children.
    if (!TreeChildren(type == 3 ? trelStringView(TREL_TREE_TOPLEVEL) : name, children))
        return;
    const int count = static_cast<int>(children.size());
    int start = 0;
    int end = count;
    // The request's range applies only to the first level walked, the top project's or vault's own
    // children; deeper levels take all their children.
    if (!m_bFirstLevel) {
        m_bFirstLevel = true;
        const int startRange = m_pRequest->GetStartRange();
        const int endRange = m_pRequest->GetEndRange();
        // Both bounds are inclusive indexes into the sorted children, and -1 or an out-of-range
        // value keeps the default. With 10 children, start 2 and end 4 walk children 2 to 4; start
        // 2 and end 1 fail endRange + 1 > start and walk children 2 to 9.
        if (startRange != -1 && startRange >= 0 && startRange < count)
            start = startRange;
        if (endRange != -1 && endRange >= 0 && endRange < count && endRange + 1 > start)
            end = endRange + 1;
    }
    // Documents are added without filtering; only sub-projects must pass AcceptProject, and a
    // refused project gets no child item at all.
    for (int i = start; i < end; ++i) {
        const TreeChild& child = children[static_cast<size_t>(i)];
        if (child.isDocument)
            AddDocument(*item.AddChild(), child.name, trelStringView(), trelStringView(), 1, child.libraryValue);
        else if (child.isProject && AcceptProject(child.name))
            AddProjectOrVault(*item.AddChild(), child.name, 2);
    }
}

// Every applied filter must accept, the first refusal ends the check, and an empty group accepts
// every project; the reset is needed because the group's cursor is shared by every call.
bool trelReportInfo::AcceptProject(trelStringView project)
{
    trelFilterTargetProject target(project);
    m_filterGroup.ResetIterator();
    while (trelFilterInterface* filter = m_filterGroup.GetNextFilter())
        if (!filter->Accept(target))
            return false;
    return true;
}

void trelReportInfo::AddDocument(trelReportItem& item, trelStringView document, trelStringView revision,
                                 trelStringView configuration, int32_t quantity, int32_t stdLibValue)
{
    // Checked once for each document, so a long tree can be stopped between documents.
    StopTest();
    trelObjectManager& om = *m_pObjectManager;
    // The folded name is the path key, so the same document in other case counts as already on the
    // path.
    const trelString key = trel_FoldCase(document);
    // Still being built further up, or nested too deep: name and type only.
    if (m_path.count(key) || m_nDepth >= kMaxDepth) {
        item.SetName(document);
        item.SetType(1);
        item.SetQuantity(quantity);
        return;
    }
    {
        trelCriticalSectionToken token(&m_pObjectManager->m_reportLock);
        // A cache hit copies the earlier item with this call's quantity and builds nothing below
        // it.
        if (trelReportItem* cached = FindCachedItem(document, revision, configuration)) {
            item.CopyFrom(*cached, quantity);
            return;
        }
    }

    item.SetQuantity(quantity);
    item.SetActiveConfig(configuration);
    item.SetIsStdLibrary(stdLibValue);
    trelDocumentInfo2 info;
    // Without document info the item keeps only its name and type and is not cached.
    if (!trelDataManager::InitDocumentInfo2(document, &info, true)) {
        item.SetName(document);
        item.SetType(1);
        return;
    }
    trelString label(revision);
    // In latest mode the given revision is replaced by the document's latest one.
    if (m_bLatestMode)
        om.dpGetLatestRevision(document, label);
    item.SetName(document);
    item.SetRevision(label);
    item.SetOwner(om.dpGetOwner(document));
    item.SetType(1);
    item.SetProject(info.GetProject());
    // Looked up after the label is final, so a latest-mode item describes the latest revision.
    trelDocRevInfo2* revInfo = info.GetRevInfo(label);
    {
        // The item is cached before its subtree is filled, keyed by the label actually used;
        // because the path check runs before the cache lookup, a document still on the path is
        // never copied into its own subtree.
        trelCriticalSectionToken token(&m_pObjectManager->m_reportLock);
        CacheItem(item.GetName(), label, configuration, &item);
    }
    // An unknown revision leaves the cached item with its basic fields only, with no
    // configurations or properties.
    if (!revInfo)
        return;

    // PathEntry puts the key on m_path and raises the depth for the rest of this call, and it
    // undoes both on every exit, a thrown Ended included; erasing through find removes a single
    // copy from the multiset.
    struct PathEntry {
        trelReportInfo& report;
        trelString key;
        PathEntry(trelReportInfo& r, trelString k) : report(r), key(std::move(k))
        {
            report.m_path.insert(key);
            ++report.m_nDepth;
        }
        ~PathEntry()
        {
            report.m_path.erase(report.m_path.find(key));
            --report.m_nDepth;
        }
    } onPath(*this, key);

    // a. The names of the revision's named configurations.
    trelConfigInfo* configurations = revInfo->GetConfigInfo();
    trelString names;
    configurations->ResetCursor();
    // Unnamed entries are skipped and the rest are joined by "; ", so Default and Alt give
    // "Default; Alt".
    while (trelConfigEntry* entry = configurations->GetNext()) {
        if (entry->GetName().empty())
            continue;
        if (!names.empty())
            names += u"; ";
        names += entry->GetName();
    }
    item.SetConfigs(names);

    // b. The configuration passed; an assembly's "<name>-_<more>" falls back
    // to <name>.
    trelConfigEntry* config = configurations->Find(configuration);
    // For an assembly asked for "A-_B" with no such configuration, "A" is tried instead, cut at
    // the first "-_" found from index 1; searching from 1 keeps a name that begins with "-_" from
    // falling back to an empty name.
    const bool isAssembly = om.GetDocType(document) == kAssembly;
    if (!config && isAssembly) {
        const size_t mark = configuration.find(u"-_", 1);
        if (mark != trelStringView::npos)
            config = configurations->Find(configuration.substr(0, mark));
    }
    // With no matching configuration only revision-level properties are added, and nothing is
    // built below the document.
    if (!config) {
        AddProperties(nullptr, revInfo->GetPropertyInfo(), item.GetProperties());
        return;
    }
    // c.
    AddProperties(config->GetProperties(true), revInfo->GetPropertyInfo(), item.GetProperties());

    // d. Latest mode: the memory tree's drawings and other documents below
    // the document join the where-used list.
    if (m_bLatestMode) {
        std::vector<TreeChild> children;
        if (!TreeChildren(document, children))
            return;
        trelItemInfo* whereUsed = config->GetWhereUsed(true);
        for (const TreeChild& child : children) {
            // Models, non-documents and names already listed are left out; the added entries carry
            // no revision.
            if (child.isModel || !child.isDocument || whereUsed->Find(child.name))
                continue;
            trelItemEntry* entry = whereUsed->AddEntry();
            entry->SetName(child.name);
            entry->SetRev(trelStringView());
            entry->SetDocType(om.GetDocType(child.name));
            entry->SetIsLibraryDoc(child.libraryValue);
        }
    }
    // e. Drawings and other documents that use it.
    if (trelItemInfo* whereUsed = config->GetWhereUsed(false)) {
        // Sorting first makes the children appear by type and then name; models among the users
        // are skipped, so only non-model documents become children here.
        whereUsed->SortByTypeAndName();
        whereUsed->ResetCursor();
        while (trelItemEntry* entry = whereUsed->GetNext())
            if (!IsModel(&om, entry->GetName()))
                AddReferencedDocument(*entry, config->GetName(), item);
    }
    // f. What a part or assembly references.
    if (IsModel(&om, document)) {
        // Only parts and assemblies add their references as children; other documents stop after
        // their users.
        if (trelItemInfo* references = config->GetRef(false)) {
            references->SortByTypeAndName();
            references->ResetCursor();
            while (trelItemEntry* entry = references->GetNext())
                AddReferencedDocument(*entry, config->GetName(), item);
        }
    }
}

void trelReportInfo::AddReferencedDocument(trelItemEntry& entry, trelStringView parentConfiguration,
                                           trelReportItem& parent)
{
    trelConfigInfo* configurations = entry.GetConfigInfo();
    // An entry without configuration records becomes one child with no configuration and quantity
    // 1.
    if (!configurations || configurations->GetCount() == 0) {
        AddDocument(*parent.AddChild(), entry.GetName(), entry.GetRev(), trelStringView(), 1, entry.GetIsLibraryDoc());
        return;
    }
    configurations->SortByName();
    trelConfigEntry* unnamed = configurations->Find(trelStringView());
    // When the parent has a configuration and the entry has an unnamed record, that record takes
    // the entry's active configuration: it is merged into a record of that name by adding
    // quantities, or renamed if there is none. An unnamed record of 2 and a Default of 3, with
    // Default active, leave one Default of 5.
    if (!parentConfiguration.empty() && unnamed) {
        trelDataManager dataManager;
        const trelString active = dataManager.GetActiveConfiguration(entry.GetName(), entry.GetRev());
        if (!active.empty()) {
            if (trelConfigEntry* named = configurations->Find(active)) {
                named->SetQuantity(named->GetQuantity() + unnamed->GetQuantity());
                configurations->Remove(trelStringView());
            } else {
                unnamed->SetName(active);
            }
        }
    }
    // The list may shrink above; walk it by index on what is left.
    const int count = configurations->GetCount();
    configurations->ResetCursor();
    for (int i = 0; i < count; ++i) {
        // A null before the count is reached ends the walk early.
        trelConfigEntry* config = configurations->GetNext();
        if (!config)
            break;
        // Each configuration record gives one child with its own quantity.
        AddDocument(*parent.AddChild(), entry.GetName(), entry.GetRev(), config->GetName(), config->GetQuantity(),
                    entry.GetIsLibraryDoc());
    }
}

void trelReportInfo::AddProperties(trelPropertyInfo* configurationProperties, trelPropertyInfo* revisionProperties,
                                   trelPropertyInfo& itemProperties)
{
    // Names follow the request's order, and the configuration's value wins over the revision's; a
    // name found in neither is left out, so an item may hold fewer entries than were asked for.
    for (const trelString& name : m_propertyNames) {
        trelPropertyEntry* found = configurationProperties ? configurationProperties->Find(name) : nullptr;
        if (!found && revisionProperties)
            found = revisionProperties->Find(name);
        if (!found)
            continue;
        trelPropertyEntry* entry = itemProperties.AddEntry();
        entry->Set(found->GetLabel(), found->GetValue());
    }
}
