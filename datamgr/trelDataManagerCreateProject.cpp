// Project creation: the folders and files of a new project, made in one
// transaction, then the memory tree, the notification and the reloads.
#include "datamgr/trelDataManager.h"

#include "datamgr/trelServerLockHold.h"
#include "datamgr/trelXMLNotification.h"
#include "foundation/trelAction.h"
#include "foundation/trelActionCopyFile.h"
#include "foundation/trelActionCreateDirectory.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelErrorCodes.h"
#include "foundation/trelErrorText.h"
#include "foundation/trelFS.h"
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "foundation/trelLogLevels.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelStrings.h"
#include "foundation/trelTransaction.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelGlobalSettings.h"
#include "records/trelProjectAttributesData.h"
#include "records/trelProjectInfo.h"
#include "server/trelObjectManager.h"
#include "tree/trelMemTreeManager.h"

#include <utility>
#include <vector>

namespace {

// Returned when a project of that name already exists.
constexpr int kProjectExists = 1004;
// Returned when a document already uses the name.
constexpr int kDocumentHasName = 1009;

} // namespace

// Checks the name, the description and the parent before anything is written. All folders and
// tables are then made in one transaction, and only after it succeeds are the memory tree, the
// notification and the reloads touched. It returns 0, a trel error code, 1004 or 1009.
int trelDataManager::CreateProject(trelStringView name, const trelProjectInfo& info, trelStringView administrator)
{
    trelServerLockHold held(trelServerLockHold::Kind::Write, TREL_ERR_FILE_OPERATION);
    if (held.Code() != 0)
        return held.Code();
    trelObjectManager* om = held.ObjectManager();

    trelString project(name);
    // Trimming comes before the safe-name check, so " tools " is checked and made as "tools".
    trel_Trim(project);
    // The name becomes a folder of the vault: one safe path component.
    if (!trel_IsSafeName(project)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager::CreateProject() -- Refused the project name: %s", project);
        return TREL_ERR_FILE_OPERATION;
    }
    if (om->ProjectExists(project))
        return kProjectExists;
    // An empty revision asks whether any document already has this name.
    if (om->dpExists(project, trelStringView()))
        return kDocumentHasName;
    trelStringArray projects;
    om->GetProjects(projects);
    // Descriptions must be unique among projects, compared without case, so "Tools" clashes with
    // "tools".
    for (const trelString& other : projects) {
        if (trel_EqualsNoCase(om->GetProjectDescription(other), info.GetDescription()))
            return TREL_ERR_DESCRIPTION_USED;
    }
    const trelString& parent = info.GetParentProject();
    if (!parent.empty() && !om->ProjectExists(parent))
        return TREL_ERR_NO_SUCH_PARENT;

    const trelString folder = trelFS::GetProjectFolder(project);
    if (folder.empty())
        return TREL_ERR_FILE_OPERATION;
    trelGlobalSettings settings;
    om->GetGlobalSettings(settings);
    // Any nonzero attribute flag marks the project as restricted. That is stored as "1" in the
    // attributes table and decides the latest folder.
    const bool restricted = info.GetAttributeFlag() != 0;

    // Everything the project is made of, in one transaction: a failure at
    // any step undoes the steps before it, so no half-made project stays.
    // The tables outlive the transaction that writes them.
    trelFileData admin;
    trelProjectAttributesData attributes;
    trelTransaction transaction;
    std::vector<trelString> targets; // the path each action makes, by index
    auto add = [&](std::unique_ptr<trelAction> action, trelString target) {
        transaction.AddAction(std::move(action));
        targets.push_back(std::move(target));
    };
    add(std::make_unique<trelActionCreateDirectory>(folder), folder);
    // The latest folder is made only when the global setting is on and the project is restricted.
    if (settings.LatestFolder != 0 && restricted)
        add(std::make_unique<trelActionCreateDirectory>(folder + u"\\latest"), folder + u"\\latest");
    add(std::make_unique<trelActionCreateDirectory>(folder + u"\\tvxrc"), folder + u"\\tvxrc");
    add(std::make_unique<trelActionCreateDirectory>(folder + u"\\obsolete"), folder + u"\\obsolete");
    // Actions before this index make folders and actions from it on write files. Without a latest
    // folder the index is 3: the project folder, tvxrc and obsolete.
    const size_t firstFile = targets.size();
    if (!parent.empty()) {
        for (const char16_t* table : {u"access_write.trel", u"access_read.trel"}) {
            const trelString source = GetProjectTablePath(parent, table);
            bool exists = true;
            // A parent without the table gives none to its sub-project.
            if (trel_ProbePath(source, exists) == 0 && !exists)
                continue;
            const trelString target = GetProjectTablePath(project, table);
            add(std::make_unique<trelActionCopyFile>(source, target, u""), target);
        }
    }
    if (!administrator.empty()) {
        admin.SetFilePath(GetProjectTablePath(project, u"admin.trel"));
        // The administrator becomes the single row of the admin table: name, "U" and "+".
        admin.AddRowFromArray({trelString(administrator), u"U", u"+"});
        add(std::make_unique<trelActionFileData>(&admin, u"", u""), admin.GetFilePath());
    }
    // Four rows in fixed order: description, parent (empty when there is none), the restricted
    // flag, then the attribute text.
    attributes.SetFilePath(GetProjectTablePath(project, u"attributes.trel"));
    attributes.AddRowFromArray({info.GetDescription()});
    attributes.AddRowFromArray({parent});
    attributes.AddRowFromArray({trelString(restricted ? u"1" : u"0")});
    attributes.AddRowFromArray({info.GetAttributeText()});
    attributes.SetIndexColumn(trelProjectAttributesData::kCurrentLayout);
    add(std::make_unique<trelActionFileData>(&attributes, u"", u""), attributes.GetFilePath());

    if (!transaction.Perform(true, true)) {
        trelString text;
        uint32_t error = 0;
        transaction.GetError(text, error);
        const int failed = transaction.GetFailedIndex();
        // A failed index of 0 or below is reported as the project folder not being made.
        if (failed <= 0) {
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelDataManager::CreateProject() -- Unable to Create Directory: %s. %s (%d)", folder,
                            trel_GetErrorText(error), static_cast<int>(error));
            return TREL_ERR_FILE_OPERATION;
        }
        // A file action that failed is logged with its target path. A folder action after the
        // first one gets no line of its own here.
        if (static_cast<size_t>(failed) >= firstFile && static_cast<size_t>(failed) < targets.size())
            trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager::CreateProject() -- Unable to create file: %s",
                            targets[static_cast<size_t>(failed)]);
        bool left = true;
        // After the undo, the probe checks whether the project folder is still on disk. The log
        // shows the probe's error if it had one, else the transaction's.
        const uint32_t probe = trel_ProbePath(folder, left);
        if (left)
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelDataManager::CreateProject() -- Unable to delete project directory: %s. LAST ERROR: "
                            u"%d",
                            folder, static_cast<int>(probe != 0 ? probe : error));
        return TREL_ERR_FILE_OPERATION;
    }

    trel_LogMessage(TREL_LOG_NORMAL, u"Created project: %s", project);
    // The project is made on disk: a memory tree that does not take it (its
    // lock refused) is logged, and the next tree load shows the project.
    if (!trelMemTreeManager::GetInstance()->AddProject(project, parent, info.GetDescription()))
        trel_LogMessage(TREL_LOG_ERRORA, u"trelDataManager::CreateProject() -- the memory tree did not take project %s",
                        project);
    (void)trelXMLNotification().NotifyCreateProject(project, administrator); // best effort
    // The reloads run only once the folders and tables exist, so they read the finished project.
    om->InitProjects();
    om->InitAccessManager();
    return 0;
}
