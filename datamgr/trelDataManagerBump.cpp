// Revision bumps: the latest revision's stored file checked in again as a
// new revision, with its properties and references.
//
// One document's bump holds the server lock for writing from its first
// check to the end of its check-in (which takes the lock again): no other
// check-in of the document comes between the copy into the staging folder
// and the check-in that takes the copy. The copy has a name of its own
// there, so an upload of the document's name is neither replaced nor
// waited for. A list bump lets other requests run between its documents.
#include "datamgr/trelDataManager.h"

#include "datamgr/trelServerLockHold.h"
#include "datamgr/trelStorageFile.h"
#include "foundation/XMLStore.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelErrorText.h"
#include "foundation/trelLog.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelStagingNames.h"
#include "foundation/trelStringSet.h"
#include "foundation/trelStrings.h"
#include "lifecycle/trelCheckIn2.h"
#include "lifecycle/trelRevManager.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "platform/trelWinError.h"
#include "records/trelCheckInInfo.h"
#include "records/trelConfigEntry.h"
#include "records/trelConfigInfo.h"
#include "records/trelDocRevInfo2.h"
#include "records/trelDocumentInfo2.h"
#include "records/trelGlobalSettings.h"
#include "records/trelItemEntry.h"
#include "server/trelObjectManager.h"

#include <atomic>
#include <ctime>
#include <memory>

#include <unistd.h>

namespace {

constexpr int kBumpsOff = 109;
constexpr int kNoRevision = 202;
constexpr int32_t kReferences = 1;
constexpr int32_t kExternalReferences = 3;
constexpr int kBumped = 1;
constexpr int kReadWrite = 1;

std::atomic<uint32_t> g_bumpCounter{0};

// The name of a bump's copy in the staging folder: one of the temporary
// names, which no upload may take and which the start-up clears away.
trelString BumpTemporaryName()
{
    return trel_Format(u".trel~bump%d_%u.tmp", static_cast<int>(::getpid()), g_bumpCounter.fetch_add(1));
}

trelString Trimmed(trelStringView text)
{
    trelString copy(text);
    trel_Trim(copy);
    return copy;
}

bool BumpsAllowed(trelObjectManager& om)
{
    trelGlobalSettings settings;
    om.GetGlobalSettings(settings);
    return settings.AllowBumpRev != 0;
}

// The revision record of the document's latest revision, loaded whole and
// copied out of the document record, so that it reads no table again once
// it answers to the check-in (whose revision is the new one). Null when the
// document or the revision has none.
std::unique_ptr<trelDocRevInfo2> CopyLatestRevision(trelStringView document, trelStringView latest)
{
    trelDocumentInfo2 documentInfo;
    if (!trelDataManager::InitDocumentInfo2(document, &documentInfo, true))
        return nullptr;
    trelDocRevInfo2* revision = documentInfo.GetRevInfo(latest);
    if (!revision)
        return nullptr;
    (void)revision->GetPropertyInfo()->GetCount(); // loads the list
    trelConfigInfo* configurations = revision->GetConfigInfo();
    configurations->ResetCursor(); // loads the entries and, preloaded, their item lists
    while (trelConfigEntry* entry = configurations->GetNext())
        (void)entry->GetProperties(true)->GetCount();
    XMLStore out(XMLStore::MODE_WRITE);
    if (!revision->Write(out))
        return nullptr;
    auto copy = std::make_unique<trelDocRevInfo2>();
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(out.GetContent());
    try {
        if (!copy->Read(in))
            return nullptr;
    } catch (const XMLStoreException&) {
        return nullptr;
    }
    return copy;
}

} // namespace

trelString trelDataManager::GetBumpRevision(trelStringView document)
{
    const trelString name = Trimmed(document);
    if (name.empty())
        return trelString();
    trelStringArray next;
    trelString defaultRevision;
    if (GetNextRevisions(name, u"", u"", next, defaultRevision).code() != 0) {
        // The scheme's own first labels: the lists are the answer.
        (void)GetNextRevisions(u"", u"", u"", next, defaultRevision);
        return defaultRevision;
    }
    int skip = 0;
    trelObjectManager* om = trel_GetObjectManager();
    if (std::shared_ptr<trelRevManager> scheme = om ? om->GetRevManager() : nullptr) {
        if (scheme->IsTrailingRevOptional()) {
            trelString latest;
            om->dpGetLatestRevision(name, latest);
            bool isWorkingCopy = false, optionalPresent = false;
            (void)scheme->Check(latest, isWorkingCopy, optionalPresent);
            if (!optionalPresent)
                skip = 1;
        }
    }
    trelString result = defaultRevision;
    if (next.size() >= 4 && next[3] == defaultRevision) {
        // The default is the working copy: the deepest position that has a
        // candidate, passing over an optional one the latest does not use.
        result.clear();
        int passed = 0;
        for (size_t i = next.size() - 1; i-- > 0;) {
            if (next[i].empty())
                continue;
            if (passed < skip) {
                ++passed;
                continue;
            }
            result = next[i];
            break;
        }
    }
    return result.empty() ? defaultRevision : result;
}

int trelDataManager::ArrayGetBumpRevision(const trelStringArray& documents, trelStringArray& revisions)
{
    revisions.clear();
    if (documents.empty())
        return TREL_ERR_INVALID_INPUT;
    bool anyEmpty = false;
    for (const trelString& document : documents) {
        revisions.push_back(GetBumpRevision(document));
        anyEmpty = anyEmpty || revisions.back().empty();
    }
    return anyEmpty ? TREL_ERR_NOT_ALL_DONE : 0;
}

int trelDataManager::BumpDocumentRevision(trelStringView document, trelStringView revision, trelStringView note,
                                          trelStringView user, bool updateReferences, trelStringSet& bumped)
{
    const trelString name = Trimmed(document);
    trelServerLockHold held(trelServerLockHold::Kind::Write, TREL_ERR_NOT_FOUND);
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();
    if (name.empty() || !trel_IsSafeName(name) || !om->dpExists(name, u""))
        return TREL_ERR_NOT_FOUND;
    if (!BumpsAllowed(*om))
        return kBumpsOff;
    trelString project, latest;
    om->dpGetProject(name, project);
    om->dpGetLatestRevision(name, latest);
    trelString newRevision = Trimmed(revision);
    if (newRevision.empty())
        newRevision = GetBumpRevision(name);
    if (newRevision.empty())
        return kNoRevision;

    // Who may bump is settled before the staging folder is touched.
    if (!trel_EqualsNoCase(om->dpGetOwner(name), user))
        return TREL_ERR_ACCESS_REFUSED;
    if (om->GetProjectAccessPermissions(project, user) != kReadWrite)
        return TREL_ERR_NO_PROJECT_WRITE;
    std::unique_ptr<trelDocRevInfo2> revisionInfo = CopyLatestRevision(name, latest);
    if (!revisionInfo)
        return TREL_ERR_GENERAL;

    // The copy waits in the staging folder under a name of its own until
    // the check-in takes it: a file uploaded under the document's name stays
    // as it is. The copy goes again whenever the bump does not happen.
    const trelString source = GetRevisionFilePath(project, name, latest);
    const trelString stagingName = BumpTemporaryName();
    const trelString staging = GetTempFolder() + u"\\" + stagingName;
    trelStagingClaim claim(stagingName);
    (void)claim.TryClaim(); // a name of its own: nobody else holds it
    struct CopyRemoval {
        const trelString& path;
        ~CopyRemoval()
        {
            bool exists = false;
            trelWinError e = trelFileSystem::Exists(path, exists);
            if (e == kWinErrorSuccess && exists)
                e = trelFileSystem::DeleteFile(path);
            if (e != kWinErrorSuccess)
                trel_LogMessage(TREL_LOG_ERRORA,
                                u"trelDataManager::BumpDocumentRevision() -- Could not remove %s: %s (%d)", path,
                                trel_GetErrorText(e), static_cast<int>(e));
        }
    } removal{staging};
    const trelWinError copied =
        source.empty() ? kWinErrorFileNotFound : trelFileSystem::CopyFile(source, staging, true);
    if (copied != kWinErrorSuccess) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelDataManager::BumpDocumentRevision() -- Could not copy file: %s to temp directory: %s. "
                        u"Error: %s ",
                        source, staging, trel_GetErrorText(copied));
        return TREL_ERR_FILE_OPERATION;
    }
    {
        // A compound file carries its revision in a property; any other
        // file is checked in as it is.
        trelStorageFile file;
        if (file.Open(staging)) {
            trelString property;
            om->MapPropertyName(name, u"Revision", property);
            if (property.empty())
                property = u"Revision";
            const bool set = file.SetCustomProperty(property, newRevision);
            if (!file.Close() || !set)
                trel_LogMessage(TREL_LOG_ERRORA,
                                u"trelDataManager::BumpDocumentRevision() -- Could not write revision %s into %s "
                                u"(0x%08X).",
                                newRevision, staging, static_cast<uint32_t>(file.GetLastResult()));
        }
    }

    if (updateReferences) {
        // References to documents this request bumped already point at
        // their new revisions.
        auto repoint = [&](trelItemEntry* item, void*) {
            if (!item || bumped.GetValue(item->GetName()) != kBumped)
                return;
            trelString itemLatest;
            om->dpGetLatestRevision(item->GetName(), itemLatest);
            if (revision.empty() || trel_StringsEqual(itemLatest, Trimmed(revision), false))
                item->SetRev(itemLatest);
        };
        revisionInfo->ForEachItem(repoint, kReferences, nullptr);
        revisionInfo->ForEachItem(repoint, kExternalReferences, nullptr);
    }

    trelCheckInInfo checkIn;
    checkIn.SetInfo(name, newRevision, project, user, note, static_cast<int32_t>(::time(nullptr)),
                    om->dpGetCreatedTime(name, latest), revisionInfo.get(), trelCheckInInfo::kRevisionBump,
                    om->GetLibraryDocFlag(name, 0), u"", false);
    checkIn.m_strStagedFile = staging;
    trelError error;
    const int code = trelCheckIn2().Execute(checkIn, error).GetCode();
    if (code == 0)
        bumped.Add(name, kBumped);
    return code;
}

int trelDataManager::ArrayBumpDocumentRevision(const trelStringArray& documents, bool automatic, bool updateReferences,
                                               bool, trelStringView revision, trelStringView note, trelStringView user)
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return TREL_ERR_NOT_FOUND;
    if (!BumpsAllowed(*om))
        return kBumpsOff;
    const trelString given = automatic ? trelString() : trelString(revision);
    trelStringSet bumped(false, 11);
    trelStringArray models, others;
    for (const trelString& document : documents) {
        bumped.Add(document, 0);
        (om->IsNonModelDocument(document) ? others : models).push_back(document);
    }
    // Parts and assemblies from the last listed up, so that an assembly
    // listed before its parts comes after them; then the drawings and the
    // rest. Every document is tried.
    bool failed = false;
    for (auto it = models.rbegin(); it != models.rend(); ++it)
        failed = BumpDocumentRevision(*it, given, note, user, updateReferences, bumped) != 0 || failed;
    for (const trelString& document : others)
        failed = BumpDocumentRevision(document, given, note, user, updateReferences, bumped) != 0 || failed;
    return failed ? TREL_ERR_NOT_ALL_DONE : 0;
}
