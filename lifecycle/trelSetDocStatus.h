#pragma once
// The set-status operation: changes the status of document revisions, for a
// client's request 67 and for the status rules that change statuses
// (through trelSetDocStatusSetter).
//
// A revision's status is the document-level property "Status" of its
// property table. One item, applied under the server lock held for writing,
// changes together, as one journaled transaction: the status written into
// the revision's stored file (and into the document's copy in the project's
// latest folder for the latest revision, when the vault keeps one), the
// property table, the revision's times in the revisions table, a history
// row and, for the latest revision, its row of the project's tree-info
// table. Either all of them change or none does; the transaction is
// committed before the status rules' actions run. Then the document pool
// and the memory tree take a latest revision's status. After all items
// every applied change is notified ("changedocstatus") and re-indexed, and
// the vault is marked changed.
//
// The answer: 0, or 6 when any item was not applied (each item's own code is
// logged at ErrorA with its document and revision); 13 without a status
// set.
//
// Locks: the server lock (per item), then the status manager's (through its
// calls), then the data cache's and the document pool's. The permission
// test runs under the server lock, so that the owner it reads cannot change
// before the item is applied. The status rules' actions run inside the item
// with the server lock held; a rule that changes other revisions runs a
// nested operation of its own, complete (notified and indexed) before the
// outer one goes on.
//
// Thread-safety: one object serves one Execute on one thread.
#include "foundation/trelError.h"
#include "platform/trelString.h"

#include <cstdint>
#include <memory>
#include <vector>

class trelRequestSetStatusSet;
class trelResponseSetStatusSet;
class trelStatusManager;
class trelStatusSetItem;

class trelSetDocStatus {
public:
    // Reasons of a change.
    static constexpr int32_t kReasonRequest = 0;
    static constexpr int32_t kReasonCheckIn = 61;
    static constexpr int32_t kReasonStatusChange = 67;

    trelSetDocStatus() = default;
    virtual ~trelSetDocStatus();
    trelSetDocStatus(const trelSetDocStatus&) = delete;
    trelSetDocStatus& operator=(const trelSetDocStatus&) = delete;

    // Applies the request's items in order for the user; never null. A
    // reason of 61 (a check-in rule) skips the permission test.
    std::unique_ptr<trelResponseSetStatusSet> Execute(const trelRequestSetStatusSet* request, trelStringView user,
                                                      int32_t reason);

    // One item: 0 when applied; 13 no item, 84 the user may not change the
    // status, 16 the status manager is busy, 10 the server lock refused,
    // 22 not in the vault, 50 no property, revisions or tree-info table,
    // 82 the status is not defined, 6 the revision has that status already,
    // a status rule's code (85, ...), 53 the files could not be written
    // (nothing changed).
    trelError SetRevisionStatus(const trelStatusSetItem* item);

    // What one applied change is notified and indexed with.
    struct ChangeNote {
        trelString document;
        trelString revision;
        trelString project; // the document's project at the change
        trelString previousStatus;
        trelString newStatus;
    };
    const std::vector<ChangeNote>& GetChangeNotes() const { return m_arrChangeNotes; }

private:
    trelError ApplyItem(const trelStatusSetItem& item);

    trelString m_strUser;
    std::vector<ChangeNote> m_arrChangeNotes;
    trelStatusManager* m_pStatusManager = nullptr;
    int32_t m_nReason = kReasonRequest;
};
