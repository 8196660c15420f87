/*
 * Handles one position of a revision label, of three kinds: a list of values, a number from 0 or 1
 * up to a limit, or a fixed-width span of characters stepped like an odometer. Positions chain
 * through m_pNext, and Match reads a label with backtracking. Each position offers candidate
 * readings through MatchNext and hands the rest of the text to the next position until all of it
 * is used. After a successful Match, the matched state (m_nCurrent, m_spanIndices, m_strMatched)
 * drives GetNext, IsFirstValue and GetMatchOrdinal, so those must follow a Match, and Init must
 * come first.
 */
#include "lifecycle/trelRevPos.h"

#include "foundation/trelLog.h"
#include "platform/trelCaseFold.h"

#include <algorithm>
#include <climits>

namespace {

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool IsCapital(char16_t c)
{
    return c >= u'A' && c <= u'Z';
}

// The value of the decimal digits at the start of text (0 when there are
// none), held at INT32_MAX + 1 once it passes INT32_MAX: a digit string of
// any length is read without overflow.
int64_t LeadingValue(trelStringView text)
{
    // For example, "99999999999" is held at 2147483648, which Init then refuses as a high value
    // above INT32_MAX.
    constexpr int64_t kCap = static_cast<int64_t>(INT32_MAX) + 1;
    int64_t value = 0;
    for (char16_t c : text) {
        if (!IsDigit(c))
            break;
        value = std::min(kCap, value * 10 + (c - u'0'));
    }
    return value;
}

trelString Capitals(trelStringView text)
{
    // Only ASCII lower-case letters change, so "a" and "C" read as A and C, while any other letter
    // stays as it is and is later refused by ExtractRange.
    trelString out(text);
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return out;
}

// Steps the place indices like an odometer, last place first; false when
// the first place overflows too (the indices then wrap to all 0).
bool StepOdometer(std::vector<int32_t>& indices, const trelStringArray& ranges)
{
    // With ranges "AB" and "012", indices {0,2} step to {1,0}; from {1,2} both places wrap to
    // {0,0} and false comes back.
    for (size_t k = indices.size(); k-- > 0;) {
        if (indices[k] + 1 < static_cast<int32_t>(ranges[k].size())) {
            ++indices[k];
            return true;
        }
        indices[k] = 0;
    }
    return false;
}

} // namespace

// These alphabets fix the stepping order, and ExtractRange cuts each place's range out of them by
// offset.
trelRevPos::trelRevPos() : m_strLetters(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ"), m_strDigits(u"0123456789") {}

trelRevPos::~trelRevPos() = default;

// Kind and prefix are set first, so they hold even when the data is then refused.
bool trelRevPos::Init(int32_t kind, const trelStringArray& data, trelStringView prefix)
{
    m_nKind = kind;
    m_strPrefix.assign(prefix);
    m_nWidth = 0;
    switch (kind) {
    case kValueList:
        // The loader never hands over an empty list; a position without
        // values could not give a first value.
        if (data.empty())
            return false;
        m_values = data;
        // The count is clamped so it fits the int field; m_values keeps every entry.
        m_nCount = static_cast<int32_t>(std::min<size_t>(data.size(), INT32_MAX));
        m_strFirstValue = m_values[0];
        return true;
    case kNumber: {
        // Entries beyond two are logged and ignored; fewer than two refuse.
        if (data.size() != 2) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelRevPos::Init()::Incorrect number of spans in data size");
            if (data.size() < 2)
                return false;
        }
        const trelString& low = data[0];
        const int64_t lowValue = LeadingValue(low);
        // The low bound only chooses between starting at 0 and at 1: low "5" is logged and still
        // starts at 1.
        if (lowValue == 0) {
            m_bZeroStart = true;
        } else {
            if (lowValue != 1)
                trel_LogMessage(TREL_LOG_ERRORB, u"trelRevPos::Init() -- Low value is not 0 or 1");
            m_bZeroStart = false;
        }
        // Padding comes from the low bound's length and the width from the high bound's length.
        m_bPadded = low.size() > 1;
        const trelString& high = data[1];
        const int64_t highValue = LeadingValue(high);
        // Past INT32_MAX the value is held at INT32_MAX + 1: refused here,
        // so that no later step works with a count it cannot hold.
        if (highValue <= 0 || highValue > INT32_MAX || high.size() > static_cast<size_t>(INT32_MAX)) {
            trel_LogMessage(TREL_LOG_ERRORB, u"trelRevPos -- Init() Upper value out of bounds");
            return false;
        }
        // Low "01" with high "99" gives count 99, width 2, padding and first value "01"; low "0"
        // with high "20" gives count 20, no padding and first value "0".
        m_nCount = static_cast<int32_t>(highValue);
        m_nWidth = static_cast<int32_t>(high.size());
        m_strFirstValue.clear();
        if (m_bPadded)
            m_strFirstValue.assign(static_cast<size_t>(m_nWidth - 1), u'0');
        m_strFirstValue += m_bZeroStart ? u'0' : u'1';
        return true;
    }
    case kSpan: {
        if (data.size() != 2) {
            trel_LogMessage(TREL_LOG_ERRORB, u"trelRevPos::Init() -- Error on position type: %d", kind);
            return false;
        }
        // Each character pair of the two bounds gives the range of one place, so the bounds must
        // be of equal length.
        if (data[0].size() != data[1].size()) {
            trel_LogMessage(TREL_LOG_ERRORB,
                            u"trelRevPos::Init() -- Unable to use span: character lengths are different");
            return false;
        }
        const trelString low = Capitals(data[0]);
        const trelString high = Capitals(data[1]);
        if (low.empty() || low.size() > static_cast<size_t>(INT32_MAX)) {
            trel_LogMessage(TREL_LOG_ERRORB,
                            u"trelRevPos::Init() -- Error in building span range. Zero-length fields not allowed.");
            return false;
        }
        m_ranges.clear();
        for (size_t i = 0; i < low.size(); ++i) {
            trelString range;
            if (!ExtractRange(low[i], high[i], range, static_cast<int32_t>(i))) {
                trel_LogMessage(TREL_LOG_ERRORB, u"trelRevPos::Init() -- Span ranges invalid (low: %s) (high: %s)", low,
                                high);
                m_ranges.clear();
                return false;
            }
            m_ranges.push_back(std::move(range));
        }
        m_nWidth = static_cast<int32_t>(low.size());
        // -1 in every place means no reading yet, which no real reading can equal.
        m_spanIndices.assign(low.size(), -1);
        // Low "a0" with high "c9" gives the ranges "ABC" and "0123456789" and the first value
        // "A0".
        m_strFirstValue = low;
        return true;
    }
    default:
        trel_LogMessage(TREL_LOG_ERRORB, u"trelRevPos::Init() -- Not valid position type: %d", kind);
        return false;
    }
}

// When both characters are of one class, the range is that alphabet's slice from low to high. A
// mixed pair runs from low to the end of its alphabet and then through the other alphabet from its
// start up to high. So 'X' to '2' gives "XYZ012" and '8' to 'B' gives "89AB"; a mixed pair needs
// no order check.
bool trelRevPos::ExtractRange(char16_t low, char16_t high, trelString& range, int32_t place)
{
    range.clear();
    // Letters are the capitals A to Z only: any other letter has no place
    // in the stepping order and is refused as a character of no range.
    if (IsCapital(low) && IsCapital(high)) {
        if (high < low) {
            trel_LogMessage(TREL_LOG_ERRORB, u"Unable to process. Low range and high range conflict: (%c, %c)", low,
                            high);
            return false;
        }
        range = m_strLetters.substr(low - u'A', static_cast<size_t>(high - low) + 1);
    } else if (IsDigit(low) && IsDigit(high)) {
        if (high < low) {
            trel_LogMessage(TREL_LOG_ERRORB, u"Unable to process. Low range and high range conflict: (%c, %c)", low,
                            high);
            return false;
        }
        range = m_strDigits.substr(low - u'0', static_cast<size_t>(high - low) + 1);
    } else if (IsCapital(low) && IsDigit(high)) {
        range = m_strLetters.substr(low - u'A') + m_strDigits.substr(0, static_cast<size_t>(high - u'0') + 1);
    } else if (IsDigit(low) && IsCapital(high)) {
        range = m_strDigits.substr(low - u'0') + m_strLetters.substr(0, static_cast<size_t>(high - u'A') + 1);
    } else {
        trel_LogMessage(TREL_LOG_ERRORB, u"trelRevPos::ExtractRange -- Error in span (%d) (%c) (%c)", place, low, high);
        return false;
    }
    trel_LogMessage(TREL_LOG_DETAIL2, u"The resulting destination range is: %s", range);
    return true;
}

// Brings the position back to its unmatched state; Match uses it when an optional position reads
// as absent.
void trelRevPos::ResetMatchState()
{
    m_nCurrent = -1;
    std::fill(m_spanIndices.begin(), m_spanIndices.end(), -1);
    m_bPresent = false;
}

// With prefix "R", text "r12" and length 3 the answer is true, since case is ignored; a length
// shorter than the prefix is refused.
bool trelRevPos::HasPrefix(trelStringView text, size_t length) const
{
    // The first length characters of text are to hold the prefix and a
    // value; only the prefix is compared here.
    return text.size() >= length && length >= m_strPrefix.size() &&
           trel_EqualsNoCase(text.substr(0, m_strPrefix.size()), m_strPrefix);
}

// Only a list fills m_triedLengths; for the other kinds it is empty and every length counts as
// untried.
bool trelRevPos::WasTried(size_t length) const
{
    return length < m_triedLengths.size() && m_triedLengths[length] != 0;
}

// With a next position, each reading found here is tried in turn and the rest is handed on, so
// this position backtracks when a later one fails. The last position must use up the text, apart
// from a trailing working-copy identifier, and an optional last position may also match nothing.
// The answer is 1 or -1, and both flags come from the last position.
int32_t trelRevPos::Match(trelStringView text, bool& isWorkingCopy, bool& optionalPresent)
{
    m_strInput.assign(text);
    isWorkingCopy = false;
    optionalPresent = false;
    m_bPresent = false;
    m_nCurrent = -1;
    if (m_nKind == kNumber) {
        // The next length to try starts at the width, and the values of the digits behind the
        // prefix are worked out once here.
        m_nNextLength = m_nWidth;
        PrepareNumberRead();
    }
    // A span reads its text one way; had it kept the indices of an earlier
    // attempt of this chain (a position before it backtracked), it would
    // refuse the same characters at its new start.
    std::fill(m_spanIndices.begin(), m_spanIndices.end(), -1);
    // A list gets one slot per possible length, so two values of the same length give at most one
    // reading: with values "A" and "a", the text "A" is offered once.
    m_triedLengths.assign(m_nKind == kValueList ? m_strInput.size() + 1 : 0, 0);
    m_strRemainder.clear();
    m_strMatched.clear();

    if (m_pNext) {
        // Each MatchNext advances this position's own state, so the loop ends when no reading is
        // left here.
        while (MatchNext() == 1) {
            if (m_pNext->Match(m_strRemainder, isWorkingCopy, optionalPresent) == 1) {
                m_bPresent = true;
                return 1;
            }
        }
        return -1;
    }

    while (MatchNext() == 1) {
        // Marks that the optional position holds a value; the absent reading below clears it.
        if (m_bOptional)
            optionalPresent = true;
        // With identifier "-wc", value "3" followed by "-wc" counts as fully read and sets
        // isWorkingCopy.
        if (!m_strWorkingCopyId.empty() && trel_EqualsNoCase(m_strRemainder, m_strWorkingCopyId)) {
            isWorkingCopy = true;
            m_strRemainder.clear();
        }
        if (m_strRemainder.empty()) {
            m_bPresent = true;
            return 1;
        }
    }

    // No value here: only the optional position may be absent.
    m_strRemainder = m_strInput;
    // Only an optional position may read as absent; the input must then be empty or consist only
    // of the working-copy identifier, which is stripped from its front.
    if (!m_bOptional)
        return -1;
    const size_t idLength = m_strWorkingCopyId.size();
    if (idLength != 0 && m_strRemainder.size() >= idLength &&
        trel_EqualsNoCase(trelStringView(m_strRemainder).substr(0, idLength), m_strWorkingCopyId)) {
        isWorkingCopy = true;
        m_strRemainder.erase(0, idLength);
    }
    if (!m_strRemainder.empty())
        return -1;
    optionalPresent = false;
    // An absent position reads as nothing at all: its ordinal is -1 (before
    // every value) whatever an attempt that failed left behind.
    ResetMatchState();
    m_strMatched.clear();
    return 1;
}

// Each call yields the next reading of this position (1), or -1 once none is left; an unknown kind
// never reads.
int32_t trelRevPos::MatchNext()
{
    switch (m_nKind) {
    case kValueList:
        return MatchNextList();
    case kSpan:
        return MatchNextSpan();
    case kNumber:
        return MatchNextNumber();
    default:
        return -1;
    }
}

// Reading resumes after the last matched index, so values are offered in list order, each once per
// Match. The length includes the prefix, and values longer than the text or of a length already
// read are passed over.
int32_t trelRevPos::MatchNextList()
{
    const trelStringView input(m_strInput);
    for (size_t i = static_cast<size_t>(m_nCurrent + 1); i < m_values.size(); ++i) {
        const size_t length = m_strPrefix.size() + m_values[i].size();
        if (input.size() < length || WasTried(length))
            continue;
        if (!HasPrefix(input, length))
            return -1; // no value can follow a prefix that is not there
        if (!trel_EqualsNoCase(input.substr(m_strPrefix.size(), m_values[i].size()), m_values[i]))
            continue;
        m_nCurrent = static_cast<int32_t>(i);
        m_strMatched = m_strPrefix + m_values[i];
        m_strRemainder.assign(input.substr(length));
        if (length < m_triedLengths.size())
            m_triedLengths[length] = 1;
        return 1;
    }
    return -1;
}

// A span has one reading at most. Each character behind the prefix must lie in its place's range,
// and indices equal to the last reading's are refused so that it is not offered twice. With ranges
// "ABC" and "0123456789" and text "B7x", the first call yields {1,7} with remainder "x" and the
// second call -1.
int32_t trelRevPos::MatchNextSpan()
{
    const trelStringView input(m_strInput);
    const size_t length = m_strPrefix.size() + static_cast<size_t>(m_nWidth);
    if (m_nWidth <= 0 || !HasPrefix(input, length))
        return -1;
    std::vector<int32_t> indices(static_cast<size_t>(m_nWidth));
    for (size_t k = 0; k < indices.size(); ++k) {
        const size_t at = m_ranges[k].find(input[m_strPrefix.size() + k]);
        if (at == trelString::npos)
            return -1;
        indices[k] = static_cast<int32_t>(at);
    }
    if (indices == m_spanIndices)
        return -1;
    m_spanIndices = std::move(indices);
    m_strMatched.assign(input.substr(0, length));
    m_strRemainder.assign(input.substr(length));
    return 1;
}

// With count 20, no padding and text "25": two digits give 25, which is refused, and one digit
// gives 2, accepted with remainder "5".
bool trelRevPos::ReadNumber(size_t digits)
{
    // m_digitValues[n]: the value of the first n digits behind the prefix
    // (saturated), one entry per digit there; empty when the prefix is not.
    if (digits == 0 || digits >= m_digitValues.size())
        return false;
    const int64_t value = m_digitValues[digits];
    if (value < (m_bZeroStart ? 0 : 1) || value > m_nCount)
        return false;
    // A padded number reads once per match; a number without padding reads
    // each length once, so the same value may come twice (0 and 00, for a
    // position behind that needs the second 0).
    const size_t length = m_strPrefix.size() + digits;
    m_nCurrent = static_cast<int32_t>(value);
    m_strMatched.assign(trelStringView(m_strInput).substr(0, length));
    m_strRemainder.assign(trelStringView(m_strInput).substr(length));
    return true;
}

// Digits are read only up to the width, so the rest of a longer run is left to the next position;
// without the prefix the table stays empty and every read fails.
void trelRevPos::PrepareNumberRead()
{
    m_digitValues.clear();
    const trelStringView input(m_strInput);
    if (!HasPrefix(input, m_strPrefix.size()))
        return;
    constexpr int64_t kCap = static_cast<int64_t>(INT32_MAX) + 1;
    // HasPrefix above ensures the text is at least as long as the prefix, so this subtraction
    // cannot wrap.
    const size_t limit = std::min(input.size() - m_strPrefix.size(), static_cast<size_t>(m_nWidth));
    m_digitValues.push_back(0);
    for (size_t n = 0; n < limit; ++n) {
        const char16_t c = input[m_strPrefix.size() + n];
        if (!IsDigit(c))
            break;
        m_digitValues.push_back(std::min(kCap, m_digitValues.back() * 10 + (c - u'0')));
    }
}

int32_t trelRevPos::MatchNextNumber()
{
    if (m_bPadded) {
        // Exactly the width, once per match.
        if (m_nNextLength != m_nWidth || m_nWidth <= 0)
            return -1;
        m_nNextLength = 0;
        return ReadNumber(static_cast<size_t>(m_nWidth)) ? 1 : -1;
    }
    // Longest first; each length once per match. Lengths beyond the digits
    // there cannot read and are passed over without a look.
    const size_t digits = m_digitValues.empty() ? 0 : m_digitValues.size() - 1;
    // m_nNextLength counts down between calls: after n digits have been read, the next call starts
    // at n-1.
    for (int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(std::max(m_nNextLength, 0)), digits));
         n >= 1; --n) {
        if (ReadNumber(static_cast<size_t>(n))) {
            m_nNextLength = n - 1;
            return 1;
        }
    }
    m_nNextLength = 0;
    return -1;
}

// A padded number is filled with leading zeros to the width, or cut to its last width digits: with
// width 2, 7 gives "07" and 100 gives "00".
trelString trelRevPos::NumberText(int64_t value) const
{
    trelString text;
    for (const char c : std::to_string(value))
        text += static_cast<char16_t>(c);
    if (m_bPadded) {
        const size_t width = static_cast<size_t>(m_nWidth);
        if (text.size() < width)
            text.insert(0, width - text.size(), u'0');
        else if (text.size() > width)
            text.erase(0, text.size() - width);
    }
    return text;
}

// A place whose index lies outside its range, such as the -1 of an unmatched place, adds nothing.
trelString trelRevPos::SpanText(const std::vector<int32_t>& indices) const
{
    trelString text;
    for (size_t k = 0; k < indices.size() && k < m_ranges.size(); ++k) {
        const int32_t at = indices[k];
        if (at >= 0 && static_cast<size_t>(at) < m_ranges[k].size())
            text += m_ranges[k][static_cast<size_t>(at)];
    }
    return text;
}

// Proposes the value after the one Match left. An absent optional position proposes its first
// value, a list its next entry, a span the odometer step of its indices and a number the matched
// value plus one. Only the span stores its step back, so repeated calls walk on for a span but
// give the same value for a list or number.
bool trelRevPos::GetNext(trelString& value, bool present, bool withPrefix)
{
    value.clear();
    trelString text;
    if (m_bOptional && !present) {
        text = m_strFirstValue;
    } else {
        switch (m_nKind) {
        case kValueList:
            if (m_nCurrent + 1 < 0 || static_cast<size_t>(m_nCurrent + 1) >= m_values.size())
                return false;
            text = m_values[static_cast<size_t>(m_nCurrent + 1)];
            break;
        case kSpan: {
            std::vector<int32_t> indices = m_spanIndices;
            if (indices.empty() || !StepOdometer(indices, m_ranges))
                return false;
            m_spanIndices = indices;
            text = SpanText(indices);
            break;
        }
        case kNumber:
            // With count 20, a matched 20 has no next value, while a matched 19 gives "20".
            if (m_nCurrent >= m_nCount)
                return false;
            text = NumberText(static_cast<int64_t>(m_nCurrent) + 1);
            break;
        default:
            trel_LogMessage(TREL_LOG_ERRORB, u"trelRevPos::GetNext() -- Not valid position type: %d", m_nKind);
            return false;
        }
    }
    value = withPrefix ? m_strPrefix + text : text;
    return true;
}

// An optional position's first value is empty, since it may be absent.
bool trelRevPos::GetFirstValue(trelString& value, bool /*present*/, bool withPrefix) const
{
    if (m_bOptional)
        value.clear();
    else
        value = withPrefix ? m_strPrefix + m_strFirstValue : m_strFirstValue;
    return true;
}

// A number's count is the limit minus the start plus one: 1 to 20 gives 20 and 0 to 20 gives 21. A
// span's count is the product of its range sizes, held at kMaxListedValues + 1 so it cannot
// overflow and GetAllValues can tell there are too many.
int64_t trelRevPos::ValueCount() const
{
    switch (m_nKind) {
    case kValueList:
        return static_cast<int64_t>(m_values.size());
    case kNumber:
        return static_cast<int64_t>(m_nCount) - (m_bZeroStart ? 0 : 1) + 1;
    case kSpan: {
        int64_t count = m_ranges.empty() ? 0 : 1;
        for (const trelString& range : m_ranges)
            count = std::min<int64_t>(count * static_cast<int64_t>(range.size()), kMaxListedValues + 1);
        return count;
    }
    default:
        return 0;
    }
}

// An optional last position adds an empty string for its absent reading.
bool trelRevPos::GetAllValues(trelStringArray& values) const
{
    values.clear();
    if (ValueCount() > kMaxListedValues)
        return false;
    GetFirstValues(static_cast<size_t>(ValueCount()), values);
    if (m_bOptional && !m_pNext)
        values.emplace_back();
    return true;
}

// Values come in stepping order up to count; a span starts from all-zero indices and stops once
// the odometer wraps.
void trelRevPos::GetFirstValues(size_t count, trelStringArray& values) const
{
    values.clear();
    switch (m_nKind) {
    case kValueList:
        values.assign(m_values.begin(), m_values.begin() + static_cast<ptrdiff_t>(std::min(count, m_values.size())));
        break;
    case kNumber:
        for (int64_t v = m_bZeroStart ? 0 : 1; v <= m_nCount && values.size() < count; ++v)
            values.push_back(NumberText(v));
        break;
    case kSpan: {
        if (m_ranges.empty() || count == 0)
            break;
        std::vector<int32_t> indices(m_ranges.size(), 0);
        do {
            values.push_back(SpanText(indices));
        } while (values.size() < count && StepOdometer(indices, m_ranges));
        break;
    }
    default:
        break;
    }
}

// The matched text, prefix included, is compared with the first value ignoring case; it means
// anything only after a Match.
bool trelRevPos::IsFirstValue() const
{
    return trel_EqualsNoCase(m_strMatched, m_strPrefix + m_strFirstValue);
}

// Only a position without a next one may be optional or carry a working-copy identifier, because
// Match looks at these only at the end of the chain.
bool trelRevPos::SetOptional()
{
    if (m_pNext)
        return false;
    m_bOptional = true;
    return true;
}

bool trelRevPos::SetWorkingCopyId(trelStringView identifier)
{
    if (m_pNext)
        return false;
    m_strWorkingCopyId.assign(identifier);
    return true;
}

// A span reports its indices per place; a list reports its matched index and a number its matched
// value, -1 when nothing is matched.
std::vector<int32_t> trelRevPos::GetMatchOrdinal() const
{
    if (m_nKind == kSpan)
        return m_spanIndices;
    return {m_nCurrent};
}
