#pragma once
// The facade over the vault's data files. Built on the stack wherever data
// files are needed; it holds no state that callers rely on. Every table that
// a getter returns is a new object that the caller owns and deletes (hold it
// in a trelFileDataPtr or a unique_ptr). A file that does not exist yet gives
// an empty table bound to its path, so that the caller can fill it and write
// it; a getter returns null when the path cannot be formed (an unsafe name,
// no vault root, no project) or the file cannot be read.
//
// Paths: server tables "%stvxrc\%s" (vault root, file); project tables
// "%sprojects\%s\tvxrc\%s" (vault root, project, file); document tables in
// the document folder, revision tables in the revision folder below it.
//
// Getters for further tables are added here, one per vault file, each
// locating its file through the vault path functions and loading it with
// LoadTable.
#include "foundation/trelResult.h"
#include "platform/trelString.h"
#include "platform/trelZqDocumentMgr.h"
#include "platform/trelZqPtr.h"

#include <cstdint>
#include <memory>
#include <vector>

struct trelDataCacheStamp;
class trelConfigData;
class trelDocumentInfo;
class trelDocumentInfo2;
class trelDocumentSummary;
class trelItemInfoResponse;
class trelQVDRequestInfo;
class trelQVDResponseInfo;
class trelQVDResponseInfo2;
class trelTierReferences;
class trelDocRevInfo2;
class trelPropertyData;
class trelPropertyInfo;
class trelRequestDocumentInfo;
class trelRequestDocumentRevInfo;
class trelRequestReport;
class trelResponseReportInfo;
class trelStringSet;
class trelTreeItem;
class trelError;
class trelMfcArchive;
class trelConfigEntry;
class trelConfigInfo;
class trelFileData;
class trelGlobalSettings;
class trelGroupListData;
class trelHistoryData;
class trelItemData;
class trelNonManagedReferenceAttributesData;
class trelOwnerData;
class trelProjectAttributesData;
class trelProjectInfo;
class trelProjects;
class trelStringSet;
class trelRefDrawingData;
class trelReferenceData;
class trelPropertyData2;
class trelRevisionsData;
class trelTreeCustomPropertyData;
class trelTreeData;
class trelTreeInfoData;
class trelWhereUsedData;

class trelDataManager {
public:
    trelDataManager();
    virtual ~trelDataManager();

    trelDataManager(const trelDataManager&) = delete;
    trelDataManager& operator=(const trelDataManager&) = delete;

    // Document pool shortcuts: the document's project and latest revision,
    // empty when the pool does not hold the document.
    static void GetDocumentProject(trelStringView document, trelString& project);
    static void GetLatestRevision(trelStringView document, trelString& revision);

    // Paths of documents and revisions. An empty project is the document's
    // project in the pool, an empty revision its latest revision. Every part
    // that comes from outside is checked (trel_IsSafeName; a revision label
    // may hold '/' between safe names, trel_IsSafeRevisionLabel): an unsafe
    // part, one still empty after the pool's defaults, or a document whose
    // folder name a project reserves gives the empty path.
    // "%sprojects\%s\%s\": the document's folder, with its trailing '\'.
    static trelString GetDocumentFolder(trelStringView document, trelStringView project);
    // "%sprojects\%s\%s\%s", no trailing '\'.
    static trelString GetRevisionFolder(trelStringView document, trelStringView revision, trelStringView project);
    // The stored copy of a revision: "_" and the document's extension in the
    // revision folder ("_" alone for a name without extension).
    static trelString GetRevisionFilePath(trelStringView project, trelStringView document, trelStringView revision);
    // The stored preview: "__TREL_PREVIEW_BITMAP" in the revision folder.
    static trelString GetPreviewBitmapPath(trelStringView project, trelStringView document, trelStringView revision);
    // The latest copy: "%sprojects\%s\latest\%s" with the document's name.
    trelString GetLatestFilePath(trelStringView project, trelStringView document);
    // The staging folder "%s_temp".
    static trelString GetTempFolder();
    // A document's staged upload in it: "%s_temp\%s" with the name as given.
    static trelString GetStagedFilePath(trelStringView document);

    // Paths of table files; empty when a part is not a safe name or no vault
    // root is set.
    static trelString GetServerTablePath(trelStringView fileName);
    static trelString GetProjectTablePath(trelStringView project, trelStringView fileName);

    // Server tables.
    trelGroupListData* GetGroupsData();
    // The member table "groups\<group>.trel" of a group.
    trelFileData* GetGroupData(trelStringView groupName);
    trelFileData* GetStatusDefsData();
    trelFileData* GetAdminData();
    trelFileData* GetCustPropDefsData();
    trelFileData* GetConfigPropDefsData();

    // Project tables.
    // "treeinfo.trel", bound to its project and brought to the current
    // layout.
    trelTreeInfoData* GetTreeInfoData(trelStringView project);
    trelTreeData* GetTreeData(trelStringView project);
    // "attributes.trel", validated to the current layout.
    trelProjectAttributesData* GetProjectAttributesData(trelStringView project);
    // "custom_properties.trel".
    trelTreeCustomPropertyData* GetCustomPropertiesData(trelStringView project);
    trelFileData* GetAccessReadData(trelStringView project);
    trelFileData* GetAccessWriteData(trelStringView project);

    // Document and revision tables. An empty project is the document's
    // project in the document pool, an empty revision its latest revision.
    // "history.trel" of the document.
    trelHistoryData* GetHistoryData(trelStringView document, trelStringView project);
    // "revisions.trel" of the document, brought to four columns.
    trelRevisionsData* GetRevisionsData(trelStringView document, trelStringView project);
    // "owner.trel" of the document; null (and a log line) when the project
    // cannot be resolved.
    trelOwnerData* GetOwnerData(trelStringView document, trelStringView project);
    // "referenceonlyattributes.trel" of the document; null (and a log line)
    // when the project cannot be resolved.
    trelNonManagedReferenceAttributesData* GetNonRevManagedRefAttributesData(trelStringView document,
                                                                             trelStringView project);
    // Copy the table into the caller's table (which takes the source's path);
    // false when there is none.
    [[nodiscard]] bool CopyHistoryData(trelStringView document, trelStringView project, trelFileData& target);
    [[nodiscard]] bool CopyRevisionsData(trelStringView document, trelStringView project, trelFileData& target);
    // "properties.trel" of the revision, repaired.
    trelPropertyData2* GetPropertiesData(trelStringView document, trelStringView revision, trelStringView project);
    // The same into the caller's table; false when there is none. Needs no
    // data manager: the status queries read it on every access check.
    [[nodiscard]] static bool ReadPropertiesData(trelPropertyData2& table, trelStringView document,
                                                 trelStringView revision, trelStringView project);
    // One document-level property of that table, as GetProperty answers it
    // on the table ReadPropertiesData gives; false when there is none. A
    // table the data cache holds, and that needs no repair, is read where it
    // lies; stamp, when given, is then set to the entry's change stamp
    // (trelDataCacheStamp.h), and to none when the value was read otherwise.
    [[nodiscard]] static bool ReadDocumentProperty(trelStringView document, trelStringView revision,
                                                   trelStringView project, trelStringView name, trelString& value,
                                                   trelDataCacheStamp* stamp = nullptr);

    // The revision's configuration table, "zqconfig.trel" in the revision's
    // folder (rows of name, alternate name, description). Null when the
    // document's folder does not exist (an unknown document). Null also when
    // the folder or the table cannot be read: readFault (when given) is then
    // set, so that a caller that writes the table back can refuse to.
    trelConfigData* GetConfigData(trelStringView document, trelStringView revision,
                                  trelStringView project = trelStringView(), bool* readFault = nullptr);
    // Copies the revision's configuration table into the target (which takes
    // its path); false when there is none.
    [[nodiscard]] bool CopyConfigData(trelStringView document, trelStringView revision, trelFileData& target,
                                      trelStringView project = trelStringView());
    // The first configuration of the revision; empty when it has none. For
    // a document without a configuration table (not in the vault yet), the
    // configuration the created-time records hold for it.
    trelString GetActiveConfiguration(trelStringView document, trelStringView revision,
                                      trelStringView project = trelStringView());

    // A private copy of the revision's item table of the kind (1 references,
    // 2 where-used, 3 external references, 4 external where-used), brought to
    // the current format in memory; with swap, kind 1 reads the where-used
    // table and kind 2 the references table. A table not written yet is
    // empty. Null when the document's folder does not exist or the path
    // cannot be formed; null with readFault set (when given) when the folder
    // or the table is there but cannot be read. folderSeen: the caller has
    // just seen the document's folder there (as trelFS::GetDocFolder spells
    // it), and it is not looked up again.
    trelItemData* GetItemData(trelStringView document, trelStringView revision, int32_t kind, trelStringView project,
                              bool swap, bool* readFault = nullptr, bool folderSeen = false);
    // A new, empty item table of the kind bound to the revision's file; null
    // when the path cannot be formed.
    trelItemData* CreateItemData(trelStringView document, trelStringView revision, trelStringView project,
                                 int32_t kind);
    // Views of the item tables for older clients and the reference walks;
    // each new, bound to the path of the table it was made from. An empty
    // revision is the latest, an empty project the pool's. References (kind
    // 1; without includeAll, items outside the vault are left out), external
    // references (kind 3, all), where-used (kind 2). Null when no table could
    // be read; GetReferencesData logs when no project can be found.
    trelReferenceData* GetReferencesData(trelStringView document, trelStringView revision, trelStringView project,
                                         bool includeAll);
    trelReferenceData* GetExtReferencesData(trelStringView document, trelStringView revision, trelStringView project);
    trelWhereUsedData* GetWhereUsedData(trelStringView document, trelStringView revision, trelStringView project);
    // The drawings that show the document: from its where-used table, else
    // from the memory tree's drawing children of its item.
    trelRefDrawingData* GetRefDrawingData(trelStringView document, trelStringView revision, trelStringView project);
    // The references view (all items) copied into the target, which takes
    // its path; false when no view was made.
    [[nodiscard]] bool CopyReferencesData(trelStringView document, trelStringView revision, trelStringView project,
                                          trelFileData& target);
    // The item table of kind 2, 4, 1 or 3 (not written back); with dedupe,
    // of a name given several times (exact case) only the last row stays.
    trelItemData* GetUniqueWhereUsedData(trelStringView document, trelStringView revision, bool dedupe);
    trelItemData* GetUniqueExtWhereUsedData(trelStringView document, trelStringView revision, bool dedupe);
    trelItemData* GetUniqueReferencesData(trelStringView document, trelStringView revision, bool dedupe);
    trelItemData* GetUniqueExtReferencesData(trelStringView document, trelStringView revision, bool dedupe);
    // The where-used table; with dedupe only drawings, each once (the last
    // row). When no row is left: a new table of the memory tree's drawing
    // children of the document's item.
    trelItemData* GetDrawingWhereUsedData(trelStringView document, trelStringView revision, bool dedupe);
    // The first row whose name is the given one without regard to case; -1
    // for none or a null table.
    static int FindItemRow(trelStringView name, const trelFileData* table);
    // Reference-walk row details: cell 6 the tier, 7 the pool's owner of the
    // document in cell 0, 8 the link class, 9 the description of the project
    // in cell 5, 10 the library flag. A shorter row is grown to 11 cells.
    static bool FillRowDetailsWithLibrary(trelStringArray& row, int tier, int linkClass, int libraryFlag);
    // Sorts the entry's list (with attachments: the attachments for kind 1,
    // else the attachment where-used list; otherwise the kind's list) by type
    // and name, and each item's configurations by name. A null entry or a
    // missing list does nothing.
    static void SortConfigItemLists(trelConfigEntry* entry, int32_t kind, bool attachments);

    // Fills the item lists of the kind of the list's configuration entries
    // (adding entries that are missing) from the revision's item table; one
    // configuration entry per distinct parent configuration, one item per
    // name, one item configuration per distinct configuration (quantities of
    // repeated rows add up). Mode 2 takes every row into the lists of the
    // kind; mode 1 leaves attachment rows of a where-used kind out (unless
    // the item is listed already); mode 0 reads the other table of the pair
    // and takes its attachment rows into the attachments (kind 1) or the
    // attachment where-used list (kind 2). The lists filled are marked
    // unchanged. A table that cannot be read fills nothing and sets
    // readFault (when given).
    void LoadConfigInfo(trelConfigInfo* configInfo, trelStringView document, trelStringView revision, int32_t kind,
                        int32_t mode, trelStringView project = trelStringView(), bool* readFault = nullptr);

    // The standard-library classification of a revision's file (an empty
    // project: the document pool's): 2 when the CAD document-manager library
    // marks it a library document, 1 when it gives it a library kind, else
    // 0. Without that library: 0.
    int IsGearcratePart(trelStringView document, trelStringView revision, trelStringView project);

    // Global settings: rewrites the server table "globals.trel" from the
    // record (one row per file key, numbers in decimal, lists joined with
    // ';'), then has the object manager load it again and marks the vault
    // changed. The code: 0; 50 "globals.trel" not obtained or not written;
    // 13 a list value that cannot be stored; or CreateLatestFolders' code
    // (5: not enough room), in which case neither the file nor the settings
    // change. Nothing is written on a code other than 0. The short-extension
    // reloads run whatever the code.
    trelResult SetGlobalSettings(const trelGlobalSettings& settings);
    // Appends the row (key, value) to a two-column table; false (logged) for
    // no table.
    [[nodiscard]] static bool Aux_AddGlobalSetting(trelFileData* table, trelStringView key, trelStringView value);

    // Projects. Names that come from outside go through trel_IsSafeName;
    // the server lock is taken for writing by the changes and for reading
    // by the queries (10 when it is not granted).
    //
    // Creates the project (name trimmed; an unsafe name 50): its folder
    // with "latest" (restricted project while latest folders are on),
    // "tvxrc" and "obsolete", copies of the parent's access tables, the
    // administrator's "admin.trel" row when one is given, and
    // "attributes.trel" (description, parent, restricted flag, folder). All
    // of it is made in one transaction: a failure leaves nothing (50). Then
    // the memory tree, the notification and the project and access reloads.
    // 1004 the project exists, 1009 a document has the name, 1003 another
    // project has the description, 1010 no such parent.
    [[nodiscard]] int CreateProject(trelStringView name, const trelProjectInfo& info, trelStringView administrator);
    // Description, parent, restricted flag and folder from "attributes.trel";
    // with a user, the user's access code. 50 when the table cannot be had.
    trelResult GetProjectInfo(trelStringView project, trelStringView user, trelProjectInfo& info);
    // Rewrites "attributes.trel" from the record, then the memory tree,
    // notifications when something changed, the project reload. 1003 when
    // another project holds the description, 1010 when the parent is the
    // project or one of its sub-projects, 50 when the table cannot be read
    // or written; nothing is written then.
    trelResult SetProjectInfo(trelStringView project, const trelProjectInfo& info, trelStringView user);
    // The chain of project nodes the user is shown, from "projects.trel"
    // without the excluded projects and their sub-projects. 1 no table, 304
    // no project left.
    trelResult GetProjects(trelStringView user, std::unique_ptr<trelProjects>& first, bool accessibleOnly,
                           bool includeUnrestricted, trelStringSet* exclusions);
    // The direct sub-projects of the project (names, descriptions, the
    // user's access codes); 21 for a project not in the list, 1 no table.
    trelResult GetSubProjects(trelStringView project, trelStringView user, trelStringSet* exclusions,
                              trelStringArray& names, trelStringArray& descriptions, std::vector<int32_t>& access);
    // Listed in the project's or the vault's "admin.trel", or an
    // administrator of the vault.
    bool IsProjectAdmin(trelStringView project, trelStringView user);
    // Empties the projects folder (moved aside within the vault first, so
    // that a failure leaves the vault as it was), clears the reference
    // queues and the back-end's queued work, and loads the vault again. 50
    // when the folder cannot be moved aside or made again.
    [[nodiscard]] int DeleteAllProjects();
    // The document's file in an unrestricted project's folder, below the
    // sub-path its reference-only attributes record; empty when there is
    // none, when a name or a sub-path component is unsafe, or when no such
    // file exists.
    trelString GetNonRevManagedDocPath(trelStringView document, trelStringView project);

    // The projects' "latest" folders. CreateLatestFolders reads the free
    // space of the vault's volume, sums each project's latest revision files
    // (their sizes plus 64 KiB each), and when they fit makes every project's
    // folder and copies the files in (failures logged, the walk goes on):
    // 0. Not enough room: code 5, nothing made. Without an object manager:
    // not done, code 0.
    trelResult CreateLatestFolders();
    // Deletes every project's latest folder; false when one could not be
    // deleted (logged; the others are still deleted).
    [[nodiscard]] bool DeleteLatestFolders();

    // Client queries answered from the document pool, the memory tree and
    // the server's own files. Those that read the pool take the server lock
    // for reading (10 when it is not granted).
    // The size (low 32 bits) of the revision's stored file (an empty
    // revision: the latest); code 1 and size 0 for a missing file, -1 for a
    // document outside revision management.
    [[nodiscard]] int GetRevisionFileSize(trelStringView document, trelStringView revision, int& code);
    // times[i] of (documents[i], revisions[i]): mode 0 modified, 1 created,
    // 2 checked in; a missing revision is empty. Another mode: 13.
    [[nodiscard]] int GetRevisionTimes(const trelStringArray& documents, const trelStringArray& revisions,
                                       std::vector<int32_t>& times, int mode);
    [[nodiscard]] int GetDocumentProjects(const trelStringArray& documents, trelStringArray& projects,
                                          trelStringArray& descriptions);
    [[nodiscard]] int GetDocumentOwners(const trelStringArray& documents, trelStringArray& owners);
    // The project's documents and latest revisions (an empty project: every
    // document); 21 for an unknown project, 1 when the pool fails.
    trelResult GetProjectDocuments(trelStringView project, trelStringArray& documents, trelStringArray& revisions);
    trelResult GetProjectDocumentsForUser(trelStringView project, trelStringView user, trelStringArray& documents,
                                          trelStringArray& revisions, std::vector<uint16_t>& access);
    trelResult GetProjectDocumentCount(trelStringView project, int& count);
    // Whether any parent of the document's memory-tree item is a project:
    // 13 null flag, 22 no such document (or a project), 10 the tree's read
    // hold not granted.
    [[nodiscard]] trelError IsTopLevel(trelStringView document, bool* flag);
    int GetUserNames(trelStringArray& names);
    // The members of a group: type "U" users, "G" groups (any case); other
    // rows logged and skipped. 61 for an empty or unsafe name or a group
    // table that cannot be read.
    [[nodiscard]] trelError GetGroupUsers(trelStringView group, trelStringArray& users, trelStringArray& groups);
    // A log by name, any case: "err", "app" and "server" the server log,
    // "email" the performance-email log (the usage report). 1 for any other
    // name; 50 when it cannot be written into the archive.
    [[nodiscard]] static int GetLog(trelStringView name, trelMfcArchive* archive);
    [[nodiscard]] static int ClearLog(trelStringView name);
    // The names of the custom properties in a revision's stored file (its
    // user-defined property set; an empty project and revision: the
    // document pool's). No names, with code 10 when the server lock is not
    // granted, or 50 when the file's storage cannot be opened.
    trelResult GetCustomPropertyNames(trelStringView project, trelStringView document, trelStringView revision,
                                      trelStringArray& names);
    // The check-in date that the CAD document-manager library reads from a
    // file (a CAD document's property, another compound file's custom
    // "TrelwiseDCI"); 0 when it reads none or one outside 32-bit seconds, -1
    // without that library.
    int GetCheckedInDate(trelStringView path);
    // The client tree of the memory tree's top level for the user (request
    // 51), excluded projects left out, each document with the named
    // properties; clears the vault-changed flag. 0 when a tree was built (the
    // caller deletes it with trelTreeItem::DeleteTree), 304 when none, 10
    // when the server lock is not granted.
    [[nodiscard]] int GetTree(trelStringView user, trelTreeItem*& tree, trelStringSet* excludedProjects,
                              const trelStringArray& propertyNames);
    // The report of request 63, built under the server lock held for
    // reading (10 when not granted); a code the builder throws is the
    // answer's error with an empty text. A new answer in every case; the
    // caller deletes it.
    trelResponseReportInfo* GetReportInfo(trelRequestReport& request, trelStringView user);
    // Prepares an empty document record that loads itself from the table
    // files when looked at: Doc and Project from the document pool; with
    // itemLists its revisions fill all their configurations' item lists in
    // one pass. False when the document is not in the pool or no record.
    [[nodiscard]] static bool InitDocumentInfo2(trelStringView document, trelDocumentInfo2* record, bool itemLists);

    // Ownership and history notes (trelDataManagerOwnership.cpp). Both take
    // the server lock for writing (10 when it is not granted; the lock is
    // re-entrant for the thread that holds it for writing).
    //
    // Makes owner (empty: nobody) the owner of the document on behalf of
    // requester (empty: the owner). 0 also for a document without access
    // control, which is left alone. Refusals, each before anything is
    // written: 22 not in the pool or no tree-info row; 17 no user manager,
    // 23 the owner is no user; 50 the project's "treeinfo.trel" or the
    // document's "owner.trel" cannot be read; unless forced, 103 owned by
    // the requester, or by another while the requester is no project
    // administrator, and 102 the requester cannot write the project. The
    // two tables are written in one journaled transaction: when it fails
    // (53, the failing action's text) both are as before and nothing else
    // changed. After the commit: memory tree, vault changed, pool,
    // notification, index. No history row is written.
    [[nodiscard]] trelError SetOwnership(trelStringView document, trelStringView owner, trelStringView requester,
                                         bool force);
    // Appends (time, user, action or "Add Note", note) to the history of a
    // document of the pool, in the project the pool holds it in (a project
    // named by the caller is not used for the path). Ok without writing
    // for a document outside revision management. 22 an empty name or a
    // document outside the pool; 50 the table could not be written (the
    // history is as before); a table that cannot be read answers not ok
    // with code 0.
    static trelResult AddNote(trelStringView document, trelStringView project, trelStringView action,
                              trelStringView note, trelStringView user);
    // A note that a client adds (request 18): AddNote for a user who may
    // write the document's project (read-write or unrestricted), checked
    // under the same server lock as the write. 22 an empty name or a
    // document outside the pool; 302 the user may only read the project,
    // 102 the user has no access to it; nothing is written on a refusal.
    // A history row reads as the server's own, so nobody else adds one.
    static trelResult AddClientNote(trelStringView document, trelStringView action, trelStringView note,
                                    trelStringView user);
    // The list forms: take every listed document that is free, or release
    // every one the user owns. Documents outside revision management or the
    // pool, and names listed twice, are skipped silently (for a release also
    // documents nobody owns). Code 6 when any listed document was refused:
    // for a take already owned (by anyone, the user included) or a project
    // the user cannot write, for a release owned by another; for both no
    // tree-info row, or a table of it that cannot be read. Each document's
    // tree-info row, owner table and history ("Own" or "Disown") change
    // together, and every table of the call is written in one journaled
    // commit (one tree-info table per project): when it fails the code is
    // 6 and nothing changed. After the commit: vault changed, memory tree,
    // pool, the notifications when ALLOW_NOTIFICATIONS is on, the index.
    // Not ok only when the server lock is not granted (10); an empty list is
    // ok at once. The code 6 goes with an ok result.
    trelResult ArraySetOwnership(const trelStringArray& documents, trelStringView user);
    trelResult ArrayReleaseOwnership(const trelStringArray& documents, trelStringView user);

    // Next revisions and revision validation (trelDataManagerNextRevisions.cpp),
    // under the server lock held for reading (10 when it is not granted).
    // Both outputs are emptied first; when the scheme computes candidates,
    // next holds four labels (positions 0 to 2 and the working copy).
    // Document and revision are trimmed of white space. A proposed revision
    // is checked in this order: the scheme (200), the status rules (their
    // code), a working copy of the latest revision (accepted, no
    // candidates), the revisions table (none: accepted), a revision the
    // document has (201) and one not later than the latest (207), as the
    // setting CHECKIN_REV_PROPERTIES asks (0 both, 1 both but the latest
    // revision itself in the same letter case, else neither); then the
    // candidates (200 when the scheme has none). 1 without a scheme. With
    // neither a revision nor a latest revision: ok, with the scheme's
    // default lists and whatever code the scheme gives beside them.
    trelResult GetNextRevisions(trelStringView document, trelStringView revision, trelStringView user,
                                trelStringArray& next, trelString& defaultRevision);
    // The same for the status the new revision is to get (empty: the
    // document's own). A document not in the vault yet is accepted at once
    // with the status's default revision, else after the status rules, and
    // gets no candidates.
    trelResult GetNextRevisionsUsingStatus(trelStringView document, trelStringView revision, trelStringView status,
                                           trelStringView user, trelStringArray& next, trelString& defaultRevision);

    // Releases the user's ownership of the document (trelDataManagerOwnership.cpp).
    // Not ok with code 0 for a document without access control. Refusals, each before anything is written: 22 not in
    // the pool or no tree-info row; 1 the project's "treeinfo.trel" or the
    // document's "owner.trel" cannot be read; 104 the user is not the owner
    // (there is no administrator override). Both tables are written in one
    // journaled transaction; when it fails the code is 1 and nothing
    // changed. After the commit: vault changed, memory tree, pool,
    // notification, index. No history row is written.
    trelResult ReleaseOwnership(trelStringView document, trelStringView user);

    // Moves the document with its revisions into the target project
    // (trelDataManagerMove.cpp): every change on disk in one journaled
    // transaction (a failure leaves the vault as it was); the pool, the
    // memory tree and the index follow only a committed move.
    trelResult MoveDocument(trelStringView document, trelStringView target, trelStringView user, bool force,
                            bool addNote);

    // Document properties (trelDataManagerProperties.cpp).
    //
    // The revision's document-level properties as a new two-column list
    // (caller deletes), bound to the revision's "properties.trel" and keyed
    // on column 0: the table's first five document-level rows as they stand
    // (empty rows where it has fewer), then every defined custom property
    // with its value (empty when unset), then the other names sorted by
    // their lower-cased code units. Empty when the table has no
    // document-level row; null when it cannot be read. An empty revision is
    // the latest, an empty project the pool's.
    trelPropertyData* GetDocProperties(trelStringView document, trelStringView revision, trelStringView project);
    // Request 19: with an empty document the server table
    // "properties_def.trel", else GetDocProperties. Null with code 10 (lock
    // not granted) or 50 (nothing to read).
    trelFileData* GetPropertiesDefData(trelStringView document, trelStringView revision, trelStringView project,
                                       int& code);
    // Request 35: the summary of a revision (empty: the latest) for a user
    // who may read the document (or an administrator on a client of type 5
    // or 6). 10 lock, 22 not in the pool or the stored file missing and not
    // archived, 101 no access, 50 no table.
    [[nodiscard]] int GetDocProperties2(trelStringView document, trelStringView revision, trelStringView user,
                                        int clientType, trelDocumentSummary& summary);
    // Request 55: sets (names[i], values[i]) on the revision (empty: the
    // latest) for its owner, as the setting SET_DOCUMENT_PROPERTIES allows
    // (0 never, 1 the latest revision only). Without a configuration the
    // document-level rows change (an empty value clears Description and
    // Number and removes any other name; empty names and Revision, Project,
    // Author and Status are refused: 6) together with the stored file's
    // custom properties, the revisions table's times, the project's
    // custom-property table, the history note (when a note is given) and,
    // for Description or Number of the latest revision, the tree-info row:
    // all in one journaled transaction, or nothing (50). With a
    // configuration its rows change and the configuration's properties are
    // written into the CAD file; a failure there undoes the table and the
    // note (50). Notifications, the pool, the memory tree, the property
    // cache and the index follow a committed change only. 10 lock, 22 not
    // in the pool, 200 no such revision, 13 lists of different length, 102
    // not the owner or refused by the setting.
    [[nodiscard]] int SetDocProperties(trelStringView document, trelStringView revision, trelStringView configuration,
                                       trelStringView user, trelStringView note, const trelStringArray& names,
                                       const trelStringArray& values);
    // Request 42: values[i][j] is the document-level value of names[j] on
    // (documents[i], revisions[i]) (a missing revision: the latest); empty
    // for a document outside the pool. 10 lock; 1 no document, no name, or
    // more than kMaxPropertyValues values asked for.
    [[nodiscard]] int GetPropertyValues(const trelStringArray& documents, const trelStringArray& revisions,
                                        const trelStringArray& names, std::vector<trelStringArray>& values);
    static constexpr size_t kMaxPropertyValues = 1000000;
    // Request 79: the configuration's rows in table order, or without one
    // the document-level properties in display order. 13 when the table
    // cannot be read.
    [[nodiscard]] trelError GetPropertyInfo(trelStringView document, trelStringView revision,
                                            trelStringView configuration, trelPropertyInfo& info);
    // Request 25: a custom property of the revision's stored file (a
    // document of the pool in its pool project; project names the folder of
    // one outside it). Ok when the file holds it, not ok with code 0 when
    // it does not. Code 10 lock, 50 the file cannot be opened as a compound
    // file.
    trelResult GetCustomProperty(trelStringView document, trelStringView revision, trelStringView project,
                                 trelStringView name, trelString& value);

    // Revision bumps (trelDataManagerBump.cpp).
    //
    // Checks the latest revision's file in again as a new revision (empty:
    // GetBumpRevision) with its properties and references, the new label
    // stamped into a compound file's "Revision" property. Under the server
    // lock held for writing and the document's staging name claimed, so
    // that no check-in or upload of the document comes between the copy
    // and the check-in. With updateReferences, references to documents
    // that this request bumped already (value 1 in bumped) point at their
    // new revisions. 22 not in the pool, 109 bumps off, 202 no revision,
    // 50 the staging copy failed, 1 no revision record, 10 lock, else the
    // check-in's code; 0 sets the document's value in bumped to 1.
    [[nodiscard]] int BumpDocumentRevision(trelStringView document, trelStringView revision, trelStringView note,
                                           trelStringView user, bool updateReferences, trelStringSet& bumped);
    // Bumps every listed document: the models from the last to the first,
    // then the others in list order; each its own next revision when
    // automatic, else the revision given. 109 bumps off, 6 when any bump
    // failed, else 0.
    [[nodiscard]] int ArrayBumpDocumentRevision(const trelStringArray& documents, bool automatic, bool updateReferences,
                                                bool unused, trelStringView revision, trelStringView note,
                                                trelStringView user);
    // The revision a bump of the document would give; empty when none.
    trelString GetBumpRevision(trelStringView document);
    // One GetBumpRevision per document; 13 for an empty list, 6 when any
    // is empty.
    [[nodiscard]] int ArrayGetBumpRevision(const trelStringArray& documents, trelStringArray& revisions);

    // Document information records (trelDataManagerDocumentInfo.cpp).
    //
    // The whole record of a document as clients see it (request 60; request
    // 113 skips the access check; the revision bump passes no user): Doc,
    // Project and Owner from the document pool, the history, and one
    // revision record per row of the revisions table, each filled by
    // FillDocRevInfo2, or, with LatestOnly, the latest alone filled and the
    // others carrying their label and Obsolete flag, marked not loaded. A new
    // record in every case, which the caller deletes; a failure is its error
    // (code, empty text) beside what was filled before it: 10 the server lock
    // (held for reading while the record is filled) not granted, 22 the
    // document (trimmed) not in the pool, 101 CheckDocReadAccess's refusal,
    // 1 no history table.
    trelDocumentInfo2* GetDocumentInfo2(const trelRequestDocumentInfo& request, trelStringView user, int32_t clientType,
                                        bool skipAccessCheck);
    // One revision's record (request 92; an empty revision is the latest):
    // 0, or 10, 22 and 101 as above. The record keeps what was filled.
    [[nodiscard]] int GetDocRevInfo2(const trelRequestDocumentRevInfo& request, trelStringView user, int32_t clientType,
                                     trelDocRevInfo2& record);
    // Rev; Access, the user's access by the access-control rule of the
    // revision's status; then, unless the record is marked Obsolete (an
    // archived revision carries nothing more), the document-level properties,
    // the configurations (the document level with no name first, then the
    // configuration table's rows) with their properties, and their item lists
    // (LoadConfigInfo mode 1 for kinds 1, 3, 2, 4, mode 0 for the
    // attachments), the reference and where-used lists sorted by type and
    // name. Missing tables give empty lists.
    void FillDocRevInfo2(trelStringView document, trelStringView revision, trelStringView user,
                         trelDocRevInfo2& record);
    // 0 unless a client of type 5 or 6 names a user who may read no revision
    // of the document and is no administrator: 101. No user: 0.
    [[nodiscard]] static int CheckDocReadAccess(trelStringView document, trelStringView user, int32_t clientType);

    // Document queries, previews, viewer data and passwords (trelDataManagerDocQueries.cpp).
    // Read-only answers about one document, each under the server lock held
    // for reading (10 when it is not granted); the password change holds it
    // for writing. A document the pool holds is read from its pool project
    // and spelling: the project argument (the request header's) only names
    // the folder of a document outside the pool, and every path is formed
    // by the path functions above, so that an unsafe name or revision gives
    // no path (22, or 50 where a table is missing) and nothing outside the
    // document's folder is read. None of them checks the user's access.
    //
    // The document's revisions (each with its properties, references,
    // where-used lists and, for an assembly or part, configurations), its
    // history and the vault's project descriptions. 22 not in the pool; an
    // integer code a table function throws is the code.
    trelResult GetDocumentInfo(trelStringView document, trelStringView project, trelDocumentInfo& info);
    // The summary (cleared first). A name the vault does not hold gets the
    // scheme's default revisions and, with a project, the user's access to
    // it (true); a held one the pool's facts, the user's access over all its
    // revisions and the next revisions from its current revision and status.
    // 22 no project; the scheme's code when it gives no revisions.
    trelResult GetDocumentSummary(trelStringView document, trelStringView project, trelStringView user,
                                  trelDocumentSummary& summary);
    // The revision labels in table order: 22 not in the pool, 50 (logged) no
    // revisions table. The second form adds one value per label, 1 for an
    // archived revision, else 0.
    trelResult GetExistingRevisions(trelStringView document, trelStringView project, trelStringArray& revisions);
    trelResult GetExistingRevisions2(trelStringView document, trelStringView project, trelStringArray& revisions,
                                     std::vector<uint16_t>& archived);
    // The revision labels (the document is not looked up in the pool: 50,
    // logged, when no revisions table can be had) and, with times and at
    // least one label, the pool's modified time of each (-1 unknown).
    trelResult GetDocumentRevisions(trelStringView document, trelStringView project, trelStringArray& revisions,
                                    bool withTimes, std::vector<int32_t>& times);
    // The preview picture of a revision (empty: the latest) and
    // configuration. A revision-managed document's picture comes from its
    // stored revision file only (none: 107); another document's from its
    // external file when that is a compound file (none: 107), else from the
    // revision's stored preview file (kind 1), which must hold a count above
    // 0 and that many bytes (else 112, nothing read beyond the file). 22
    // when no project or revision can be had or they form no path.
    trelResult GetPreviewBitmap(trelStringView document, trelStringView revision, trelStringView configuration,
                                trelStringView project, int32_t& kind, int32_t& size, std::vector<uint8_t>& data);
    // The viewer model of the request's revision (empty: the latest): the
    // stream "eModel" of the sub-storage "Contents" of the stored revision
    // file (or the external file of a document outside revision management),
    // opened shared and read-only. A new response in every case, owning its
    // data; its error: 10, 22 no such document revision, 21 no project, 112
    // no external file, 110 no compound file or no model bytes.
    trelQVDResponseInfo* GetQVDData(const trelQVDRequestInfo& request);
    trelQVDResponseInfo2* GetQVDData2(const trelQVDRequestInfo& request);
    // The user's new password after the old one authenticates; the user
    // manager's code (16, 23, 30 from the check; 16, 23, 50 from the store).
    trelResult ChangePassword(trelStringView user, trelStringView oldPassword, trelStringView newPassword);

    // References and where-used (trelDataManagerReferences.cpp).
    // The reference queries hold the server lock for reading (10 when it is
    // not granted), the loop check for writing.
    //
    // Every document below the document, tier by tier
    // (trelRefConnectionUtils), into refs. AsUsed keeps the revision each
    // link records while the vault holds it, and needs the document with
    // that revision in the pool (22); WithLatest names every document's
    // latest revision and needs the document in the pool (22; an unsafe
    // revision 22 too). A walk that cannot read the root's tables: 1.
    trelResult GetReferencesAsUsed2(trelStringView document, trelStringView revision, trelStringView project,
                                    trelStringView user, bool includeDrawings, bool includeAttachments,
                                    trelTierReferences& refs);
    trelResult GetReferencesWithLatest2(trelStringView document, trelStringView revision, trelStringView project,
                                        trelStringView user, bool includeDrawings, bool includeAttachments,
                                        trelTierReferences& refs);
    // The documents that use the revision (a CAD document: its where-used
    // and external where-used tables; another document: its references and
    // external references tables, which hold those for it), each once, as
    // "ItemInfo" and "ExtItemInfo". A new response owning its lists; error
    // 10, or 22 for an empty document or one without that revision. The
    // project and user are not used.
    trelItemInfoResponse* GetWhereUsedInfo(trelStringView document, trelStringView revision, trelStringView project,
                                           trelStringView user);
    // Whether making B a reference of A closes a loop: flag 1 when A is B or
    // A reaches B through the references of latest revisions. 0 answered
    // (also when B is not in the pool), 10, 22 A not in the pool, 700
    // (logged) a references table on the way cannot be read.
    [[nodiscard]] int CheckForCircularReference(trelStringView documentA, trelStringView documentB, int& flag);
    // The external where-used table of the revision (empty revision: the
    // latest; the pool's project for a document it holds, else the one
    // given) in the five-column where-used form, bound to the item table's
    // path; number, description and project from the pool for the
    // documents it holds. Null when no table can be read.
    static trelWhereUsedData* GetExtWhereUsedData(trelStringView document, trelStringView revision,
                                                  trelStringView project);

    // Client-update area: the folder "updates" beside the program's module
    // (trel_GetClientModulePath), as "<folder>\updates\"; empty when the
    // module path cannot be read or has no folder.
    static trelString GetClientUpdateArea();
    // The first of the client kind's folder names (trel_GetClientFolderNames)
    // that exists as a folder, not a symbolic link, below the area's
    // "latest\": folder gets its full path, relativeFolder "latest\<name>".
    // 0 found, 51 the kind has no names, 52 no such folder.
    [[nodiscard]] static int FindClientUpdateFolder(int clientType, int platform, trelString& folder,
                                                    trelString& relativeFolder);
    // 0 when the client kind's update folder holds any entry, 51 when it is
    // empty or the kind has no names, 52 when it has no folder.
    [[nodiscard]] static int CheckClientUpdates(int clientType, int platform);
    // FindClientUpdateFolder's result; on 0 the files are every entry below
    // the folder, relative to it (folders end in '\'; a folder's own entries
    // before those of its sub-folders). Symbolic links are neither listed
    // nor followed.
    [[nodiscard]] static int GetClientUpdateFiles(int clientType, int platform, trelString& relativeFolder,
                                                  trelStringArray& files);
    // The full path of the regular file that a client names relative to the
    // client-update area (components joined by '\'). False, with path
    // empty, when a component is not a safe name (empty, ".", "..", a drive,
    // a separator...), when any component is a symbolic link, or when no
    // such regular file exists: a client's name never leaves the area.
    [[nodiscard]] static bool ResolveClientUpdateFile(trelStringView relativeName, trelString& path);

    // Loads the file at path into the table (compact form; a missing file
    // gives an empty table bound to the path). False when it cannot be read.
    // While a data cache is installed the table comes from the cache, which
    // gives an empty table for a file it cannot read.
    [[nodiscard]] static bool LoadTable(trelFileData& table, trelStringView path);
    // The table at path loaded (LoadTable) into a new view of type T, a kind
    // of trelFileData that the caller owns; null for an empty path or a file
    // that cannot be read.
    template <typename T>
    static T* LoadView(const trelString& path)
    {
        if (path.empty())
            return nullptr;
        auto table = std::make_unique<T>();
        if (!LoadTable(*table, path))
            return nullptr;
        return table.release();
    }
    // A server table: through the object manager's accessor (which logs what
    // it cannot have), or loaded straight from its file while none is
    // installed; null when it cannot be had.
    static std::unique_ptr<trelFileData> OpenServerTable(trelStringView fileName);

    // The vault's transaction backup folder: the vault root followed by
    // "_temp\_transactions" (not created here).
    static trelString GetTransactionsFolder();
    // The name followed by "_Date_%m%d%y_Time_%H%M%S" of the current local
    // time, unique among the folder's entries (the folder is not part of
    // the result).
    static trelString GetUniqueDatedName(trelStringView folder, trelStringView name);

    // The CAD document-manager application object obtained by the
    // constructor (released by the destructor); null when the library is not
    // available, and operations that need it take their fallbacks.
    trelZqApplication* GetZqApplication() const { return m_pZqApp.Get(); }

private:
    trelZqPtr<trelZqApplication> m_pZqApp;
};
