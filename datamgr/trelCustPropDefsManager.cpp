/*
 * Keeps the loaded definitions of one kind under a read-write lock: entries, an ordered list of
 * names and a name-to-position index. Load reads the file through the object manager, upgrades it
 * and rebuilds all three, then checks each project's custom-property table. Changes work on a copy
 * of the entries and write the file before anything held is touched. SetDefinitions and
 * RemoveProperty then reload, while AddProperty and CommitWithProperty copy the changed entries
 * back. Readers take the read lock.
 */
#include "datamgr/trelCustPropDefsManager.h"

#include "datamgr/trelCustPropReserved.h"
#include "foundation/trelLog.h"
#include "foundation/trelStrings.h"
#include "records/trelPropertyInfo.h"
#include "datamgr/trelDataManager.h"
#include "records/trelTreeInfoData.h"
#include "server/trelObjectManager.h"
#include "tree/trelTreeCustomPropertyData.h"

#include <mutex>

namespace {

// A function-local static, built on first use; it guards only the project check below.
std::mutex& ProjectCheckLock()
{
    static std::mutex lock;
    return lock;
}

trelCustPropDefsManager::ProjectCheck& TheProjectCheck()
{
    static trelCustPropDefsManager::ProjectCheck check;
    return check;
}

} // namespace

trelCustPropDefsManager::trelCustPropDefsManager(uint8_t kind) : m_nKind(kind) {}

trelCustPropDefsManager::~trelCustPropDefsManager() = default;

const char16_t* trelCustPropDefsManager::FileNameOf(uint8_t kind)
{
    return kind == kCustom ? TREL_CUST_PROP_DEFS_FILE : TREL_CONFIG_PROP_DEFS_FILE;
}

// An empty check makes Load fall back to CheckProjectTable for each project.
void trelCustPropDefsManager::SetProjectCheck(ProjectCheck check)
{
    std::lock_guard<std::mutex> guard(ProjectCheckLock());
    TheProjectCheck() = std::move(check);
}

// Null when there is no object manager or the server object cannot be had. The fetched table is
// owned here and copied into a data object tagged with this manager's kind.
std::unique_ptr<trelCustPropDefsData> trelCustPropDefsManager::ReadFile() const
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return nullptr;
    std::unique_ptr<trelFileData> table(om->GetServerObject(FileNameOf(m_nKind)));
    if (!table)
        return nullptr;
    auto data = std::make_unique<trelCustPropDefsData>(m_nKind);
    trelFileData::Copy(*table, *data, false);
    return data;
}

void trelCustPropDefsManager::Load(uint8_t kind)
{
    // The write lock is held for the whole rebuild, so readers never see the three containers half
    // filled.
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite(TREL_INFINITE))
        return;
    m_nKind = kind;
    std::unique_ptr<trelCustPropDefsData> data = ReadFile();
    if (!data) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelCustPropDefsManager::Load() -- Cannot read %s.", FileNameOf(kind));
        return;
    }
    // A failed upgrade is only logged; the definitions are still loaded from the table in memory.
    if (!data->Upgrade())
        trel_LogMessage(TREL_LOG_ERRORA, u"trelCustPropDefsManager::Load() -- Cannot write %s.", FileNameOf(kind));

    // All three containers are emptied and the cursors reset before rows are read.
    m_names.clear();
    m_nameIndex.RemoveAll();
    m_definitions.RemoveAll();
    m_definitions.ResetEntryCursor();
    data->ResetRowCursor();
    trelString name, list;
    bool required = false;
    int type = 0;
    while (data->GetNextDefinition(name, required, type, list)) {
        // A row whose name is blank names no property: it is passed over
        // (the entry would refuse the name).
        trelString trimmed = name;
        trel_Trim(trimmed);
        if (trimmed.empty())
            continue;
        trelCustPropDefEntry* entry = m_definitions.AddEntry();
        (void)entry->SetName(name); // not blank (above)
        entry->SetRequired(required ? 1 : 0);
        entry->SetType(type);
        if (type == 2 || type == 3) {
            trelStringArray values;
            // The list is split on U+000B. AddAllowedValue skips repeats of the same exact case,
            // so each value is kept once.
            trel_SplitString(list, trelStringView(&trelCustPropDefsData::kValueSeparator, 1), values);
            for (const trelString& value : values)
                entry->AddAllowedValue(value);
        }
        // For the custom kind, reserved names get an entry but stay out of the names and index:
        // GetIndex(u"Author") then returns -1.
        if (kind == kCustom && trelCustPropReserved::ValueOf(name) > 0)
            continue;
        // The index maps each name to its position in m_names.
        m_nameIndex.Add(name, static_cast<int>(m_names.size()));
        m_names.push_back(name);
    }

    ProjectCheck check;
    {
        std::lock_guard<std::mutex> hold(ProjectCheckLock());
        // The check is copied under its own lock and called after it is released, so a concurrent
        // SetProjectCheck cannot change it mid-loop.
        check = TheProjectCheck();
    }
    if (trelObjectManager* om = trel_GetObjectManager()) {
        trelStringArray projects;
        om->GetProjects(projects);
        for (const trelString& project : projects) {
            if (check)
                check(project);
            else
                CheckProjectTable(project);
        }
    }
}

void trelCustPropDefsManager::CheckProjectTable(const trelString& project)
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return;
    // The table's columns follow the custom-property definitions, whichever
    // kind was loaded.
    trelStringSet names(false, 257);
    om->GetCustPropDefsManager()->GetNameSet(names);
    trelDataManager dataManager;
    std::unique_ptr<trelTreeInfoData> treeInfo(dataManager.GetTreeInfoData(project));
    std::unique_ptr<trelTreeCustomPropertyData> table(dataManager.GetCustomPropertiesData(project));
    // A project whose tree info or table cannot be read is skipped without a message.
    if (treeInfo && table)
        table->ValidateSelf(project, treeInfo.get(), &names);
}

int trelCustPropDefsManager::GetNames(trelStringArray& names)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead(TREL_INFINITE))
        return 0;
    names = m_names;
    return static_cast<int>(names.size());
}

int trelCustPropDefsManager::SetNames(const trelStringArray&)
{
    return 0;
}

int trelCustPropDefsManager::GetIndex(trelStringView name)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead(TREL_INFINITE))
        return -1;
    // The same -1 for a missing name and for a failed lock.
    int position = -1;
    if (!m_nameIndex.Lookup(name, position))
        return -1;
    return position;
}

int trelCustPropDefsManager::GetNameSet(trelStringSet& names)
{
    // Under the read lock: a Load running meanwhile rebuilds the index.
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead(TREL_INFINITE))
        return 0;
    names.Copy(m_nameIndex);
    return names.GetCount();
}

int trelCustPropDefsManager::GetCustPropInfo(trelCustPropDefsInfo* info)
{
    if (!info)
        return TREL_ERR_INVALID_INPUT;
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead(TREL_INFINITE))
        return TREL_ERR_LOCK_FAILED;
    info->CopyFrom(m_definitions);
    return TREL_ERR_SUCCESS;
}

// The caller owns the returned object; null when the lock could not be taken.
trelCustPropDefsInfo* trelCustPropDefsManager::GetCustPropInfoCopy()
{
    auto copy = std::make_unique<trelCustPropDefsInfo>();
    if (GetCustPropInfo(copy.get()) != TREL_ERR_SUCCESS)
        return nullptr;
    return copy.release();
}

// Rows are rebuilt in the entries' cursor order and written by Normalize. A row that cannot be
// added returns false without logging or writing.
bool trelCustPropDefsManager::SaveDefinitions(trelCustPropDefsInfo& definitions)
{
    std::unique_ptr<trelCustPropDefsData> data = ReadFile();
    if (!data)
        return false;
    data->RemoveAllRows();
    size_t cursor = 0;
    definitions.ResetEntryCursor(&cursor);
    while (trelCustPropDefEntry* entry = definitions.GetNextEntry(&cursor))
        if (!data->AddDefinitionRow(*entry))
            return false;
    if (!data->Normalize()) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelCustPropDefsManager::SaveDefinitions() -- Cannot write %s.",
                        data->GetFilePath());
        return false;
    }
    return true;
}

trelResponseSetCustPropInfo* trelCustPropDefsManager::SetDefinitions(trelCustPropDefsInfo* definitions)
{
    auto response = std::make_unique<trelResponseSetCustPropInfo>();
    if (!definitions) {
        response->SetError(TREL_ERR_INVALID_INPUT, trelString());
        return response.release();
    }
    // Validated before any lock, so invalid definitions never reach the file; the response carries
    // the validation error.
    const trelError invalid = definitions->Validate();
    if (!invalid.IsOK()) {
        response->AssignError(invalid);
        return response.release();
    }
    {
        ReadWriteLockInstance guard(m_lock);
        if (!guard.AcquireWrite(TREL_INFINITE)) {
            response->SetError(TREL_ERR_LOCK_FAILED, trelString());
            return response.release();
        }
        if (!SaveDefinitions(*definitions)) {
            response->SetError(TREL_ERR_GENERAL, trelString());
            return response.release();
        }
        // The reload makes the held entries, names and index match the normalised file, including
        // any reserved rows it appended.
        Load(m_nKind);
    }
    // After the lock is gone: the pool's per-user listing holds the pool
    // lock while it asks this manager, so the two are never nested here.
    if (trelObjectManager* om = trel_GetObjectManager())
        om->dpClearTreeCustomProperties();
    return response.release();
}

trelResponseSetCustPropInfo* trelCustPropDefsManager::SetCustPropInfo(trelCustPropDefsInfo* definitions)
{
    return SetDefinitions(definitions);
}

trelResponseSetCustPropInfo* trelCustPropDefsManager::SetConfigPropInfo(trelCustPropDefsInfo* definitions)
{
    return SetDefinitions(definitions);
}

trelError trelCustPropDefsManager::ValidateProperties(trelPropertyInfo* values)
{
    if (!values)
        return trelError(TREL_ERR_INVALID_INPUT);
    // A read hold so that a Load cannot replace the definitions under the
    // walk; without it nothing is validated (16, as ValidatePropertyValue).
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead(TREL_INFINITE))
        return trelError(TREL_ERR_LOCK_FAILED);
    size_t cursor = 0;
    m_definitions.ResetEntryCursor(&cursor);
    try {
        while (const trelCustPropDefEntry* entry = m_definitions.GetNextEntry(&cursor))
            entry->ValidateValue(values->GetValue(entry->GetName()));
    } catch (const trelError& e) {
        return e;
    }
    return trelError(TREL_ERR_SUCCESS);
}

void trelCustPropDefsManager::ValidatePropertyValue(trelStringView name, trelStringView value)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead(TREL_INFINITE))
        throw trelError(TREL_ERR_LOCK_FAILED);
    if (const trelCustPropDefEntry* entry = m_definitions.FindEntry(name))
        entry->ValidateValue(value);
}

void trelCustPropDefsManager::AddProperty(trelStringView name)
{
    if (name.empty())
        throw trelError(TREL_ERR_INVALID_INPUT);
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite(TREL_INFINITE))
        throw trelError(TREL_ERR_LOCK_FAILED);
    // Changed on a copy, so that a failed write leaves the definitions held
    // as they were.
    trelCustPropDefsInfo changed;
    changed.CopyFrom(m_definitions);
    // For a name already defined nothing is added, but the file is still rewritten.
    if (!changed.FindEntry(name)) {
        trelCustPropDefEntry* entry = changed.AddEntry();
        // A blank name is no name: 13, as for an empty one.
        if (!entry->SetName(name))
            throw trelError(TREL_ERR_INVALID_INPUT);
        // System 2 makes ValidateValue accept any value for the added property.
        entry->SetSystem(true);
    }
    if (!SaveDefinitions(changed))
        throw trelError(TREL_ERR_GENERAL);
    // The entries are replaced by copy with no reload, so the names and index are not rebuilt
    // here.
    m_definitions.CopyFrom(changed);
}

bool trelCustPropDefsManager::CommitWithProperty(trelStringView name,
                                                 const std::function<bool(trelFileData& table)>& commit)
{
    if (name.empty())
        return false;
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite(TREL_INFINITE))
        return false;
    trelCustPropDefsInfo changed;
    changed.CopyFrom(m_definitions);
    if (!changed.FindEntry(name)) {
        trelCustPropDefEntry* entry = changed.AddEntry();
        if (!entry->SetName(name))
            return false;
        entry->SetSystem(true);
    }
    std::unique_ptr<trelCustPropDefsData> data = ReadFile();
    if (!data)
        return false;
    data->RemoveAllRows();
    size_t cursor = 0;
    changed.ResetEntryCursor(&cursor);
    while (trelCustPropDefEntry* entry = changed.GetNextEntry(&cursor))
        if (!data->AddDefinitionRow(*entry))
            return false;
    // Normalize does not write; commit receives the table instead. The held entries change only
    // when commit returns true.
    if (!data->Normalize(false) || !commit(*data))
        return false;
    m_definitions.CopyFrom(changed);
    return true;
}

trelError trelCustPropDefsManager::RemoveProperty(trelStringView name)
{
    if (name.empty())
        return trelError(TREL_ERR_INVALID_INPUT);
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite(TREL_INFINITE))
        return trelError(TREL_ERR_LOCK_FAILED);
    trelCustPropDefsInfo changed;
    changed.CopyFrom(m_definitions);
    changed.RemoveEntry(name);
    if (!SaveDefinitions(changed))
        return trelError(TREL_ERR_GENERAL);
    // The reload rebuilds the names and index from the file just saved.
    Load(m_nKind);
    return trelError(TREL_ERR_SUCCESS);
}
