#pragma once
// The sequential revision scheme, chosen when "USE_SEQUENTIAL_REV" is not 0.
// Every valid label is known in advance: each position file gives an ordered
// run of labels (a level) and the vault's labels are the run of level 0,
// then level 1, then level 2. A label has no separators and no optional
// part; a label followed by the working-copy identifier (compared without
// regard to case) is the working copy of that label. Labels themselves are
// compared exactly.
//
// A position file with exactly two columns defines a run by its first row
// (low, high of the same length): digits only give the numbers from low to
// high with low's width; otherwise every combination of the places, each
// running from low's to high's character by code, the last place fastest.
// Any other file is a list of its column 0. Definition errors raise
// trelException: 200 (lengths differ, a place or number that descends, or
// more than kMaxLabels labels in all, counted before any is made), 208 (a
// label that occurs twice).
//
// Thread-safety: safe from any thread. Init writes under m_lock for
// writing; every question (Check among them) only reads and holds m_lock
// for reading, so questions share it.
#include "foundation/ReadWriteLock.h"
#include "lifecycle/trelRevManager.h"

#include <cstdint>
#include <map>
#include <unordered_map>

// Where a label stands: its level (0 to 2) and its place in the whole
// sequence.
struct trelSeqRevPos {
    int32_t level = 0;
    int32_t index = 0;
};

class trelSeqRevManager : public trelRevManager {
public:
    // Most labels a definition may make; digit strings of any length are
    // compared and counted as text, so none overflows.
    static constexpr int64_t kMaxLabels = 1000000;

    trelSeqRevManager() = default;
    ~trelSeqRevManager() override = default;

    int32_t GetPositionCount() override { return -1; }
    bool IsSequential() override { return true; }
    bool GetDefaultRevisions(trelStringArray& list, trelString& text, int32_t& code) override;
    bool GetRevisionsForKey(trelStringView key, trelStringArray& list, trelString& text, int32_t& code) override;
    bool IsLaterOrSame(trelStringView a, trelStringView b) override;
    [[nodiscard]] bool Init(trelFileData* primary, trelFileData* secondary, trelFileData* tertiary,
                            trelFileData* options) override;
    bool GetNextRevisions(trelStringView label, trelStringView status, trelStringArray& list,
                          trelString& proposed) override;
    int32_t Check(trelStringView label, bool& isWorkingCopy, bool& optionalPresent) override;
    bool CompareRevisions(trelStringView a, trelStringView b, trelRevDifference& difference) override;
    int32_t GetPositionIndex(trelStringView label) override;
    bool IsTrailingRevOptional() override { return false; }
    void GetRevSchemeInfo(trelRevSchemeInfo& info) override;
    bool GetPositionFlags(trelStringView, bool[3]) override { return false; }

    // One position file's run, appended as the given level; raises
    // trelException 200 or 208.
    void LoadLevel(const trelFileData* file, int32_t level);
    // Enters one label (an empty one keeps its place but is not entered);
    // raises trelException 208 for a label already entered.
    void AddLabel(const trelString& label, int32_t level, int32_t index);

private:
    bool IsWorkingCopy(trelStringView label) const;
    // The label without its working-copy suffix, or the label itself.
    trelStringView LookupLabel(trelStringView label) const;
    const trelSeqRevPos* Find(trelStringView label) const;
    // A status's revision restriction applied to a list and its text.
    void Restrict(const trelRevStatusRestriction& rule, trelStringArray& list, trelString& text) const;
    void AppendRun(const trelStringArray& run, int32_t level);

    ReadWriteLock m_lock;
    trelStringArray m_defaultList = trelStringArray(4);
    trelString m_strDefaultRevision;
    std::map<trelString, trelStringArray> m_statusLists;
    std::map<trelString, trelString> m_statusRevisions;
    trelString m_strWorkingCopyId;
    trelStringArray m_levelLabels[3];
    trelStringArray m_allLabels;
    std::unordered_map<trelString, trelSeqRevPos> m_labels;
    trelRevSchemeInfo m_schemeInfo;
};
