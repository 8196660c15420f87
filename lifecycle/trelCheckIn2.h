#pragma once
// The check-in: stores one revision of one document in the vault. Four
// kinds: a new document (2), a new revision of a document in the vault (1),
// the same revision stored again (3, also a marker of a document already in
// the vault) and a new revision over a latest revision that is a working
// copy (4). A reference-only marker (a library document without a file in
// the vault) stores tables only.
//
// Callers: request 61 (Origin 0, the record read from the client, the
// header's user put into it), the revision bump (Origin 1), the copy of a
// document (Origin 2), and the object manager's start-up check-in of queued
// references (Origin 0, revision "Not Revision Managed").
//
// What changes, and in what order:
//   1. checks (names, project, revision scheme, owner, access, circular
//      references, properties, statuses); nothing on disk changes, except a
//      marker's project made on the fly and a marker's document moved into
//      it, and the library marking of the staged file;
//   2. the first transaction: folders, the stored file moved in from
//      "_temp" (and copied to the latest folder), the preview, the
//      document's and project's tables, the item tables of this and of every
//      other document it links, and the two pending-reference queues' files;
//   3. the second transaction, joined to the first's journal: the file times
//      read back into the revisions table;
//   4. the document pool and the memory tree (journaled);
//   5. with "Debug Tree" on, the tree compare (401 undoes everything);
//   6. the commit: one journal mark commits both transactions, then their
//      backups go;
//   7. only then the effects that must not outlive an undone check-in:
//      created-time record dropped, caches dropped, notifications, ownership
//      released, the status rules' check-in and status-change actions, the
//      index files.
//
// The numbered steps in the code's comments, by where each is done: 1-4
// Execute; 5-14 CheckRequest (trelCheckIn2Checks.cpp); 15
// QueueFirstTransaction (whose own numbers count the actions it queues); 16,
// 17, 18 (RunSecondPhase), 20, 21, 24, 25 Run; 19, 22, 23, 26, 27
// RunCommittedEffects (19 waits for the commit, so that an undone check-in
// keeps its created-time record and caches); 28 the end of Execute.
//
// Any failure before the commit undoes both transactions (the later first),
// puts the pool entry, the memory tree and both queues back as they were,
// and leaves the staged file in "_temp" for another attempt. A kill at any
// point is undone (or, after the commit mark, completed) by the start-up
// recovery of the transaction journal.
//
// Names: Doc must be a safe name (trel_IsSafeName) and Rev a safe revision
// label before any path is built; a request without its revision record is
// refused too (13 in both cases, nothing touched).
//
// Locks: the server lock for writing for the whole Execute (re-entrant for
// the data-manager calls made inside), then the memory tree's and the
// queues' own locks inside their calls.
//
// Thread-safety: one object serves one Execute on one thread.
#include "foundation/trelError.h"
#include "foundation/trelStringSet.h"
#include "platform/trelString.h"
#include "server/trelSvrDoc.h"

#include <cstdint>
#include <map>
#include <memory>

class trelCheckInInfo;
class trelConfigInfo;
class trelDocRevInfo2;
class trelDocumentInfo2;
class trelFileData;
class trelItemEntry;
class trelMemTreeManager;
class trelObjectManager;
class trelPropertyData2;
class trelPropertyInfo;
class trelResponseCheckInInfo;

class trelCheckIn2 {
public:
    // Kinds of check-in.
    static constexpr int kNewRevision = 1;
    static constexpr int kNewDocument = 2;
    static constexpr int kSameRevision = 3;
    static constexpr int kOverWorkingCopy = 4;

    trelCheckIn2();
    virtual ~trelCheckIn2();
    trelCheckIn2(const trelCheckIn2&) = delete;
    trelCheckIn2& operator=(const trelCheckIn2&) = delete;

    // The check-in of the request (changed in place: its revision record's
    // label, standard properties, item revisions and where-used lists). A
    // new answer in every case, never null; every failure is its error.
    std::unique_ptr<trelResponseCheckInInfo> Execute(trelCheckInInfo* request);
    // The same, the answer's error copied into error and returned.
    [[nodiscard]] virtual trelError Execute(trelCheckInInfo& info, trelError& error);

    // The kind the last Execute decided (0 before it was decided).
    int GetKind() const { return m_nKind; }

private:
    struct Changes;

    // The file this check-in stores: the one the request names, else the
    // document's upload in the staging folder.
    static trelString StagedFile(const trelCheckInInfo& request);
    // What needs no lock, done before the server lock is taken: the
    // journal's folder, and in it the latest copy of the staged file,
    // which the first transaction then links into place.
    void PrepareAhead(const trelCheckInInfo& request, Changes& changes);
    // Steps 2 to 27; a failure is thrown as a trelError (its code and text).
    void Run(trelCheckInInfo& request, Changes& changes);
    // The checks, in their order; nothing changes but a marker's project
    // and the marker moved into it.
    void CheckRequest(trelCheckInInfo& request);
    int GetCheckInKind(bool marker);
    void CheckMarkerProject(trelCheckInInfo& request);
    void CheckStatuses();
    void QueueFirstTransaction(trelCheckInInfo& request, Changes& changes);
    // The first transaction's last tables: configurations, the item tables
    // of this revision and of every document it links, and the queues.
    void QueueReferenceTables(trelDocRevInfo2& revision, trelPropertyInfo* properties, trelPropertyData2* propertyTable,
                              const trelString& revisionFolder, Changes& changes);
    void RunSecondPhase(trelCheckInInfo& request, Changes& changes);
    // The times of a stored file that the revisions table keeps: the
    // creation time a compound file holds, else the file's own; the
    // request's where the file has none. With asSet the file's own times are
    // taken to be the request's, as they are once the second phase has set
    // them (so that the first transaction can write them ahead of it).
    struct RevTimes {
        int modified = -1;
        int created = -1;
        bool operator==(const RevTimes&) const = default;
    };
    RevTimes GetRevTimes(const trelString& file, const trelCheckInInfo& request, bool asSet) const;
    void ValidateProperties(trelPropertyInfo* properties);
    void MarkLibraryFile(int libraryType, const trelString& path);
    void StampCheckedInDate(const trelString& path, int time);
    bool CreatePreviewFile(const trelString& source, const trelString& target);
    // Puts the pool entry, the memory tree and the queues back after a
    // failure that came after they were changed.
    void RestoreMemory(Changes& changes);
    void RunCommittedEffects(trelCheckInInfo& request);

    // Reference bookkeeping.
    trelDocumentInfo2* GetDocumentInfo(trelStringView name);
    void CheckCircularReferences(trelDocRevInfo2* revision);
    void CollectTreeRelatives(trelStringView name, trelStringSet& names);
    void UnlinkPreviousRevision(int kind);
    bool ProcessConfigurations(trelConfigInfo* list, int kind, trelPropertyInfo* properties, trelPropertyData2* table);
    void LinkWhereUsed(trelStringView configuration, trelItemEntry* item, int kind);
    void QueueReference(trelStringView configuration, trelItemEntry* item, int kind);
    void ResolveQueuedReferences(trelConfigInfo* list, int kind, bool marker);
    // A referenced document (referenced true) or a referencing one joins
    // the tree link set its kind asks for.
    void JoinTreeLinks(trelStringView name, bool referenced);

    struct FoldLess {
        bool operator()(const trelString& a, const trelString& b) const;
    };

    trelObjectManager* m_pOm = nullptr;
    trelMemTreeManager* m_pTree = nullptr;
    trelString m_strDoc;
    trelString m_strPreviousLatest;
    trelString m_strRev;
    trelString m_strProject;
    trelString m_strUser;
    trelString m_strNote;
    trelString m_strStatus;
    int32_t m_nOrigin = 0;
    int m_nKind = 0;
    bool m_bMarker = false;
    bool m_bNonModel = false;
    // A document of an unrestricted project under "Not Revision Managed"
    // (the start-up check-in of a queued reference's target): no scheme
    // check, and its file may stay where it is.
    bool m_bOutsideRevisions = false;
    bool m_bHasStaged = false;
    bool m_bStatusDefaulted = false;
    bool m_bStatusReplaced = false;
    trelString m_strOldStatus;
    trelString m_strNumber;
    trelString m_strDescription;
    // Settings copied at the start.
    bool m_bUseLatestFolder = false;
    bool m_bAllowNotifications = false;
    bool m_bCheckInRevProperties = false;
    bool m_bAllowStatusChange = false;
    bool m_bValidateWithStatus = false;
    bool m_bLifecycle = false;
    trelString m_strStatusRecordStatus; // the status change record's Status

    std::map<trelString, std::unique_ptr<trelDocumentInfo2>, FoldLess> m_documents;
    trelStringSet m_children{false, 257};
    trelStringSet m_parents{false, 257};
    trelStringSet m_standardNames{false, 11};
};
