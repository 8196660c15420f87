#pragma once
// The stock revision scheme: labels of up to three positions (primary,
// secondary, tertiary; trelRevPos) joined by separators, the last one
// optionally absent, with an optional working-copy suffix. Built from the
// four tables of "tvxrc\revision_def":
//   options.trel   key/value rows: PRIMARY_SEPARATOR, SECONDARY_SEPARATOR,
//                  WORKING_COPY_IDENTIFIER, TRAILING_REV_OPTIONAL_FLAG
//                  (keys without regard to case);
//   primary.trel, secondary.trel, tertiary.trel
//                  one column: a value list, one value per row; two or more:
//                  row 0 holds low and high, a number when both are digits
//                  only (empty counts), else a character span. The tertiary
//                  is read only when the secondary has rows.
// The default definition (A to Z, "-", 01 to 99, "+") gives, ...
// Z-99, working copies such as A-01+, and A-01 for a new document.
//
// Next-revision lists have four entries (trelRevManager.h). The scheme keeps
// one list per status, restricted by the status's check-in revision
// restriction as handed over in the trelRevStatusView before Init; the
// default list carries the restriction of the default status.
//
// Thread-safety: safe from any thread. Matching changes the positions'
// state, so every operation that matches or reads the lists holds m_lock
// for writing (re-entrant: operations call one another); a refused lock
// answers false (0 from Check, -1 from GetPositionIndex). GetPositionCount,
// IsSequential, IsTrailingRevOptional and GetRevSchemeInfo read fields that
// only Init writes, before the object manager hands the scheme out, and take
// no lock. The scheme never calls the status manager.
#include "foundation/ReadWriteLock.h"
#include "lifecycle/trelRevManager.h"
#include "lifecycle/trelRevPos.h"

#include <map>
#include <memory>

class trelStockRevManager : public trelRevManager {
public:
    trelStockRevManager() = default;
    ~trelStockRevManager() override = default;

    int32_t GetPositionCount() override { return m_nCount; }
    bool IsSequential() override { return false; }
    bool GetDefaultRevisions(trelStringArray& list, trelString& text, int32_t& code) override;
    bool GetRevisionsForKey(trelStringView key, trelStringArray& list, trelString& text, int32_t& code) override;
    // An invalid a answers false; an invalid b true (b counts as earliest).
    // A label is not later than or the same as its own working copy.
    bool IsLaterOrSame(trelStringView a, trelStringView b) override;
    [[nodiscard]] bool Init(trelFileData* primary, trelFileData* secondary, trelFileData* tertiary,
                            trelFileData* options) override;
    bool GetNextRevisions(trelStringView label, trelStringView status, trelStringArray& list,
                          trelString& proposed) override;
    int32_t Check(trelStringView label, bool& isWorkingCopy, bool& optionalPresent) override;
    bool CompareRevisions(trelStringView a, trelStringView b, trelRevDifference& difference) override;
    int32_t GetPositionIndex(trelStringView label) override;
    bool IsTrailingRevOptional() override { return m_bTrailingOptional; }
    void GetRevSchemeInfo(trelRevSchemeInfo& info) override { info = m_schemeInfo; }
    bool GetPositionFlags(trelStringView label, bool flags[3]) override;

    // The steps of Init.
    bool GetRevInfo(trelFileData* file, int32_t& kind, trelStringArray& data);
    bool AddPosition(int32_t kind, const trelStringArray& data, trelStringView separator);
    bool SetOptionalPosition();
    bool SetWorkingCopy(trelStringView identifier);

    // Tests only: the scheme's lock, to make it refuse.
    ReadWriteLock& GetLockForTest() { return m_lock; }

private:
    // Both under m_lock held for writing.
    int32_t CheckLocked(trelStringView label, bool& isWorkingCopy, bool& optionalPresent);
    void BuildDefaultList();
    // Empties the entries of list that the restriction does not allow and
    // picks the proposed label (text).
    void Restrict(const trelRevStatusRestriction& rule, trelStringArray& list, trelString& text) const;

    trelString m_strWorkingCopyId;
    trelStringArray m_defaultList = trelStringArray(4);
    trelString m_strDefaultRevision;
    // Keyed by status name exactly as the definition spells it.
    std::map<trelString, trelStringArray> m_statusLists;
    std::map<trelString, trelString> m_statusRevisions;
    std::unique_ptr<trelRevPos> m_pChain;
    bool m_bTrailingOptional = false;
    int32_t m_nCount = 0;
    trelRevSchemeInfo m_schemeInfo;
    trelRevPos* m_positions[3] = {nullptr, nullptr, nullptr}; // owned by the chain
    ReadWriteLock m_lock;
};
