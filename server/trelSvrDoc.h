#pragma once
// One record of the document pool: the facts of a document that requests ask
// for most often, and per revision the file times read on first use and then
// kept.
#include "platform/trelString.h"
#include "server/trelDataCacheStamp.h"

#include <atomic>
#include <map>
#include <memory>

// The label of the one revision of a document kept outside revision
// management.
inline constexpr char16_t TREL_NOT_REVISION_MANAGED[] = u"Not Revision Managed";

// Per-revision facts; -1 means not read yet.
struct trelRevSpecificData {
    int createdTime = -1;
    int modifiedTime = -1;
    int checkInDate = -1;
    // The check-in date was read (it stays -1 when the file holds none).
    bool checkInDateRead = false;
    // The tree custom-property values in the order of the custom property
    // definitions; null until loaded.
    std::unique_ptr<trelStringArray> treeCustomProperties;
};

// What a delayed pre-load of one document reads (the back-end worker's work
// unit asks for all of it at start-up).
struct trelDelayLoadParts {
    bool times = true;
    bool references = true;
    bool externalReferences = true;
    bool configurations = true;
    bool treeCustomProperties = true;
};

class trelSvrDoc {
public:
    trelSvrDoc() = default;
    trelSvrDoc(const trelSvrDoc&) = delete;
    trelSvrDoc& operator=(const trelSvrDoc&) = delete;

    // The revision's data (empty: the latest), made with every time unread
    // when there is none yet.
    trelRevSpecificData& GetRevData(trelStringView revision);
    // Whether the document has the revision (labels compared exactly); the
    // revision labels are read from the revisions table on first use, and
    // again on the next call while the table cannot be read.
    bool HasRevision(trelStringView revision);
    bool IsNotRevisionManaged() { return HasRevision(TREL_NOT_REVISION_MANAGED); }

    // Times of the revision's stored file, read once and kept: 0 for a
    // document outside revision management, -1 when the file's attributes
    // cannot be read.
    int GetModifiedTime(trelStringView revision);
    int GetCreatedTime(trelStringView revision);
    // Both times of the revision's file read where not read yet, as the two
    // calls above read them, with the file looked up once for both (the
    // pool's start-up load reads them for every document).
    void LoadTimes(trelStringView revision);
    // The check-in date the CAD document-manager library reads from the
    // revision's file (trelDataManager::GetCheckedInDate), read once and
    // kept: 0 outside revision management; -1 when the file holds none or
    // the library is not there; -1, and asked again next time, while the
    // file does not exist.
    int GetCheckInDate(trelStringView revision);

    // The stored path of the revision's file.
    trelString RevisionFilePath(trelStringView revision) const;

    // The status last read from one revision's properties table, kept on the
    // record for the next read of that revision. It answers only while the
    // data-cache stamp it was read with is current
    // (trelDataCacheManager::IsCurrent), and it is forgotten whenever the
    // record's name or project changes, which moves the table's path.
    // Readers that hold only a share of the pool call Recall and Remember
    // side by side: a small lock of the record's own orders them; Forget is
    // called by holders of the whole pool.
    bool RecallStatus(trelStringView revision, trelString& status) const;
    void RememberStatus(trelStringView revision, trelStringView status, const trelDataCacheStamp& stamp);
    void ForgetStatus();

    trelString m_strName;
    trelString m_strProject;
    trelString m_strLatestRevision;
    trelString m_strNumber;
    trelString m_strDescription;
    trelString m_strOwner;
    trelString m_strStatus;
    // Revision label -> data; an entry may be null until its data is needed.
    std::map<trelString, std::unique_ptr<trelRevSpecificData>> m_revisions;
    bool m_bRevisionsListed = false;

private:
    mutable std::atomic_flag m_statusMemoBusy; // held through trelFlagLockHold
    trelString m_strMemoRevision;
    trelString m_strMemoStatus;
    trelDataCacheStamp m_memoStamp; // none: nothing kept
};
