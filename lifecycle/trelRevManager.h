#pragma once
// The vault's revision scheme behind one interface: which labels are valid,
// which label comes next, which of two labels is later and which label a new
// document starts with. The stock scheme composes labels from up to three
// positions; the sequential scheme knows every label in advance. The object
// manager builds the one scheme of the vault from the four files of
// "tvxrc\revision_def" and hands it out; nobody else builds one.
//
// Lists of next revisions always have four entries: entry i (0 to 2) is the
// candidate that changes position (or level) i, empty when there is none;
// entry 3 is the working-copy candidate.
#include "foundation/trelFileData.h"
#include "lifecycle/trelRevDifference.h"
#include "lifecycle/trelRevStatusView.h"
#include "platform/trelString.h"
#include "records/trelRevSchemeInfo.h"

#include <cstdint>

class trelRevManager {
public:
    trelRevManager() = default;
    virtual ~trelRevManager() = default;
    trelRevManager(const trelRevManager&) = delete;
    trelRevManager& operator=(const trelRevManager&) = delete;

    // Number of positions: 1 to 3 for the stock scheme (0 before a
    // successful build), -1 for the sequential one.
    virtual int32_t GetPositionCount() = 0;
    virtual bool IsSequential() = 0;
    // The default list and revision (those of a new document); code 0.
    virtual bool GetDefaultRevisions(trelStringArray& list, trelString& text, int32_t& code) = 0;
    // The list and revision kept for a status name, else the default ones;
    // code 0.
    virtual bool GetRevisionsForKey(trelStringView key, trelStringArray& list, trelString& text, int32_t& code) = 0;
    // Whether label a is the same as or later than label b.
    virtual bool IsLaterOrSame(trelStringView a, trelStringView b) = 0;
    // Builds the scheme from the four tables (each may be null; the caller
    // keeps them) and the statuses handed over before by SetStatusView.
    [[nodiscard]] virtual bool Init(trelFileData* primary, trelFileData* secondary, trelFileData* tertiary,
                                    trelFileData* options) = 0;
    // Candidate next labels of label under status, and the proposed one.
    virtual bool GetNextRevisions(trelStringView label, trelStringView status, trelStringArray& list,
                                  trelString& proposed) = 0;
    // 1 when label is valid, 0 when not. A pure question: the answer (and
    // the two flags) depend only on the label and the scheme as built, and
    // nothing a caller can see changes. Whether two checks may run at once
    // is the scheme's: the sequential scheme only reads and shares its lock
    // (taken for reading); the stock scheme matches through its positions'
    // state and takes its lock alone (for writing). Either way a caller
    // needs no lock of its own.
    virtual int32_t Check(trelStringView label, bool& isWorkingCopy, bool& optionalPresent) = 0;
    virtual bool CompareRevisions(trelStringView a, trelStringView b, trelRevDifference& difference) = 0;
    // Index of the deepest position (or the level) the label uses; -1 when
    // the label is not valid.
    virtual int32_t GetPositionIndex(trelStringView label) = 0;
    virtual bool IsTrailingRevOptional() = 0;
    virtual void GetRevSchemeInfo(trelRevSchemeInfo& info) = 0;
    // For each of the three positions: whether the label holds its first
    // value there (true where the position does not exist).
    virtual bool GetPositionFlags(trelStringView label, bool flags[3]) = 0;

    // The statuses as they stand when the scheme is built (read once from
    // the status manager by whoever builds the scheme, before Init). A
    // definition change builds a new scheme.
    void SetStatusView(trelRevStatusView view) { m_statusView = std::move(view); }

protected:
    trelRevStatusView m_statusView;
};
