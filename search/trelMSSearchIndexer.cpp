// The catalog indexer: construction, the property list and the index files.
#include "search/trelMSSearchIndexer.h"

#include "datamgr/trelCustPropDefsManager.h"
#include "datamgr/trelDataManager.h"
#include "foundation/trelFileData.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelConfigEntry.h"
#include "records/trelConfigInfo.h"
#include "records/trelCustPropDefsInfo.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelDocumentInfo2.h"
#include "records/trelGlobalSettings.h"
#include "records/trelPropertyInfo.h"
#include "records/trelRequestAdvFind.h"
#include "records/trelResponseFindNext.h"
#include "records/trelResponseGenerateAdvFindReport.h"
#include "records/trelRevisionsData.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"

namespace {

// Fixed column names, registered in m_knownColumns with ordinals 0 to 11 in this order; "All
// Properties" takes 12 and the custom names follow from 13, so with custom names Cost and Weight,
// Cost is 13 and Weight 14.
const char16_t* const kFixedColumns[] = {u"docname", u"rev",   u"islrev", u"islib",   u"config", u"descr",
                                         u"number",  u"owner", u"author", u"project", u"status", u"configs"};

} // namespace

// The folders and the property list are loaded at once; without an object manager the folders fall
// back to defaults below the vault root and the custom column list is empty.
trelMSSearchIndexer::trelMSSearchIndexer() : m_knownColumns(false, 257)
{
    CopyFolders();
    RefreshPropertyList();
}

// Waits for the registration reaper thread, since destroying a joinable std::thread would call
// std::terminate.
trelMSSearchIndexer::~trelMSSearchIndexer()
{
    JoinRegistration();
}

void trelMSSearchIndexer::CopyFolders()
{
    trelGlobalSettings settings;
    trelObjectManager* om = trel_GetObjectManager();
    if (om)
        om->GetGlobalSettings(settings);
    const trelString root = trel_GetVaultRoot();
    trelPlainLock lock(m_lock);
    m_indexFolder = !settings.TvxiFolder.empty() ? settings.TvxiFolder : trel_Format(u"%sdata\\MSSearch", root);
    m_catalogFolder = !settings.CatalogFolder.empty() ? settings.CatalogFolder : trel_Format(u"%sdata", root);
}

// False only while Init runs a catalog build (Init clears m_bIdle and its end step sets it again);
// AddDoc consults the run map only then.
bool trelMSSearchIndexer::IsIdle() const
{
    trelPlainLock lock(m_lock);
    return m_bIdle;
}

// Collects the names of the custom property definitions whose GetSystem() is 0, then rebuilds
// m_knownColumns from the fixed names, All Properties and those names.
void trelMSSearchIndexer::RefreshPropertyList()
{
    std::vector<trelString> names;
    if (trelObjectManager* om = trel_GetObjectManager()) {
        trelCustPropDefsInfo info;
        // The definitions not had (their lock refused): the custom columns
        // as they were, rather than none.
        if (om->GetCustPropDefsManager()->GetCustPropInfo(&info) != 0) {
            trelPlainLock lock(m_lock);
            names = m_customNames;
        } else {
            info.ResetEntryCursor();
            while (trelCustPropDefEntry* entry = info.GetNextEntry())
                if (entry->GetSystem() == 0)
                    names.push_back(entry->GetName());
        }
    }
    // The names are gathered outside the lock and installed under one lock, so m_customNames and
    // m_knownColumns change together; with no object manager both end up with no custom names.
    trelPlainLock lock(m_lock);
    m_customNames = names;
    m_knownColumns.RemoveAll();
    int i = 0;
    for (const char16_t* name : kFixedColumns)
        m_knownColumns.Add(name, i++);
    m_knownColumns.Add(u"All Properties", i++);
    for (const trelString& name : names)
        m_knownColumns.Add(name, i++);
}

// Only the last dot becomes an underscore: a.b.mbfprt gives a.b_mbfprt, and a name without a dot
// is returned unchanged.
trelString trelMSSearchIndexer::MakeDocumentFolderName(trelStringView document)
{
    trelString folder(document);
    const size_t dot = folder.rfind(u'.');
    if (dot != trelString::npos)
        folder[dot] = u'_';
    return folder;
}

trelString trelMSSearchIndexer::MakeRevisionFileName(trelStringView revision)
{
    trelString name(revision);
    for (char16_t& c : name)
        if (trelStringView(u"\"*<>?:/\\|").find(c) != trelStringView::npos)
            c = u' ';
    return name;
}

trelString trelMSSearchIndexer::GetDocumentIndexFolder(trelStringView project, trelStringView document)
{
    const trelString docFolder = MakeDocumentFolderName(document);
    // The names are checked before any folder is made, so an unsafe project or document creates
    // nothing; the folder name derived from the document is checked too.
    if (!trel_IsSafeName(project) || !trel_IsSafeName(document) || !trel_IsSafeName(docFolder))
        return trelString();
    trelString indexFolder;
    {
        trelPlainLock lock(m_lock);
        indexFolder = m_indexFolder;
    }
    // One trailing backslash is dropped so the joined path has no doubled separator: index folder
    // X\MSSearch\, project P and document a.mbfprt give X\MSSearch\P\a_mbfprt.
    if (!indexFolder.empty() && indexFolder.back() == u'\\')
        indexFolder.pop_back();
    const trelString projectFolder = trel_Format(u"%s\\%s", indexFolder, project);
    // The project folder is made first because the document folder is created inside it; creation
    // results are ignored, so the returned path may not exist.
    if (!trelFileSystem::IsDirectory(projectFolder))
        (void)trelFileSystem::CreateDirectory(projectFolder); // a failure shows as a missing file
    const trelString folder = trel_Format(u"%s\\%s\\%s", indexFolder, project, docFolder);
    if (!trelFileSystem::IsDirectory(folder))
        (void)trelFileSystem::CreateDirectory(folder);
    return folder;
}

trelString trelMSSearchIndexer::GetIndexFilePath(trelStringView project, trelStringView document,
                                                 trelStringView revision)
{
    // The substituted revision name must itself be safe; for revision A/1 in the folder above the
    // path ends in a_mbfprt\A 1.tvxi.
    const trelString file = MakeRevisionFileName(revision);
    if (!trel_IsSafeName(file))
        return trelString();
    const trelString folder = GetDocumentIndexFolder(project, document);
    if (folder.empty())
        return trelString();
    return trel_Format(u"%s\\%s.tvxi", folder, file);
}

bool trelMSSearchIndexer::WriteIndexFile(const trelIdxFileData& data, trelStringView revision)
{
    // The project and document names are the stored values without their two-character prefix;
    // std::min keeps substr in range when a value is shorter than two.
    const trelString path =
        GetIndexFilePath(trelStringView(data.Project).substr(std::min<size_t>(2, data.Project.size())),
                         trelStringView(data.DocName).substr(std::min<size_t>(2, data.DocName.size())), revision);
    // Unsafe names give no path and nothing is written, yet true is returned here as on every
    // path, so the result never tells whether a file was written.
    if (path.empty())
        return true;
    trelFileData table;
    // Fifteen fixed rows in this order, then one row per custom name; a name without a matching
    // value gets an empty value.
    const std::pair<const char16_t*, const trelString*> rows[] = {
        {u"DocName", &data.DocName}, {u"Rev", &data.Rev},       {u"IsLRev", &data.IsLRev},   {u"ModifD", &data.ModifD},
        {u"CreateD", &data.CreateD}, {u"Config", &data.Config}, {u"Descr", &data.Descr},     {u"Number", &data.Number},
        {u"Owner", &data.Owner},     {u"Author", &data.Author}, {u"Project", &data.Project}, {u"Status", &data.Status},
        {u"Configs", &data.Configs}, {u"IsLib", &data.IsLib},   {u"Indexed", &data.Indexed}};
    for (const auto& row : rows)
        table.AddKeyValueRow(row.first, *row.second);
    for (size_t i = 0; i < data.CustomNames.size(); ++i)
        table.AddKeyValueRow(data.CustomNames[i], i < data.CustomValues.size() ? data.CustomValues[i] : trelString());
    (void)table.Flush(path); // not reported: the file is then simply absent or old
    return true;
}

trelString trelMSSearchIndexer::GetConfigurationNames(trelStringView document, trelStringView revision,
                                                      std::vector<trelString>& names)
{
    // The names are cleared first, so a caller sees an empty list and an empty string when the
    // document or revision cannot be loaded.
    names.clear();
    trelString joined;
    trelDocumentInfo2 info;
    if (!trelDataManager::InitDocumentInfo2(document, &info, false))
        return joined;
    trelDocRevInfo2* rev = info.GetRevInfo(revision);
    if (!rev)
        return joined;
    trelConfigInfo* configs = rev->GetConfigInfo();
    configs->ResetCursor();
    while (trelConfigEntry* entry = configs->GetNext()) {
        const trelString name = entry->GetName();
        // Unnamed configurations are skipped; each kept name is followed by a semicolon, so a and
        // b join to a;b; .
        if (name.empty())
            continue;
        joined += name + u";";
        names.push_back(name);
    }
    return joined;
}

// Case folding makes the key case-insensitive: document A.mbfprt with revision b and document
// a.MBFPRT with revision B share one key.
trelString trelMSSearchIndexer::MakeRunKey(trelStringView document, trelStringView revision)
{
    // U+000B joins the two: neither a name nor a label holds it.
    return trel_FoldCase(trelString(document) + u'\u000B' + trelString(revision));
}

bool trelMSSearchIndexer::FindRunEntry(const trelString& key)
{
    trelPlainLock lock(m_lock);
    return m_runMap.count(key) != 0;
}

// The value is the map size at insertion; emplace leaves an existing key and its value unchanged.
void trelMSSearchIndexer::AddRunEntry(const trelString& key)
{
    trelPlainLock lock(m_lock);
    m_runMap.emplace(key, static_cast<int>(m_runMap.size()));
}

// Returns one mutex per case-folded document name for as long as any caller holds it; the map
// keeps only weak references, so a lock nobody holds is made anew on the next request.
std::shared_ptr<std::mutex> trelMSSearchIndexer::DocumentLock(trelStringView document)
{
    trelPlainLock lock(m_lock);
    const trelString key = trel_FoldCase(document);
    auto it = m_docLocks.find(key);
    if (it != m_docLocks.end())
        if (auto held = it->second.lock())
            return held;
    // The new lock is still held by created during the sweep below, so its own entry is never
    // swept.
    auto created = std::make_shared<std::mutex>();
    m_docLocks[key] = created;
    // Forget the locks nobody holds any more.
    for (auto i = m_docLocks.begin(); i != m_docLocks.end();)
        i = i->second.expired() ? m_docLocks.erase(i) : std::next(i);
    return created;
}

// m_libraryText is taken before the document lock and left empty, so a value set by
// CreateIndexFiles serves only this call; AddDoc and RemoveDoc of one document then run one after
// the other.
bool trelMSSearchIndexer::AddDoc(trelStringView document, trelStringView revision, trelStringView project,
                                 bool allRevisions)
{
    trelString libraryText;
    {
        trelPlainLock lock(m_lock);
        libraryText.swap(m_libraryText); // made empty on every return
    }
    auto docLock = DocumentLock(document);
    std::lock_guard<std::mutex> serial(*docLock);
    return AddDocLocked(document, revision, project, allRevisions, std::move(libraryText));
}

bool trelMSSearchIndexer::AddDocLocked(trelStringView document, trelStringView revision, trelStringView project,
                                       bool allRevisions, trelString libraryText)
{
    // During a catalog build a revision already written in that build is refused; the key uses the
    // requested revision, even when allRevisions is set.
    if (!IsIdle() && FindRunEntry(MakeRunKey(document, revision)))
        return false;
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return false;
    trelDataManager dm;
    std::unique_ptr<trelRevisionsData> revisions(dm.GetRevisionsData(document, project));
    if (!revisions)
        return false;
    std::vector<trelString> customNames;
    {
        trelPlainLock lock(m_lock);
        customNames = m_customNames;
    }
    revisions->ResetRowCursor();
    // Walks the revision labels until an empty one; without allRevisions only the label equal to
    // revision (ignoring case) is indexed, and true is returned even when no label matched.
    for (trelString label = revisions->GetNextRev(); !label.empty(); label = revisions->GetNextRev()) {
        if (!allRevisions && !trel_EqualsNoCase(label, revision))
            continue;
        trelDocumentInfo2 info;
        if (!trelDataManager::InitDocumentInfo2(document, &info, false))
            continue;
        trelDocRevInfo2* rev = info.GetRevInfo(label);
        if (!rev)
            continue;
        const bool latest = trel_EqualsNoCase(label, info.GetLatestRev());
        // Computed at most once per call, at the first indexed revision, unless CreateIndexFiles
        // supplied it: kind 1 gives "1", 2 gives "2", anything else "0".
        if (libraryText.empty()) {
            const int kind = dm.IsGearcratePart(document, label, info.GetProject());
            libraryText = kind == 1 ? u"1" : kind == 2 ? u"2" : u"0";
        }
        std::vector<trelString> configNames;
        const trelString joined = GetConfigurationNames(document, label, configNames);
        trelPropertyInfo* props = rev->GetPropertyInfo();

        trelIdxFileData data;
        data.DocName = u"S_" + trelString(document);
        data.Rev = u"S_" + label;
        data.IsLRev = latest ? u"S_1" : u"S_0";
        data.ModifD = trel_Format(u"S_%ld", static_cast<long>(om->dpGetModifiedTime(document, label)));
        data.CreateD = trel_Format(u"S_%ld", static_cast<long>(om->dpGetCreatedTime(document, label)));
        data.Config = u"S_";
        data.Owner = u"S_" + om->dpGetOwner(document);
        data.Project = u"S_" + info.GetProject();
        data.IsLib = u"S_" + libraryText;
        data.Indexed = u"S_1";
        data.Configs = u"D_" + joined;
        data.Author = u"S_" + props->GetValue(u"Author");
        data.Descr = u"S_" + props->GetValue(u"Description");
        data.Number = u"S_" + props->GetValue(u"Number");
        data.Status = u"S_" + props->GetValue(u"Status");
        // CustomValues gets exactly one entry per custom name here, and the index access in the
        // configuration loop below relies on that.
        for (const trelString& name : customNames) {
            data.CustomNames.push_back(name);
            data.CustomValues.push_back(u"S_" + props->GetValue(name));
        }
        trelConfigInfo* configs = rev->GetConfigInfo();
        // For each configuration its name is appended to Config as " S_<name>", so configurations
        // a and b give S_ S_a S_b; the configuration's non-empty custom values, Description,
        // Number and Revision are appended the same way to the revision-level values.
        for (const trelString& configName : configNames) {
            data.Config = trel_Format(u"%s %s%s", data.Config, u"S_", configName);
            trelConfigEntry* entry = configs->Find(configName);
            trelPropertyInfo* cprops = entry ? entry->GetProperties(true) : nullptr;
            if (!cprops)
                continue;
            for (size_t i = 0; i < customNames.size(); ++i) {
                const trelString v = cprops->GetValue(customNames[i]);
                if (!v.empty())
                    data.CustomValues[i] = trel_Format(u"%s %s%s", data.CustomValues[i], u"S_", v);
            }
            const std::pair<const char16_t*, trelString*> appended[] = {
                {u"Description", &data.Descr}, {u"Number", &data.Number}, {u"Revision", &data.Rev}};
            for (const auto& a : appended) {
                const trelString v = cprops->GetValue(a.first);
                if (!v.empty())
                    *a.second = trel_Format(u"%s %s%s", *a.second, u"S_", v);
            }
        }
        // The write result is ignored; during a build the revision is recorded under its own
        // label's key.
        WriteIndexFile(data, label);
        if (!IsIdle())
            AddRunEntry(MakeRunKey(document, label));
    }
    return true;
}

bool trelMSSearchIndexer::RemoveDoc(trelStringView document, trelStringView revision, trelStringView project,
                                    bool allRevisions)
{
    // Takes the same per-document lock as AddDoc, so a removal never interleaves with an index
    // write of that document.
    auto docLock = DocumentLock(document);
    std::lock_guard<std::mutex> serial(*docLock);
    if (!allRevisions && !trel_IsSafeName(MakeRevisionFileName(revision)))
        return false;
    const trelString folder = GetDocumentIndexFolder(project, document);
    if (folder.empty())
        return false;
    // any turns true when a matching file is found, before its deletion is tried, so true means an
    // index file existed, not that it was removed.
    bool any = false;
    if (allRevisions) {
        std::vector<trelFileInfo> entries;
        if (trelFileSystem::ListDirectory(folder, entries) == 0) {
            for (const trelFileInfo& e : entries) {
                // Only plain files ending in .tvxi, compared ignoring case, are deleted; other
                // files keep the folder in place, which RemoveDirectory then leaves.
                if (e.isDirectory || e.name.size() < 5 ||
                    !trel_EqualsNoCase(trelStringView(e.name).substr(e.name.size() - 5), u".tvxi"))
                    continue;
                any = true;
                (void)trelFileSystem::DeleteFile(folder + u"\\" + e.name); // a failure leaves the file
            }
        }
        (void)trelFileSystem::RemoveDirectory(folder); // only when empty
    } else {
        const trelString file = MakeRevisionFileName(revision);
        if (!trel_IsSafeName(file))
            return false;
        const trelString path = trel_Format(u"%s\\%s.tvxi", folder, file);
        if (trelFileSystem::IsFile(path)) {
            any = true;
            (void)trelFileSystem::DeleteFile(path);
        }
    }
    return any;
}

// Both find calls are answered by the memory tree singleton whatever the catalog's state.
std::unique_ptr<trelResponseGenerateAdvFindReport> trelMSSearchIndexer::AdvFind(trelRequestAdvFind& request)
{
    return trelMemTreeManager::GetInstance()->AdvFind(request);
}

std::unique_ptr<trelResponseFindNext> trelMSSearchIndexer::AdvFindNext(trelRequestAdvFindNext& request)
{
    return trelMemTreeManager::GetInstance()->AdvFindNext(request);
}
