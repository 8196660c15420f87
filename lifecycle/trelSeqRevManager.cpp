/*
 * Builds the sequential scheme's label tables from up to three position files and answers
 * questions about single labels from them. Init clears every table under the write lock, then
 * LoadLevel turns each file into a run of labels. AppendRun appends each run to m_levelLabels and
 * m_allLabels, and AddLabel records each label's level and whole-sequence index in m_labels. Init
 * then adds the working-copy identifier and the per-status lists. Queries take the read lock,
 * strip a working-copy suffix with LookupLabel and look up the rest with Find; the stored index is
 * what orders labels. A failed Init keeps whatever levels loaded before the error.
 */
#include "lifecycle/trelSeqRevManager.h"

#include "foundation/trelErrorCodes.h"
#include "foundation/trelException.h"
#include "foundation/trelLog.h"
#include "foundation/trelStrings.h"

#include <algorithm>

namespace {

// Raised by AddLabel; every other definition error uses TREL_ERR_BAD_REVISION, which the tests see
// as 200.
constexpr int32_t kDuplicateLabel = 208;

// True for empty text as well, which is how LoadLevel reaches its both-empty case.
bool IsDigits(trelStringView text)
{
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// high - low for two digit strings of the same length with high not below
// low, as a digit string without leading zeros ("0" when equal).
trelString SubtractDigits(trelStringView high, trelStringView low)
{
    // Subtracts place by place from the right, carrying a borrow; since high is not below low, no
    // borrow is left at the end. Example: "10" - "05": the last place gives 0-5, so 5 with a
    // borrow; the first gives 1-0-1 = 0; "05" loses its leading zero and becomes "5".
    trelString out(high.size(), u'0');
    int borrow = 0;
    for (size_t i = high.size(); i-- > 0;) {
        int d = (high[i] - u'0') - (low[i] - u'0') - borrow;
        borrow = d < 0 ? 1 : 0;
        if (d < 0)
            d += 10;
        out[i] = static_cast<char16_t>(u'0' + d);
    }
    const size_t first = out.find_first_not_of(u'0');
    return first == trelString::npos ? trelString(u"0") : out.substr(first);
}

// Adds one to a digit string in place, keeping its width (the caller never
// steps past a value of the same width).
void IncrementDigits(trelString& digits)
{
    // Carries leftward like an odometer, e.g. "09" becomes "10"; "99" would wrap to "00", which
    // LoadLevel never asks for.
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != u'9') {
            ++digits[i];
            return;
        }
        digits[i] = u'0';
    }
}

// Raises 200 when count more labels would make more than the scheme allows.
void CheckRoom(size_t made, int64_t count)
{
    // Written as a subtraction so made + count cannot overflow. Example: with made = 1 and count =
    // 1000000, 1000000 > 999999 throws.
    if (count < 0 || count > trelSeqRevManager::kMaxLabels - static_cast<int64_t>(made))
        throw trelException(TREL_ERR_BAD_REVISION, u"too many labels");
}

} // namespace

// ------------------------------------------------------------------ set-up

void trelSeqRevManager::AddLabel(const trelString& label, int32_t level, int32_t index)
{
    // An empty label still takes a slot in m_levelLabels and m_allLabels, so later indexes stay
    // consecutive, but it can never be found.
    if (label.empty())
        return;
    // On a duplicate, the labels entered before it stay in m_labels.
    if (!m_labels.emplace(label, trelSeqRevPos{level, index}).second)
        throw trelException(kDuplicateLabel, u"label %s occurs twice", label);
}

void trelSeqRevManager::AppendRun(const trelStringArray& run, int32_t level)
{
    for (const trelString& label : run) {
        // The index is the label's position in m_allLabels, so indexes run on across levels: in a
        // 01..99 then A..D scheme, "99" is 98 and "A" is 99.
        const int32_t index = static_cast<int32_t>(m_allLabels.size());
        m_levelLabels[level].push_back(label);
        m_allLabels.push_back(label);
        AddLabel(label, level, index);
    }
}

void trelSeqRevManager::LoadLevel(const trelFileData* file, int32_t level)
{
    const int rows = file ? file->GetRowCount() : 0;
    // Scheme info numbers levels 1 to 3 here; 4 is the working-copy flag set in Init. A null or
    // empty file leaves its level undefined and adds nothing.
    m_schemeInfo.SetDefined(level + 1, rows > 0);
    if (rows <= 0)
        return;
    trelStringArray run;
    // Only the first row defines the range; any other rows of a two-column file are ignored.
    if (file->GetColCount() == 2) {
        const trelString low = file->GetCellString(0, 0);
        const trelString high = file->GetCellString(0, 1);
        if (low.size() != high.size())
            throw trelException(TREL_ERR_BAD_REVISION, u"low and high differ in length");
        if (IsDigits(low) && IsDigits(high)) {
            // Both cells empty count as digit strings, because IsDigits holds for empty text.
            if (low.empty()) {
                // No digits at all: the one number 0.
                CheckRoom(m_allLabels.size(), 1);
                run.push_back(u"0");
            } else {
                // Same width, so the texts order as the numbers do.
                if (high < low)
                    throw trelException(TREL_ERR_BAD_REVISION, u"high below low");
                // A span longer than seven digits is at least 10,000,000, far over kMaxLabels, so
                // rejecting it first keeps stoll within range. Example: "01" to "99" gives span
                // "98" and 99 labels.
                const trelString span = SubtractDigits(high, low);
                if (span.size() > 7)
                    throw trelException(TREL_ERR_BAD_REVISION, u"too many labels");
                CheckRoom(m_allLabels.size(), std::stoll(std::string(span.begin(), span.end())) + 1);
                // Increments keep low's width, so "01" to "10" makes "01", "02", … "10" and never
                // "1".
                trelString value = low;
                run.push_back(value);
                while (value != high) {
                    IncrementDigits(value);
                    run.push_back(value);
                }
            }
        } else {
            // The count is the product over places of (high - low + 1) by code, checked after each
            // place so it cannot overflow. Example: "A0" to "C9" gives 3 × 10 = 30.
            int64_t count = 1;
            for (size_t i = 0; i < low.size(); ++i) {
                if (low[i] > high[i])
                    throw trelException(TREL_ERR_BAD_REVISION, u"place %d descends", static_cast<int>(i));
                count *= static_cast<int64_t>(high[i] - low[i]) + 1;
                if (count > kMaxLabels)
                    throw trelException(TREL_ERR_BAD_REVISION, u"too many labels");
            }
            CheckRoom(m_allLabels.size(), count);
            trelString value = low;
            // Steps like an odometer: trailing places already at high reset to low and the carry
            // moves left. Example: after "A9", the 9 resets to 0 and A becomes B, giving "B0".
            // Once every place is at high, place reaches 0 and the run ends.
            for (;;) {
                run.push_back(value);
                size_t place = value.size();
                while (place > 0 && value[place - 1] == high[place - 1]) {
                    value[place - 1] = low[place - 1];
                    --place;
                }
                if (place == 0)
                    break;
                ++value[place - 1];
            }
        }
    } else {
        // Any other column count is a list: every row's first cell, in row order, empty cells
        // included.
        CheckRoom(m_allLabels.size(), rows);
        trelStringArray column;
        (void)file->GetColumn(0, &column); // rows exist, so column 0 does
        run = std::move(column);
    }
    AppendRun(run, level);
    // The level's default is the first cell of the first row: low for a range, the first entry for
    // a list.
    m_defaultList[level] = file->GetCellString(0, 0);
    // The default revision comes from the first level that loaded.
    if (m_strDefaultRevision.empty())
        m_strDefaultRevision = m_defaultList[level];
}

void trelSeqRevManager::Restrict(const trelRevStatusRestriction& rule, trelStringArray& list, trelString& text) const
{
    // Entries 0 and 1 are handled in order, so the first allowed non-empty one becomes the text
    // and sets entry 3 to that label plus the identifier. Example: allow {false, true, false,
    // true} on {"01", "A", "", "01+"} gives {"", "A", "", "A+"} and text "A".
    text.clear();
    for (int k = 0; k < 2; ++k) {
        if (!rule.allow[k]) {
            list[k].clear();
        } else if (text.empty() && !list[k].empty()) {
            text = list[k];
            // Without an identifier there is no working copy to offer.
            if (!m_strWorkingCopyId.empty())
                list[3] = text + m_strWorkingCopyId;
        }
    }
    // Entry 3 becomes the text only when neither earlier entry supplied one.
    if (!rule.allow[3])
        list[3].clear();
    else if (text.empty() && !list[3].empty())
        text = list[3];
}

bool trelSeqRevManager::Init(trelFileData* primary, trelFileData* secondary, trelFileData* tertiary,
                             trelFileData* options)
{
    ReadWriteLockInstance guard(m_lock);
    // If the write lock cannot be taken, Init returns false and the previous tables stay.
    if (!guard.AcquireWrite())
        return false;
    m_defaultList.assign(4, trelString());
    m_strDefaultRevision.clear();
    m_statusLists.clear();
    m_statusRevisions.clear();
    for (trelStringArray& labels : m_levelLabels)
        labels.clear();
    m_allLabels.clear();
    m_labels.clear();
    m_schemeInfo = trelRevSchemeInfo();

    trelFileData* files[3] = {primary, secondary, tertiary};
    int64_t rows = 0;
    for (const trelFileData* file : files)
        if (file)
            rows += file->GetRowCount();
    // Sized from row counts, not label counts, so this only sets a starting bucket count of at
    // least 1; for example, two one-row range files give 12 × 2 / 10 = 2.
    m_labels.rehash(static_cast<size_t>(std::max<int64_t>(1, 12 * rows / 10)));

    try {
        for (int32_t level = 0; level < 3; ++level)
            LoadLevel(files[level], level);
    } catch (const trelException& e) {
        // The exception's code goes into the log; the levels loaded before it stay in the tables.
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelSeqRevManager::Init() -- Error was %d. Please launch the vault admin to correct this "
                        u"problem.",
                        e.GetCode());
        return false;
    }

    m_strWorkingCopyId.clear();
    if (options) {
        (void)options->SetIndex(0); // a table without rows has no key, and so no identifier
        m_strWorkingCopyId = options->LookupValue(u"WORKING_COPY_IDENTIFIER");
    }
    m_schemeInfo.SetDefined(4, !m_strWorkingCopyId.empty());
    // With identifier "+" and default "01", entry 3 is "01+".
    if (!m_strWorkingCopyId.empty())
        m_defaultList[3] = m_strDefaultRevision + m_strWorkingCopyId;

    // Each status starts from the unrestricted default list. The default status's rule is applied
    // to m_defaultList only after the loop; doing it earlier would make every status start from
    // that narrowed list.
    if (m_statusView.managerExists) {
        for (const trelRevStatusRestriction& status : m_statusView.statuses) {
            trelStringArray list = m_defaultList;
            trelString text = m_strDefaultRevision;
            if (const trelRevStatusRestriction* rule = m_statusView.FindRestriction(status.name))
                Restrict(*rule, list, text);
            // A status name that appears twice keeps the later result.
            m_statusLists.insert_or_assign(status.name, std::move(list));
            m_statusRevisions.insert_or_assign(status.name, std::move(text));
        }
        if (const trelRevStatusRestriction* rule = m_statusView.FindRestriction(m_statusView.defaultStatus))
            Restrict(*rule, m_defaultList, m_strDefaultRevision);
    }
    return true;
}

// ----------------------------------------------------------------- queries
//
// The tables change only in Init; queries read them under the read lock.

bool trelSeqRevManager::IsWorkingCopy(trelStringView label) const
{
    const size_t n = m_strWorkingCopyId.size();
    // The suffix is matched without regard to case. A label that is only the identifier counts as
    // a working copy, and with no identifier nothing does.
    return n > 0 && label.size() >= n && trel_StringsEqual(label.substr(label.size() - n), m_strWorkingCopyId, false);
}

trelStringView trelSeqRevManager::LookupLabel(trelStringView label) const
{
    // "05+" becomes "05"; "+" becomes "", which is never entered.
    return IsWorkingCopy(label) ? label.substr(0, label.size() - m_strWorkingCopyId.size()) : label;
}

const trelSeqRevPos* trelSeqRevManager::Find(trelStringView label) const
{
    // The lookup is exact and case-sensitive.
    auto found = m_labels.find(trelString(label));
    return found == m_labels.end() ? nullptr : &found->second;
}

bool trelSeqRevManager::GetDefaultRevisions(trelStringArray& list, trelString& text, int32_t& code)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead())
        return false;
    // The code is always 0; false comes only from a failed read lock.
    code = 0;
    list = m_defaultList;
    text = m_strDefaultRevision;
    return true;
}

bool trelSeqRevManager::GetRevisionsForKey(trelStringView key, trelStringArray& list, trelString& text, int32_t& code)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead())
        return false;
    code = 0;
    const trelString name(key);
    // Status names must match exactly here; when either map lacks the name, the defaults are
    // returned.
    auto l = m_statusLists.find(name);
    auto r = m_statusRevisions.find(name);
    if (l != m_statusLists.end() && r != m_statusRevisions.end()) {
        list = l->second;
        text = r->second;
    } else {
        list = m_defaultList;
        text = m_strDefaultRevision;
    }
    return true;
}

// The third flag is never written and keeps the caller's value. A lock failure returns 0, just
// like an unknown label.
int32_t trelSeqRevManager::Check(trelStringView label, bool& isWorkingCopy, bool&)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead())
        return 0;
    isWorkingCopy = IsWorkingCopy(label);
    return Find(LookupLabel(label)) ? 1 : 0;
}

int32_t trelSeqRevManager::GetPositionIndex(trelStringView label)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead())
        return -1;
    const trelSeqRevPos* pos = Find(LookupLabel(label));
    // Returns the level (0 to 2), not the index; -1 for an unknown label.
    return pos ? pos->level : -1;
}

bool trelSeqRevManager::IsLaterOrSame(trelStringView a, trelStringView b)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead())
        return false;
    const trelSeqRevPos* pa = Find(LookupLabel(a));
    // An unknown a is never later or the same.
    if (!pa)
        return false;
    const trelSeqRevPos* pb = Find(LookupLabel(b));
    // An unknown b counts as the earliest label.
    const int32_t ib = pb ? pb->index : -1;
    // Example: "A" (index 99) against "99" (98) is true. When the indexes are equal, "05+" against
    // "05" is true, while "05" against "05+" and "05+" against "05+" are false.
    if (ib != pa->index)
        return ib < pa->index;
    // Not the same as its own working copy, nor a working copy as itself.
    return !IsWorkingCopy(b);
}

bool trelSeqRevManager::CompareRevisions(trelStringView, trelStringView b, trelRevDifference& difference)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead())
        return false;
    // The first label is not looked at; only b decides which level flag is raised. Flags that are
    // not set here keep the caller's values.
    difference.m_bSchemeMarker = false;
    const trelSeqRevPos* pb = Find(LookupLabel(b));
    if (!pb)
        return false;
    difference.m_bSecondIsWorkingCopy = IsWorkingCopy(b);
    bool* changed[3] = {&difference.m_bPrimaryChanged, &difference.m_bSecondaryChanged, &difference.m_bTertiaryChanged};
    *changed[pb->level] = true;
    return true;
}

void trelSeqRevManager::GetRevSchemeInfo(trelRevSchemeInfo& info)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead())
        return;
    // On a lock failure, info is left unchanged.
    info = m_schemeInfo;
}

bool trelSeqRevManager::GetNextRevisions(trelStringView label, trelStringView status, trelStringArray& list,
                                         trelString& proposed)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireRead())
        return false;
    const trelStringView lookup = LookupLabel(label);
    const trelSeqRevPos* pos = Find(lookup);
    // An unknown label returns false and leaves list and proposed untouched.
    if (!pos)
        return false;
    const bool working = IsWorkingCopy(label);
    const int32_t level = pos->level;

    // Starts from the defaults; an empty default entry falls back to its level's first label.
    trelStringArray entries = m_defaultList;
    for (int k = 0; k < 3; ++k)
        if (entries[k].empty() && !m_levelLabels[k].empty())
            entries[k] = m_levelLabels[k][0];

    const trelRevStatusRestriction* rule = m_statusView.FindRestriction(status);
    // With no rule found for the status, every entry is allowed.
    auto allowed = [rule](int k) { return !rule || rule->allow[k]; };

    // The label's own place decides what follows it (a level may also hold
    // it in another letter case).
    size_t start = 0;
    // Subtracting the earlier levels' sizes turns the whole-sequence index into a place within the
    // level. Going by index instead of by text keeps "a" and "A" apart.
    for (int k = 0; k < level; ++k)
        start += m_levelLabels[k].size();
    const size_t place = static_cast<size_t>(pos->index) - start;
    const trelStringArray& labels = m_levelLabels[level];
    // The next label in the same level, or empty at its end. Earlier levels are cleared and later
    // ones keep their defaults, so "05" gives {"06", "A", "", …}.
    const trelString next = place + 1 < labels.size() ? labels[place + 1] : trelString();
    entries[level] = next;
    for (int k = 0; k < level; ++k)
        entries[k].clear();
    for (int k = 0; k < 3; ++k)
        if (!allowed(k))
            entries[k].clear();

    // Without an identifier there is no working copy: none is offered or
    // proposed.
    const bool hasId = !m_strWorkingCopyId.empty();
    // Built from the stripped label, so "05+" yields "05+" again.
    const trelString wcLabel = trelString(lookup) + m_strWorkingCopyId;
    entries[3] = hasId && allowed(3) ? wcLabel : trelString();

    trelString choice;
    // A working copy proposes itself. The last label of level 0 proposes its working copy ("99"
    // gives "99+") even though later levels have entries. Otherwise the first non-empty entry wins
    // ("A" gives "B"), and when none is left, the working copy does ("D" gives "D+").
    if (working) {
        choice = wcLabel;
    } else if (hasId && next.empty() && level == 0 && allowed(3)) {
        choice = wcLabel;
    } else {
        for (int k = 0; k < 3 && choice.empty(); ++k)
            if (!entries[k].empty())
                choice = entries[k];
        if (choice.empty() && hasId && allowed(3))
            choice = wcLabel;
    }
    list = std::move(entries);
    proposed = std::move(choice);
    return true;
}
