#pragma once
// Attachments: a link of one document (D) to another (T) kept as a
// reference of D to T and a where-used entry of T naming D, both of link
// type 1, in the item lists and tables of the documents' latest revisions.
//
// trelAddAttachment (request 109) gives D's latest revision, per target, a
// new nameless configuration whose reference list names T at T's latest
// revision; T's latest revision gets, in its nameless configuration, a
// where-used entry naming D (one, however often D is attached), or, when it
// has no such configuration, a row in the references queue that links them
// when one is checked in. T's history gets an "Adding Attachment: %s" row,
// and D's tree-information row its latest revision, status, modified time
// and library type (its number, description, owner and created time are
// kept; a document without a row takes them from the pool). Each target
// commits as one journaled unit; a target that is unknown, is D itself,
// lies in a project without revision management, has no history table or
// whose commit fails is skipped and the others are attached. The memory
// tree and the references queue change only after a target's commit.
//
// Results of attach: 0 (also with targets skipped); 1 no object manager
// ("Internal Object Manager is NULL."), D's latest revision without a
// configuration list; 116 D unknown, its latest revision missing, archived
// or not in the pool, or no memory tree; 10 the server lock not granted; 50
// D's tree-information row could not be set (the target being processed is
// not committed, those before it stay attached); 101 D is not readable for
// the user, 302 the user cannot write D's project or the project of a
// target that would be attached (every target is checked before the first
// is attached, so nothing is written).
//
// trelRemoveAttachment (request 110) removes, in every configuration of
// every revision, D's references naming T and T's where-used entries naming
// D, whatever their link type, in one journaled unit; then the memory tree
// link goes. Results: 0 (also when they were not linked); 1 no object
// manager; 10 the server lock not granted; 22 D or T not in the pool
// ("Document: [%s] not found."); 21 T without a project; 101 D is not
// readable for the user; 302 the user cannot write D's project or T's
// (nothing written); 53 the commit failed (its error text).
//
// Both take the server lock for writing for the whole call (D is read under
// it) and log a refusal at ErrorX. One object serves one Execute on one
// thread; its document cache (keyed by the folded name) is freed with it.
#include "foundation/trelError.h"
#include "platform/trelString.h"

#include <map>
#include <memory>

class trelDocumentInfo2;
class trelItemEntry;
class trelObjectManager;
class trelRefQueueEntry;

// The documents an operation has loaded, one record per folded name.
class trelAttachmentDocCache {
public:
    trelAttachmentDocCache();
    ~trelAttachmentDocCache();
    trelAttachmentDocCache(const trelAttachmentDocCache&) = delete;
    trelAttachmentDocCache& operator=(const trelAttachmentDocCache&) = delete;

    // The record, loaded on first use with its item lists; null when the
    // document cannot be had (asked again next time).
    trelDocumentInfo2* Get(trelStringView name);
    // Every record's changed tables, the one named skip (folded) aside;
    // false when a table of one could not be read (it would be written
    // without its rows).
    [[nodiscard]] bool SaveAll(class trelChangedFileData& changed, trelStringView skip);
    void Clear();

private:
    std::map<trelString, std::unique_ptr<trelDocumentInfo2>> m_records;
};

class trelAddAttachment {
public:
    trelAddAttachment();
    virtual ~trelAddAttachment();
    trelAddAttachment(const trelAddAttachment&) = delete;
    trelAddAttachment& operator=(const trelAddAttachment&) = delete;

    trelError Execute(trelStringView user, trelStringView docToAttach, const trelStringArray& attachToDocuments);

private:
    trelError Run(trelStringView user, trelStringView docToAttach, const trelStringArray& attachToDocuments);
    // One target in its own transaction; a skipped target gives 0 too.
    trelError AttachTo(trelStringView user, trelStringView target);

    trelObjectManager* m_pOm;
    trelString m_strDoc;
    trelString m_strProject;
    trelString m_strLatest;
    int32_t m_nLibraryType = 0;
    bool m_bNonModel = false;
    // Ordered lists and their folded membership.
    trelStringArray m_arrParents;
    trelStringArray m_arrChildren;
};

class trelRemoveAttachment {
public:
    trelRemoveAttachment();
    virtual ~trelRemoveAttachment();
    trelRemoveAttachment(const trelRemoveAttachment&) = delete;
    trelRemoveAttachment& operator=(const trelRemoveAttachment&) = delete;

    trelError Execute(trelStringView user, trelStringView docToRemove, trelStringView removeFromDocument);

private:
    trelError Run(trelStringView user, trelStringView docToRemove, trelStringView removeFromDocument);

    trelObjectManager* m_pOm;
    trelAttachmentDocCache m_cache;
};
