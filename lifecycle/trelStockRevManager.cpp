/*
 * Builds a revision scheme of up to three chained positions from table files and an options table,
 * then answers questions about revision labels. Init must come first: it sets the positions, the
 * optional trailing position and the working-copy identifier. It also precomputes default
 * revisions for new documents, per status and overall. Matching a label writes match state into
 * the positions, which the queries then read back; so even read-only queries take the write lock,
 * and values of a first label are saved before a second label is matched.
 */
#include "lifecycle/trelStockRevManager.h"

#include "foundation/trelLog.h"
#include "platform/trelCaseFold.h"

#include <algorithm>
#include <optional>

namespace {

// Empty text counts as digits only.
bool IsDigitsOnly(trelStringView text)
{
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// The joined texts; none when any is missing (a candidate that needs a value
// the position does not have is no candidate).
trelString JoinValues(std::initializer_list<std::optional<trelString>> values)
{
    trelString text;
    for (const std::optional<trelString>& value : values) {
        if (!value)
            return trelString();
        text += *value;
    }
    return text;
}

} // namespace

// Every member is reset first, so a repeated Init starts from an empty scheme.
bool trelStockRevManager::Init(trelFileData* primary, trelFileData* secondary, trelFileData* tertiary,
                               trelFileData* options)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return false;
    m_statusLists.clear();
    m_statusRevisions.clear();
    for (int position = 1; position <= trelRevSchemeInfo::kPositions; ++position)
        m_schemeInfo.SetDefined(position, false);
    m_pChain.reset();
    std::fill(std::begin(m_positions), std::end(m_positions), nullptr);
    m_nCount = 0;
    m_bTrailingOptional = false;
    m_strWorkingCopyId.clear();
    // Four entries: the primary, secondary and tertiary entries, then the working copy.
    m_defaultList.assign(4, trelString());
    m_strDefaultRevision.clear();

    trelString separator1, separator2, workingCopy;
    if (options) {
        options->SetIndex(0);
        separator1 = options->LookupValue(u"PRIMARY_SEPARATOR");
        separator2 = options->LookupValue(u"SECONDARY_SEPARATOR");
        workingCopy = options->LookupValue(u"WORKING_COPY_IDENTIFIER");
    }

    int32_t kind = 0;
    trelStringArray data;
    // Only the primary file is required; the secondary is read if present, and the tertiary only
    // after a readable secondary.
    if (!GetRevInfo(primary, kind, data)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelStockRevManager::Init() -- Error with revision setup.");
        return false;
    }
    // A position that cannot be set up is left out (logged by the position).
    (void)AddPosition(kind, data, trelStringView());
    if (GetRevInfo(secondary, kind, data)) {
        (void)AddPosition(kind, data, separator1);
        if (GetRevInfo(tertiary, kind, data))
            (void)AddPosition(kind, data, separator2);
    }

    const int optionalRow = options ? options->LookupIndex(u"TRAILING_REV_OPTIONAL_FLAG") : -1;
    const int optionalFlag = optionalRow >= 0 ? options->GetCellInt(optionalRow, 1) : 0;
    // Here options is non-null, because a positive flag needs a row found in it.
    if (optionalFlag > 0) {
        if (m_nCount >= 2) {
            (void)SetOptionalPosition(); // the last position exists: true
        } else {
            // A single position cannot be optional: the file is corrected,
            // so that the next start does not meet the same error.
            if (!options->SetCell(optionalRow, 1, u"0") || !options->Flush())
                trel_LogMessage(TREL_LOG_ERRORA, u"trelStockRevManager::Init() -- Unable to write %s",
                                options->GetFilePath());
            trel_LogMessage(TREL_LOG_ERRORA,
                            u"trelStockRevManager::Init() -- Error with revision set-up. Optional position not allowed "
                            u"when only a single revision position defined.");
        }
    }

    static const char16_t* const kNames[3] = {u"PRIMARY", u"SECONDARY", u"TERTIARY"};
    for (int i = 0; i < m_nCount; ++i)
        m_positions[i]->SetName(kNames[i]);

    // If no position could be added, this is where Init fails.
    if (!SetWorkingCopy(workingCopy))
        return false;
    BuildDefaultList();

    // Each status starts from the unrestricted default list; the default list is restricted by the
    // default status's rule only afterwards, so statuses do not inherit that restriction.
    if (m_statusView.managerExists && m_statusView.active) {
        for (const trelRevStatusRestriction& status : m_statusView.statuses) {
            trelStringArray list = m_defaultList;
            trelString text = m_strDefaultRevision;
            if (status.hasRestriction)
                Restrict(status, list, text);
            m_statusLists[status.name] = std::move(list);
            m_statusRevisions[status.name] = std::move(text);
        }
        // Answers given without a status carry the default status's rule.
        if (const trelRevStatusRestriction* rule = m_statusView.FindRestriction(m_statusView.defaultStatus))
            Restrict(*rule, m_defaultList, m_strDefaultRevision);
    }
    return true;
}

// With two or more columns, the first row gives a span, or a number range when both cells are
// digits: A/Z is a span and 01/99 a number. With one column, its cells form a value list. An empty
// file fails without a log entry.
bool trelStockRevManager::GetRevInfo(trelFileData* file, int32_t& kind, trelStringArray& data)
{
    data.clear();
    if (!file) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelStockRevManager::GetRevInfo() -- Revision file is null.");
        return false;
    }
    if (file->GetRowCount() <= 0)
        return false;
    if (file->GetColCount() >= 2) {
        if (!file->GetRow(0, data))
            return false;
        // A row shorter than two cells is no number: the span refuses it.
        kind = data.size() >= 2 && IsDigitsOnly(data[0]) && IsDigitsOnly(data[1]) ? trelRevPos::kNumber
                                                                                  : trelRevPos::kSpan;
        return true;
    }
    if (file->GetColCount() != 1 || !file->GetColumn(0, &data) || data.empty())
        return false;
    kind = trelRevPos::kValueList;
    return true;
}

bool trelStockRevManager::AddPosition(int32_t kind, const trelStringArray& data, trelStringView separator)
{
    if (!m_pChain && !separator.empty()) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelStockRevManager::AddPosition() -- Separator not allowed for first revision.");
        return false;
    }
    auto position = std::make_unique<trelRevPos>();
    if (!position->Init(kind, data, separator))
        return false;
    // This is checked after the position's Init, so a fourth position is refused with a log entry
    // even when its data are valid.
    if (m_nCount >= 3) {
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelStockRevManager::AddPosition() -- Maximum number of positions exceeded. Tried to add "
                        u"position: %d. Cannot continue.",
                        4);
        return false;
    }
    trelRevPos* added = position.get();
    // The first position is owned by the chain head and each later one by the position before it;
    // m_positions holds unowned pointers in chain order.
    if (!m_pChain)
        m_pChain = std::move(position);
    else
        m_positions[m_nCount - 1]->SetNextPosition(std::move(position));
    m_positions[m_nCount] = added;
    // Scheme-info positions count from 1, so the primary is 1 and the working copy is 4.
    m_schemeInfo.SetDefined(m_nCount + 1, true);
    ++m_nCount;
    return true;
}

bool trelStockRevManager::SetOptionalPosition()
{
    if (m_nCount == 0) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelStockRevManager::SetOptionalPosition() -- Unable to set optional "
                                         u"position; no revisions exist.");
        return false;
    }
    // The scheme is marked optional even if the position refuses.
    m_bTrailingOptional = true;
    return m_positions[m_nCount - 1]->SetOptional();
}

bool trelStockRevManager::SetWorkingCopy(trelStringView identifier)
{
    // Defined-flag 4 is set from the identifier before the count is checked, so it holds even when
    // this call fails.
    m_schemeInfo.SetDefined(4, !identifier.empty());
    if (m_nCount == 0) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"trelStockRevManager::SetWorkingCopy() -- Unable to set working copy; no revisions exist.");
        return false;
    }
    m_strWorkingCopyId.assign(identifier);
    return m_positions[m_nCount - 1]->SetWorkingCopyId(identifier);
}

void trelStockRevManager::BuildDefaultList()
{
    // The first two values of each position, separator in front; only two
    // are made, however many the position has.
    std::optional<trelString> first[3][2];
    // Worked on the stock scheme (A to Z, -01 to -99, .1 to .9): two positions give B-01 and A-01,
    // propose A-01, and give A-01+ for working copies. Three positions give B-01.1, A-02.1 and
    // A-01.1 and propose A-01.1.
    for (int i = 0; i < m_nCount; ++i) {
        trelStringArray values;
        m_positions[i]->GetFirstValues(2, values);
        for (size_t n = 0; n < values.size() && n < 2; ++n)
            first[i][n] = m_positions[i]->GetPrefix() + values[n];
    }
    const auto& P = first[0];
    const auto& S = first[1];
    const auto& T = first[2];
    trelStringArray& list = m_defaultList;
    list.assign(4, trelString());
    int proposed = 0;
    if (m_nCount == 1) {
        list[0] = JoinValues({P[0]});
    } else if (m_nCount == 2 && !m_bTrailingOptional) {
        list[0] = JoinValues({P[1], S[0]});
        list[1] = JoinValues({P[0], S[0]});
        proposed = 1;
    } else if (m_nCount == 2) {
        list[0] = JoinValues({P[0]});
        list[1] = JoinValues({P[0], S[0]});
    } else if (!m_bTrailingOptional) {
        list[0] = JoinValues({P[1], S[0], T[0]});
        list[1] = JoinValues({P[0], S[1], T[0]});
        list[2] = JoinValues({P[0], S[0], T[0]});
        proposed = 2;
    } else {
        list[0] = JoinValues({P[1], S[0]});
        list[1] = JoinValues({P[0], S[0]});
        list[2] = JoinValues({P[0], S[0], T[0]});
        proposed = 1;
    }
    // An entry a position cannot fill, such as P[1] for a one-valued primary, stays empty and may
    // be the one proposed.
    m_strDefaultRevision = list[static_cast<size_t>(proposed)];
    if (!m_strWorkingCopyId.empty() && !m_strDefaultRevision.empty())
        list[3] = m_strDefaultRevision + m_strWorkingCopyId;
}

void trelStockRevManager::Restrict(const trelRevStatusRestriction& rule, trelStringArray& list, trelString& text) const
{
    const bool* allow = rule.allow;
    // The deepest non-optional position's entry is kept when its own flag or any higher flag is
    // set. Every other entry, including an optional trailing one, needs its own flag.
    bool allowed[3] = {allow[0], false, false};
    if (m_nCount == 2) {
        allowed[1] = m_bTrailingOptional ? allow[1] : (allow[0] || allow[1]);
    } else if (m_nCount == 3) {
        allowed[1] = m_bTrailingOptional ? (allow[0] || allow[1]) : allow[1];
        allowed[2] = m_bTrailingOptional ? allow[2] : (allow[0] || allow[1] || allow[2]);
    }
    for (size_t i = 0; i < 3; ++i)
        if (!allowed[i])
            list[i].clear();

    text.clear();
    // The proposal is the deepest remaining non-optional entry, then the optional one, then the
    // working copy.
    const int last = m_nCount - (m_bTrailingOptional ? 2 : 1);
    for (int i = last; i >= 0 && text.empty(); --i)
        text = list[static_cast<size_t>(i)];
    if (text.empty() && m_bTrailingOptional)
        text = list[static_cast<size_t>(m_nCount - 1)];

    if (!allow[3]) {
        list[3].clear();
    } else if (text.empty()) {
        text = list[3];
    } else if (!m_strWorkingCopyId.empty()) {
        // Without an identifier there are no working copies: entry 3 stays
        // empty rather than repeating the proposed label.
        list[3] = text + m_strWorkingCopyId;
    }
}

int32_t trelStockRevManager::CheckLocked(trelStringView label, bool& isWorkingCopy, bool& optionalPresent)
{
    isWorkingCopy = false;
    optionalPresent = false;
    if (label.empty())
        return 0;
    if (!m_pChain) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelStockRevManager::Check() -- No revisions are defined. Cannot check.");
        return 0;
    }
    // Each position's match state is reset first, so nothing from an earlier label carries into
    // this match.
    for (trelRevPos* position = m_pChain.get(); position; position = position->GetNextPosition())
        position->ResetMatchState();
    return m_pChain->Match(label, isWorkingCopy, optionalPresent) == 1 ? 1 : 0;
}

int32_t trelStockRevManager::Check(trelStringView label, bool& isWorkingCopy, bool& optionalPresent)
{
    isWorkingCopy = false;
    optionalPresent = false;
    // The out-values are cleared before locking, so they are defined even when the lock is
    // refused.
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return 0;
    return CheckLocked(label, isWorkingCopy, optionalPresent);
}

bool trelStockRevManager::GetNextRevisions(trelStringView label, trelStringView status, trelStringArray& list,
                                           trelString& proposed)
{
    list.assign(4, trelString());
    proposed.clear();
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return false;
    bool isWorkingCopy = false, optionalPresent = false;
    if (CheckLocked(label, isWorkingCopy, optionalPresent) != 1)
        return false;

    const trelRevStatusRestriction* rule = m_statusView.FindRestriction(status);
    // Without a rule for the status, every entry is allowed.
    auto allowed = [rule](int i) { return !rule || rule->allow[i]; };

    // Entry p keeps the positions before p as matched, steps position p, and resets later
    // positions to their first values. For A-05.3, entry 0 steps A and resets 05 and 3, and entry
    // 2 keeps A-05 and steps 3. A position with no next value leaves its entry empty.
    for (int p = 0; p < m_nCount; ++p) {
        if (!allowed(p))
            continue;
        trelString entry;
        bool stepped = true;
        for (int i = 0; i < m_nCount && stepped; ++i) {
            trelString value;
            if (i < p)
                value = m_positions[i]->GetMatched();
            else if (i == p)
                stepped = m_positions[i]->GetNext(value, optionalPresent, true);
            else
                m_positions[i]->GetFirstValue(value, optionalPresent, true);
            entry += value;
        }
        if (stepped)
            list[static_cast<size_t>(p)] = std::move(entry);
    }

    if (isWorkingCopy && allowed(3)) {
        // A working copy is checked in again under its own label.
        list[3].assign(label);
        proposed.assign(label);
        return true;
    }
    // Otherwise the working-copy entry is the label plus the identifier, as A-05.3+.
    if (!m_strWorkingCopyId.empty() && allowed(3))
        list[3] = trelString(label) + m_strWorkingCopyId;

    // When the label omits the optional trailing position, the proposal first skips that position.
    const bool optionalAbsent = m_bTrailingOptional && !optionalPresent;
    for (int i = m_nCount - (optionalAbsent ? 2 : 1); i >= 0 && proposed.empty(); --i)
        proposed = list[static_cast<size_t>(i)];
    // The optional position is added only when nothing else is left.
    if (proposed.empty() && optionalAbsent && allowed(m_nCount - 1))
        proposed = list[static_cast<size_t>(m_nCount - 1)];
    if (proposed.empty() && allowed(3))
        proposed = list[3];
    return true;
}

bool trelStockRevManager::IsLaterOrSame(trelStringView a, trelStringView b)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return false;
    bool aIsWorkingCopy = false, aOptional = false;
    if (CheckLocked(a, aIsWorkingCopy, aOptional) != 1)
        return false;
    // The ordinals of a are copied out before b is matched, because matching b overwrites them.
    std::vector<int32_t> ordinals[3];
    for (int i = 0; i < m_nCount; ++i)
        ordinals[i] = m_positions[i]->GetMatchOrdinal();

    bool bIsWorkingCopy = false, bOptional = false;
    // A label that is not valid counts as the earliest of all.
    if (CheckLocked(b, bIsWorkingCopy, bOptional) != 1)
        return true;

    bool later = true;
    // Positions compare from the primary down as ordinal vectors; the first difference decides,
    // and equal labels count as later-or-same.
    for (int i = 0; i < m_nCount; ++i) {
        const std::vector<int32_t> other = m_positions[i]->GetMatchOrdinal();
        if (ordinals[i] != other) {
            later = ordinals[i] > other;
            break;
        }
    }
    // When b is the working copy of a, as A-01 against A-01+ (compared case-insensitively), or is
    // a working copy a itself, the answer is false.
    if (bIsWorkingCopy && !m_strWorkingCopyId.empty()) {
        const trelString a2 = aIsWorkingCopy ? trelString(a) : trelString(a) + m_strWorkingCopyId;
        if (trel_EqualsNoCase(a2, b))
            return false;
    }
    return later;
}

bool trelStockRevManager::CompareRevisions(trelStringView a, trelStringView b, trelRevDifference& difference)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return false;
    bool aIsWorkingCopy = false, aOptional = false;
    if (CheckLocked(a, aIsWorkingCopy, aOptional) != 1)
        return false;
    // The matched values of a are saved before b is matched; an optional position absent from a
    // counts as empty.
    trelString kept[3];
    for (int i = 0; i < m_nCount; ++i)
        if (!(m_positions[i]->IsOptional() && !aOptional))
            kept[i] = m_positions[i]->GetMatched();

    bool bIsWorkingCopy = false, bOptional = false;
    if (CheckLocked(b, bIsWorkingCopy, bOptional) != 1)
        return false;
    // The flags are written only after both labels match, so a failure leaves difference
    // untouched.
    bool* changed[3] = {&difference.m_bPrimaryChanged, &difference.m_bSecondaryChanged, &difference.m_bTertiaryChanged};
    for (bool* flag : changed)
        *flag = false;
    difference.m_bWorkingCopyChanged = false;
    for (int i = 0; i < m_nCount; ++i) {
        trelString matched;
        if (!(m_positions[i]->IsOptional() && !bOptional))
            matched = m_positions[i]->GetMatched();
        *changed[i] = !trel_EqualsNoCase(kept[i], matched);
    }
    difference.m_bWorkingCopyChanged = aIsWorkingCopy != bIsWorkingCopy;
    difference.m_bSecondIsWorkingCopy = bIsWorkingCopy;
    return true;
}

int32_t trelStockRevManager::GetPositionIndex(trelStringView label)
{
    ReadWriteLockInstance guard(m_lock);
    // A refused lock is no valid label: -1, never the primary's 0.
    if (!guard.AcquireWrite())
        return -1;
    bool isWorkingCopy = false, optionalPresent = false;
    if (CheckLocked(label, isWorkingCopy, optionalPresent) != 1)
        return -1;
    // Finds the deepest filled position: A-05 gives 1, A-05.3 gives 2, and A alone in an
    // optional-secondary scheme gives 0.
    for (int i = m_nCount - 1; i >= 0; --i)
        if (m_positions[i]->IsPresent())
            return i;
    return -1;
}

bool trelStockRevManager::GetPositionFlags(trelStringView label, bool flags[3])
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return false;
    (void)GetPositionIndex(label); // callers give valid labels; the match state is what is read
    for (int i = 0; i < 3; ++i)
        flags[i] = i < m_nCount ? m_positions[i]->IsFirstValue() : true;
    return true;
}

bool trelStockRevManager::GetDefaultRevisions(trelStringArray& list, trelString& text, int32_t& code)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return false;
    // The code is always 0 here.
    code = 0;
    list = m_defaultList;
    text = m_strDefaultRevision;
    return true;
}

bool trelStockRevManager::GetRevisionsForKey(trelStringView key, trelStringArray& list, trelString& text, int32_t& code)
{
    ReadWriteLockInstance guard(m_lock);
    if (!guard.AcquireWrite())
        return false;
    code = 0;
    const trelString name(key);
    const auto lists = m_statusLists.find(name);
    const auto revisions = m_statusRevisions.find(name);
    // A status that Init did not build gets the overall default list. This includes every status
    // when the status view is inactive. When the view was active, Init restricted that list by the
    // default status's rule.
    if (lists != m_statusLists.end() && revisions != m_statusRevisions.end()) {
        list = lists->second;
        text = revisions->second;
    } else {
        list = m_defaultList;
        text = m_strDefaultRevision;
    }
    return true;
}
