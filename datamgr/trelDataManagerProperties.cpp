// A revision's property table ("properties.trel"): the ordered list, the
// summary, the property change of a client, the value grid, the property
// record and the custom properties of a stored file.
//
// A property change writes up to six files: the stored file's custom
// properties, "properties.trel", the revisions table, the project's
// custom-property table, the history and the project's tree-info table. All
// of them are read and changed in memory first, then written in one
// journaled transaction: a failure (or a crash, at the next start) leaves
// every one as it was. Only a committed change reaches the notifications,
// the pool, the memory tree, the property cache and the index.
#include "datamgr/trelDataManager.h"

#include "datamgr/trelCustPropDefsManager.h"
#include "datamgr/trelPropertyCache.h"
#include "datamgr/trelPropertyInfoBridge.h"
#include "datamgr/trelServerLockHold.h"
#include "datamgr/trelStorageFile.h"
#include "datamgr/trelXMLNotification.h"
#include "datamgr/trelZQConfigPropertyUtils.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelError.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelLog.h"
#include "foundation/trelStringSet.h"
#include "foundation/trelStrings.h"
#include "foundation/trelTransaction.h"
#include "lifecycle/trelActionFileProperty.h"
#include "platform/trelCaseFold.h"
#include "platform/trelDateTimeText.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelConfigEntry.h"
#include "records/trelConfigInfo.h"
#include "records/trelDocumentSummary.h"
#include "records/trelGlobalSettings.h"
#include "records/trelHistoryData.h"
#include "records/trelPropertyData.h"
#include "records/trelPropertyData2.h"
#include "records/trelPropertyInfo.h"
#include "records/trelRevisionsData.h"
#include "records/trelTreeInfoData.h"
#include "search/trelDebugIndexer.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"
#include "tree/trelTreeCustomPropertyData.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

constexpr int kReadWrite = 1;
constexpr int kReadOnly = 2;
constexpr int kUnrestricted = 4;
constexpr int kFirstRowsKept = 5;
constexpr int kName = 0;
constexpr int kValue = 1;
constexpr int kConfiguration = 2;
constexpr int kTreeInfoNumber = 1;
constexpr int kTreeInfoDescription = 2;
constexpr char16_t kDescription[] = u"Description";
constexpr char16_t kNumber[] = u"Number";

trelString Trimmed(trelStringView text)
{
    trelString copy(text);
    trel_Trim(copy);
    return copy;
}

// Names the document level never takes from a client: the server keeps them.
bool IsRefusedName(trelStringView name)
{
    if (name.empty())
        return true;
    for (const char16_t* reserved : {u"Revision", u"Project", u"Author", u"Status"})
        if (trel_StringsEqual(name, reserved, false))
            return true;
    return false;
}

// The document-level rows of a property table, in file order.
std::vector<std::pair<trelString, trelString>> DocumentRows(const trelPropertyData2& table)
{
    std::vector<std::pair<trelString, trelString>> rows;
    for (int row = 0; row < table.GetRowCount(); ++row)
        if (table.GetCellString(row, kConfiguration).empty())
            rows.emplace_back(table.GetCellString(row, kName), table.GetCellString(row, kValue));
    return rows;
}

// One recorded change, for its notification.
struct PropertyChange {
    trelString name;
    trelString previous;
    trelString value;
};

// The tables of one property change; declared before the transaction, so
// that the actions that point at them go after them.
struct ChangeSet {
    std::vector<std::unique_ptr<trelFileData>> tables;
    trelTransaction transaction;

    void Write(trelFileData* table)
    {
        tables.emplace_back(table);
        transaction.AddAction(std::make_unique<trelActionFileData>(table, u"", u""));
    }
};

void NotifyChanges(trelStringView document, trelStringView revision, trelStringView configuration,
                   trelStringView project, trelStringView user, const std::vector<PropertyChange>& changes)
{
    for (const PropertyChange& change : changes) {
        trelXMLNotification notification;
        // Notifications off, or not delivered: the change stands.
        (void)notification.NotifyModifyCustomProperty(document, revision, configuration, project, change.name,
                                                      change.previous, change.value, user, true);
    }
}

void Reindex(trelObjectManager* om, trelStringView document, trelStringView revision, trelStringView project)
{
    if (trelDebugIndexer* indexer = om->GetIndexer())
        (void)indexer->AddDoc(document, revision, project, false); // the index catches up at its rebuild
}

// What a property change names, checked and trimmed.
struct PropertyRequest {
    const trelString& name;
    const trelString& label;
    const trelString& latest;
    const trelString& config;
    const trelString& requester;
    trelStringView note;
    const trelString& project;
    trelString storedFile;
    bool keepsHistory;
    const trelStringArray& names;
    const trelStringArray& values;
};

// The change of a configuration's properties: its rows in the table, the
// history, and the same values written into the CAD file's configuration
// (a file that cannot be written undoes the tables).
int SetConfigurationProperties(trelDataManager& dm, trelObjectManager* om, const PropertyRequest& request,
                               std::unique_ptr<trelPropertyData2> table)
{
    const trelString& config = request.config;
    const trelString& storedFile = request.storedFile;
    const trelString& name = request.name;
    const trelString& label = request.label;
    const trelString& project = request.project;
    const trelString& requester = request.requester;
    const trelStringArray& names = request.names;
    const trelStringArray& values = request.values;
    int result = 0;
    std::vector<PropertyChange> changes;
    ChangeSet set;

    // The configuration's rows, and the same values for the CAD file.
    trelConfigInfo configInfo;
    trelConfigEntry* entry = configInfo.AddEntry();
    entry->SetName(config);
    trelPropertyInfo* fileProperties = entry->GetProperties(true);
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) {
            result = TREL_ERR_NOT_ALL_DONE;
            continue;
        }
        changes.push_back(PropertyChange{names[i], table->GetProperty(names[i], config), values[i]});
        fileProperties->SetValue(names[i], values[i]);
        if (values[i].empty())
            table->RemoveProperty(names[i], config);
        else
            table->SetProperty(names[i], config, values[i], true);
    }
    if (changes.empty())
        return result; // nothing to write, nothing to index again
    set.Write(table.release());
    if (request.keepsHistory) {
        trelHistoryData* history = dm.GetHistoryData(name, project);
        if (!history)
            return TREL_ERR_FILE_OPERATION;
        set.Write(history);
        if (!history->AddEntry(requester, trel_Format(u"Config Prop Chg: %s", config), request.note))
            return TREL_ERR_FILE_OPERATION;
    }
    // The tables first, kept undoable until the CAD file is written:
    // a file that cannot be written undoes them (a table that cannot be
    // put back stays for the recovery).
    auto undoTables = [&] {
        if (!set.transaction.Undo(-2))
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelDataManager::SetDocProperties() -- The tables of %s, %s stay for the recovery.", name,
                            label);
        return TREL_ERR_FILE_OPERATION;
    };
    if (!set.transaction.Perform(true, false)) {
        const trelError failed = set.transaction.MakeError();
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager::SetDocProperties() -- %s, %s: %s", name, label,
                        failed.GetMessage());
        return TREL_ERR_FILE_OPERATION;
    }
    const trelError written = trelZQConfigPropertyUtils().WriteProperties(storedFile, &configInfo);
    if (written.GetCode() != 0) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager::SetDocProperties() -- The properties of configuration %s could not be "
                        u"written into %s: %s (%d)",
                        config, storedFile, written.GetMessage(), written.GetCode());
        return undoTables();
    }
    if (!set.transaction.DeleteBackups()) {
        // The commit could not be recorded: the file gets its previous
        // values back and the tables are undone, as the answer says.
        trelConfigInfo previousInfo;
        trelConfigEntry* previousEntry = previousInfo.AddEntry();
        previousEntry->SetName(config);
        trelPropertyInfo* previous = previousEntry->GetProperties(true);
        for (const PropertyChange& change : changes)
            previous->SetValue(change.name, change.previous);
        const trelError restored = trelZQConfigPropertyUtils().WriteProperties(storedFile, &previousInfo);
        if (restored.GetCode() != 0)
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelDataManager::SetDocProperties() -- The previous properties of configuration %s could "
                            u"not be written back into %s: %s (%d)",
                            config, storedFile, restored.GetMessage(), restored.GetCode());
        return undoTables();
    }
    NotifyChanges(name, label, config, project, requester, changes);
    const auto* stored = static_cast<const trelPropertyData2*>(set.tables.front().get());
    om->GetPropertyCache()->Update(name, label, config, stored->GetProperty(kDescription, config),
                                   stored->GetProperty(kNumber, config));
    Reindex(om, name, label, project);
    return result;
}

// The change of the document's own properties: the table's rows, the
// stored file's custom properties, the revision times, the project's
// custom-property and tree-info rows of the latest revision, the history.
int SetOwnProperties(trelDataManager& dm, trelObjectManager* om, const PropertyRequest& request,
                     std::unique_ptr<trelPropertyData2> table)
{
    const trelString& latest = request.latest;
    const trelString& storedFile = request.storedFile;
    const trelStringView note = request.note;
    const trelString& name = request.name;
    const trelString& label = request.label;
    const trelString& project = request.project;
    const trelString& requester = request.requester;
    const trelStringArray& names = request.names;
    const trelStringArray& values = request.values;
    int result = 0;
    std::vector<PropertyChange> changes;
    ChangeSet set;

    // The document itself: the table's rows and the stored file's custom
    // properties.
    std::vector<trelActionFileProperty::Change> fileChanges;
    bool descriptionOrNumber = false;
    for (size_t i = 0; i < names.size(); ++i) {
        const trelString& property = names[i];
        if (IsRefusedName(property)) {
            result = TREL_ERR_NOT_ALL_DONE;
            continue;
        }
        const bool keepsRow =
            trel_StringsEqual(property, kDescription, false) || trel_StringsEqual(property, kNumber, false);
        descriptionOrNumber = descriptionOrNumber || keepsRow;
        changes.push_back(PropertyChange{property, table->GetProperty(property, u""), values[i]});
        trelString mapped;
        om->MapPropertyName(name, property, mapped);
        if (values[i].empty() && !keepsRow) {
            table->RemoveProperty(property, u"");
            fileChanges.push_back({mapped, trelString(), true});
        } else {
            table->SetProperty(property, u"", values[i], true);
            fileChanges.push_back({mapped, values[i], false});
        }
    }
    if (changes.empty())
        return result; // nothing to write, nothing to index again
    const trelString description = table->GetProperty(kDescription, u"");
    const trelString number = table->GetProperty(kNumber, u"");

    // The stored file keeps its last-write time (the action puts it back):
    // properties are no change of the file.
    if (!storedFile.empty())
        set.transaction.AddAction(std::make_unique<trelActionFileProperty>(storedFile, std::move(fileChanges)));
    set.Write(table.release());

    trelRevisionsData* revisions = dm.GetRevisionsData(name, project);
    if (!revisions)
        return TREL_ERR_FILE_OPERATION;
    set.Write(revisions);
    revisions->SetRevTimes(label, om->dpGetModifiedTime(name, label), om->dpGetCreatedTime(name, label));

    // The project's table holds the latest revision's values.
    if (label == latest) {
        trelStringSet nameSet;
        om->GetCustPropDefsManager()->GetNameSet(nameSet);
        std::unique_ptr<trelTreeCustomPropertyData> custom(dm.GetCustomPropertiesData(project));
        if (!custom)
            return TREL_ERR_FILE_OPERATION;
        if (custom->GetRowCount() > 0 && custom->SetDocumentValues(name, names, values, nameSet) > 0)
            set.Write(custom.release());
    }

    if (!note.empty() && request.keepsHistory) {
        // A history that cannot be had leaves the change without its note.
        if (trelHistoryData* history = dm.GetHistoryData(name, project)) {
            set.Write(history);
            if (!history->AddEntry(requester, u"Prop Chg:", note))
                return TREL_ERR_FILE_OPERATION;
        }
    }

    // The tree-info row, the pool and the memory tree show the latest
    // revision's Description and Number.
    bool treeInfoWritten = false;
    if (descriptionOrNumber && label == latest) {
        std::unique_ptr<trelTreeInfoData> treeInfo(dm.GetTreeInfoData(project));
        std::vector<int> rows;
        if (treeInfo && treeInfo->FindRows(name, 0, &rows, false) > 0) {
            treeInfo->SetCell(rows.front(), kTreeInfoDescription, description);
            treeInfo->SetCell(rows.front(), kTreeInfoNumber, number);
            set.Write(treeInfo.release());
            treeInfoWritten = true;
        }
    }

    if (!set.transaction.Perform(true, true)) {
        const trelError failed = set.transaction.MakeError();
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager::SetDocProperties() -- %s, %s: %s", name, label,
                        failed.GetMessage());
        return TREL_ERR_FILE_OPERATION;
    }

    NotifyChanges(name, label, u"", project, requester, changes);
    trelDelayLoadParts parts;
    parts.times = parts.references = parts.externalReferences = parts.configurations = false;
    om->dpDelayLoad(name, label, parts); // the pool's custom-property values again
    if (descriptionOrNumber) {
        if (treeInfoWritten) {
            om->dpSetNumberAndDescription(name, number, description);
            om->MarkVaultChanged();
            if (trelMemTreeManager* tree = trelMemTreeManager::GetInstance()) {
                // An item the tree lacks is made from the tables at its next load.
                (void)tree->SetDescription(name, description);
                (void)tree->SetNumber(name, number);
            }
        }
        om->GetPropertyCache()->Update(name, label, u"", description, number);
    }
    Reindex(om, name, label, project);
    return result;
}

} // namespace

trelPropertyData* trelDataManager::GetDocProperties(trelStringView document, trelStringView revision,
                                                    trelStringView project)
{
    std::unique_ptr<trelPropertyData2> table(GetPropertiesData(document, revision, project));
    if (!table)
        return nullptr;
    auto result = std::make_unique<trelPropertyData>();
    result->SetFilePath(table->GetFilePath());
    const std::vector<std::pair<trelString, trelString>> rows = DocumentRows(*table);
    if (rows.empty())
        return result.release();

    std::unordered_set<trelString> noted;
    std::unordered_map<trelString, trelString> values; // folded name -> first value
    for (const auto& [name, value] : rows)
        values.emplace(trel_FoldCase(name), value);
    for (int i = 0; i < kFirstRowsKept; ++i) {
        if (static_cast<size_t>(i) < rows.size()) {
            result->AddProperty(rows[static_cast<size_t>(i)].first, rows[static_cast<size_t>(i)].second);
            noted.insert(trel_FoldCase(rows[static_cast<size_t>(i)].first));
        } else {
            result->AddProperty(u"", u"");
        }
    }
    trelStringArray customNames;
    if (trelObjectManager* om = trel_GetObjectManager())
        om->GetCustPropDefsManager()->GetNames(customNames);
    for (const trelString& name : customNames) {
        trelString folded = trel_FoldCase(name);
        auto found = values.find(folded);
        result->AddProperty(name, found == values.end() ? trelString() : found->second);
        noted.insert(std::move(folded));
    }
    std::vector<std::pair<trelString, size_t>> others; // folded name, row
    for (size_t i = kFirstRowsKept; i < rows.size(); ++i) {
        trelString folded = trel_FoldCase(rows[i].first);
        if (noted.insert(folded).second)
            others.emplace_back(std::move(folded), i);
    }
    std::stable_sort(others.begin(), others.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [folded, i] : others)
        result->AddProperty(rows[i].first, rows[i].second);
    result->SetIndex(kName);
    return result.release();
}

trelFileData* trelDataManager::GetPropertiesDefData(trelStringView document, trelStringView revision,
                                                    trelStringView project, int& code)
{
    trelServerLockHold held;
    if (held.Refused(code))
        return nullptr;
    trelObjectManager* om = held.ObjectManager();
    trelFileData* table =
        document.empty() ? om->GetServerObject(u"properties_def.trel") : GetDocProperties(document, revision, project);
    code = table ? 0 : TREL_ERR_FILE_OPERATION;
    return table;
}

int trelDataManager::GetDocProperties2(trelStringView document, trelStringView revision, trelStringView user,
                                       int clientType, trelDocumentSummary& summary)
{
    trelServerLockHold held;
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    const trelString name = Trimmed(document);
    trelString label = Trimmed(revision);
    if (name.empty() || !om->dpExists(name, label))
        return TREL_ERR_NOT_FOUND;
    const int access = om->GetDocAccessPermissions(name, label, user, false);
    // A document of a project without access lists (4) is open to everybody,
    // as it is to the other document queries.
    if (access != kReadWrite && access != kReadOnly && access != kUnrestricted &&
        !((clientType == 5 || clientType == 6) && om->IsAdmin(user)))
        return TREL_ERR_NO_READ_ACCESS;
    if (label.empty())
        om->dpGetLatestRevision(name, label);
    trelString project;
    om->dpGetProject(name, project);

    std::unique_ptr<trelPropertyData> properties(GetDocProperties(name, label, project));
    if (!properties) {
        trel_LogMessage(
            TREL_LOG_ERRORA,
            u"trelDataManager::GetDocProperties2() -- Unable to retrieve properties for doc name: %s, rev: %s", name,
            label);
        return TREL_ERR_FILE_OPERATION;
    }
    summary.m_strCurrentRevision = label;
    summary.m_strNumber = properties->GetProperty(kNumber);
    summary.m_strDescription = properties->GetProperty(kDescription);
    summary.m_strProject = project;

    const int modified = om->dpGetModifiedTime(name, label);
    const trelString path = GetRevisionFilePath(project, name, label);
    if (!path.empty() && trelFileSystem::Exists(path)) {
        summary.m_strModifiedDateTime = trel_FormatLocalDateTime(modified);
    } else {
        std::unique_ptr<trelRevisionsData> revisions(GetRevisionsData(name, project));
        if (!revisions)
            return TREL_ERR_FILE_OPERATION;
        if (!revisions->IsArchived(label)) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager::GetDocProperties2() -- File does not exist %s", path);
            return TREL_ERR_NOT_FOUND;
        }
    }
    summary.m_nSavedTime = modified;
    summary.m_strOwner = om->dpGetOwner(name);
    summary.m_strStatusPropertyName = u"Status";
    summary.m_strStatusPropertyValue = om->GetDocProperty(name, label, u"", u"Status");
    return 0;
}

int trelDataManager::SetDocProperties(trelStringView document, trelStringView revision, trelStringView configuration,
                                      trelStringView user, trelStringView note, const trelStringArray& names,
                                      const trelStringArray& values)
{
    // Held from the first check to the last mirror of the change.
    trelServerLockHold held(trelServerLockHold::Kind::Write);
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    const trelString name = Trimmed(document);
    const trelString config = Trimmed(configuration);
    const trelString requester = Trimmed(user);
    trelString label = Trimmed(revision);
    trelString latest;
    om->dpGetLatestRevision(name, latest);
    if (label.empty())
        label = latest;
    if (name.empty() || !om->dpExists(name, label))
        return !name.empty() && om->dpExists(name, u"") ? TREL_ERR_BAD_REVISION : TREL_ERR_NOT_FOUND;
    if (names.size() != values.size())
        return TREL_ERR_INVALID_INPUT;
    if (om->dpGetOwner(name) != requester)
        return TREL_ERR_ACCESS_REFUSED;
    trelGlobalSettings settings;
    om->GetGlobalSettings(settings);
    if (settings.SetDocProperties == 0 || (settings.SetDocProperties == 1 && label != latest))
        return TREL_ERR_ACCESS_REFUSED;

    trelString project;
    om->dpGetProject(name, project);
    std::unique_ptr<trelPropertyData2> table(GetPropertiesData(name, label, project));
    if (!table) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager::SetDocProperties() -- Could not retrieve properties data. (%s, %s)", name,
                        label);
        return TREL_ERR_FILE_OPERATION;
    }
    const PropertyRequest request{name,
                                  label,
                                  latest,
                                  config,
                                  requester,
                                  note,
                                  project,
                                  GetRevisionFilePath(project, name, label),
                                  !om->IsNotRevisionManaged(name, project),
                                  names,
                                  values};
    if (!config.empty())
        return SetConfigurationProperties(*this, om, request, std::move(table));
    return SetOwnProperties(*this, om, request, std::move(table));
}

int trelDataManager::GetPropertyValues(const trelStringArray& documents, const trelStringArray& revisions,
                                       const trelStringArray& names, std::vector<trelStringArray>& values)
{
    values.clear();
    trelServerLockHold held;
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    // One text per document and name: a grid past the bound is refused
    // before anything is made.
    if (documents.empty() || names.empty() || documents.size() > kMaxPropertyValues / names.size())
        return TREL_ERR_GENERAL;
    values.assign(documents.size(), trelStringArray(names.size()));
    for (size_t i = 0; i < documents.size(); ++i) {
        if (!om->dpExists(documents[i], u""))
            continue;
        const trelString label = i < revisions.size() ? revisions[i] : trelString();
        std::unique_ptr<trelPropertyData2> table(GetPropertiesData(documents[i], label, u""));
        if (!table)
            continue;
        std::unordered_map<trelString, trelString> byName;
        for (const auto& [property, value] : DocumentRows(*table))
            byName.emplace(trel_FoldCase(property), value);
        for (size_t j = 0; j < names.size(); ++j) {
            trelString key = names[j];
            trel_Trim(key);
            auto found = byName.find(trel_FoldCase(key));
            if (found != byName.end())
                values[i][j] = found->second;
        }
    }
    return 0;
}

trelError trelDataManager::GetPropertyInfo(trelStringView document, trelStringView revision,
                                           trelStringView configuration, trelPropertyInfo& info)
{
    trelString project;
    if (trelObjectManager* om = trel_GetObjectManager())
        om->dpGetProject(document, project);
    std::unique_ptr<trelPropertyData2> table(GetPropertiesData(document, revision, project));
    if (!table)
        return trelError(TREL_ERR_INVALID_INPUT);
    if (!configuration.empty())
        trelPropertyInfoBridge::FromPropertyData(table.get(), &info, configuration);
    else
        trelPropertyInfoBridge::FillDocumentProperties(table.get(), &info);
    return trelError();
}

trelResult trelDataManager::GetCustomProperty(trelStringView document, trelStringView revision, trelStringView project,
                                              trelStringView name, trelString& value)
{
    value.clear();
    trelServerLockHold held;
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    // A document of the pool is read in the project the pool holds it in.
    trelString folder;
    if (!om->dpGetProject(document, folder) || folder.empty())
        folder.assign(project);
    const trelString path = GetRevisionFilePath(folder, document, revision);
    trelStorageFile file;
    if (path.empty() || !file.Open(path)) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager::GetCustomProperty() -- Unable to open storage file:%s, HRESULT: %d", path,
                        file.GetLastResult());
        return TREL_ERR_FILE_OPERATION;
    }
    const bool found = file.GetCustomProperty(name, value);
    (void)file.Close(); // nothing was changed, so nothing is written
    return trelResult(found, 0);
}
