/*
 * Builds a flat string listing of the revisions of one document or of a whole project, under the
 * server read lock. Execute pushes the name asked for and the current time, then ListDocument adds
 * for each document a header (name, number, description, owner, row count) and four or five cells
 * per revision; ListProject walks the project's tree info and calls it for each document. A
 * revision's change level comes from GetRevisionLevels and GetChangeLevel using the revision
 * scheme, its time comes from the pool, and its state comes from its archive data and from whether
 * the archived file is still there. Times are written by FormatTimeSpan, and SetClock can replace
 * the source of the current time for every instance.
 */
#include "lifecycle/trelGetRevData.h"

#include "datamgr/trelDataManager.h"
#include "foundation/ReadWriteLock.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelFileNames.h"
#include "foundation/trelFileStatus.h"
#include "foundation/trelLog.h"
#include "lifecycle/trelArchiveFolders.h"
#include "lifecycle/trelRevDifference.h"
#include "lifecycle/trelRevManager.h"
#include "platform/trelFormat.h"
#include "records/trelGlobalSettings.h"
#include "records/trelRevisionsData.h"
#include "records/trelTreeInfoData.h"
#include "server/trelObjectManager.h"

#include <atomic>
#include <ctime>
#include <memory>

namespace {

// Shared by every instance; null means std::time is used.
std::atomic<trelGetRevData::Clock> g_clock{nullptr};

} // namespace

trelGetRevData::trelGetRevData() : m_pOm(trel_GetObjectManager()) {}

trelGetRevData::~trelGetRevData() = default;

void trelGetRevData::SetClock(Clock clock)
{
    g_clock.store(clock);
}

trelString trelGetRevData::FormatTimeSpan(int64_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    // Splits seconds into days, hours, minutes and seconds; 90061 gives "1:01:01:01", and a
    // negative value is clamped to "0:00:00:00".
    return trel_Format(u"%lld:%02d:%02d:%02d", static_cast<long long>(seconds / 86400),
                       static_cast<int>(seconds % 86400 / 3600), static_cast<int>(seconds % 3600 / 60),
                       static_cast<int>(seconds % 60));
}

trelString trelGetRevData::GetNowText()
{
    const Clock clock = g_clock.load();
    return FormatTimeSpan(clock ? clock() : static_cast<int64_t>(std::time(nullptr)));
}

trelString trelGetRevData::GetRevisionTimeText(trelStringView, trelStringView document, trelStringView revision)
{
    // The project argument is unused; without an object manager, -1 is clamped to a zero span.
    return FormatTimeSpan(m_pOm ? m_pOm->dpGetModifiedTime(document, revision) : -1);
}

trelError trelGetRevData::Execute(trelStringView project, trelStringView doc, trelStringArray& listing,
                                  trelStringArray&)
{
    try {
        if (!m_pOm)
            throw trelError(TREL_ERR_GENERAL, u"Internal Object Manager is NULL.");
        ReadWriteLockInstance serverLock(m_pOm->GetServerLock());
        // A read lock, so listings can run alongside each other but not alongside a writer.
        if (!serverLock.AcquireRead())
            throw trelError(TREL_ERR_LOCKED);
        trelGlobalSettings settings;
        m_pOm->GetGlobalSettings(settings);
        // An unusable archive directory lists every archived revision as
        // not in place.
        trelString archiveDirectory;
        (void)trel_GetArchiveDirectory(settings, archiveDirectory);
        if (!doc.empty()) {
            // These two cells stay in the listing even when the document is refused just below.
            listing.emplace_back(doc);
            listing.push_back(GetNowText());
            trelString documentProject;
            m_pOm->dpGetProject(doc, documentProject);
            if (documentProject.empty())
                throw trelError(TREL_ERR_PROJECT_NOT_IN_POOL);
            return ListDocument(archiveDirectory, documentProject, doc, listing);
        }
        if (!project.empty()) {
            listing.emplace_back(project);
            listing.push_back(GetNowText());
            return ListProject(archiveDirectory, project, listing);
        }
        // With neither a document nor a project, the call succeeds and adds nothing.
        return trelError(TREL_ERR_SUCCESS);
    } catch (const trelError& e) {
        trel_GetServerLog().WriteError(&e, TREL_LOG_ERRORX);
        return e;
    }
}

trelError trelGetRevData::ListProject(trelStringView archiveDirectory, trelStringView project, trelStringArray& listing)
{
    if (!m_pOm->ProjectExists(project))
        throw trelError(TREL_ERR_PROJECT_NOT_IN_POOL);
    trelDataManager dm;
    std::unique_ptr<trelTreeInfoData> treeInfo(dm.GetTreeInfoData(project));
    if (!treeInfo)
        return trelError(TREL_ERR_FILE_OPERATION);
    // Stops at the first row with an empty name. A document that fails ends the listing with its
    // error, keeping the earlier documents' cells; one missing from the pool throws on to Execute.
    for (int row = 0; row < treeInfo->GetRowCount(); ++row) {
        const trelString document = treeInfo->GetCellString(row, 0);
        if (document.empty())
            break;
        if (trelError listed = ListDocument(archiveDirectory, project, document, listing); !listed.IsOK())
            return listed;
    }
    return trelError(TREL_ERR_SUCCESS);
}

trelError trelGetRevData::ListDocument(trelStringView archiveDirectory, trelStringView project, trelStringView document,
                                       trelStringArray& listing)
{
    if (!m_pOm->dpExists(document, u""))
        throw trelError(TREL_ERR_NOT_FOUND, trel_Format(u"Document: [%s] not found.", document));
    trelDataManager dm;
    // The tree-info table is only checked to exist; it is dropped at once.
    if (std::unique_ptr<trelTreeInfoData> treeInfo(dm.GetTreeInfoData(project)); !treeInfo)
        return trelError(TREL_ERR_FILE_OPERATION);
    trelString poolProject, latest, number, description, owner;
    m_pOm->dpGetBasic(document, poolProject, latest, number, description, owner);
    std::unique_ptr<trelRevisionsData> revisions(dm.GetRevisionsData(document, u""));
    // A document without a revision table succeeds and adds nothing.
    if (!revisions)
        return trelError(TREL_ERR_SUCCESS);

    trelStringArray levels;
    int active = 0, archived = 0;
    (void)GetRevisionLevels(*revisions, levels, active, archived);
    const int rows = revisions->GetRowCount();
    // The header is written only when there are rows, so a document with an empty table adds
    // nothing either.
    if (rows > 0) {
        listing.emplace_back(document);
        listing.push_back(number);
        listing.push_back(description);
        listing.push_back(owner);
        listing.push_back(trel_Format(u"%i", rows));
    }
    const trelString extension = trel_GetExtension(document);
    for (int row = 0; row < rows; ++row) {
        const trelString label = revisions->GetCellString(row, 0);
        const trelString data = revisions->GetCellString(row, 1);
        listing.push_back(label);
        // GetRevisionLevels pushes one level per row into a fresh array, so indexing by row stays
        // in range.
        listing.push_back(levels[static_cast<size_t>(row)]);
        listing.push_back(GetRevisionTimeText(project, document, label));
        if (data.empty()) {
            listing.emplace_back(u"ACTIVE");
            continue;
        }
        trelString datedName;
        // RESTORABLE needs a known archive directory, archive data that trel_SplitArchiveData
        // accepts for this label, and the file present in the archive; otherwise the revision is
        // ARCHIVED.
        const bool inPlace = !archiveDirectory.empty() && trel_SplitArchiveData(data, label, datedName) &&
                             trelFileStatus::FileExists(trel_ArchiveRevisionFolder(archiveDirectory, datedName, label) +
                                                        u"\\_" + extension);
        listing.emplace_back(inPlace ? u"RESTORABLE" : u"ARCHIVED");
        listing.push_back(data);
    }
    return trelError(TREL_ERR_SUCCESS);
}

bool trelGetRevData::GetRevisionLevels(const trelRevisionsData& revisions, trelStringArray& levels, int& active,
                                       int& archived)
{
    // The counters are reset first, so the caller's values do not carry over.
    active = archived = 0;
    const std::shared_ptr<trelRevManager> scheme = m_pOm ? m_pOm->GetRevManager() : nullptr;
    trelString previous;
    for (int row = 0; row < revisions.GetRowCount(); ++row) {
        const trelString label = revisions.GetCellString(row, 0);
        int level = 0;
        if (row == 0)
            level = scheme ? scheme->GetPositionIndex(label) + 1 : 0;
        else
            level = GetChangeLevel(previous, label);
        if (level < 0)
            level = 0;
        levels.push_back(trel_Format(u"%i", level));
        if (revisions.GetCellString(row, 1).empty())
            ++active;
        else
            ++archived;
        previous = label;
    }
    return true;
}

int trelGetRevData::GetChangeLevel(trelStringView previous, trelStringView label)
{
    const std::shared_ptr<trelRevManager> scheme = m_pOm ? m_pOm->GetRevManager() : nullptr;
    trelRevDifference difference;
    // Without a scheme, or when the labels cannot be compared, the answer is 3, the same as a
    // change in neither part.
    if (!scheme || !scheme->CompareRevisions(previous, label, difference))
        return 3;
    int index = 2;
    if (difference.m_bPrimaryChanged)
        index = 0;
    else if (difference.m_bSecondaryChanged)
        index = 1;
    // A primary change gives 1, a secondary change 2, and neither 3.
    return index + 1;
}
