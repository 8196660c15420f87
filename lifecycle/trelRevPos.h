#pragma once
// One position of a stock revision label (primary, secondary or tertiary):
// its values, the separator written in front of it, and the state of the
// last match. Three kinds:
//   1 value list      any texts in the order given (A, B, C; Proto, Pilot);
//   2 character span  a fixed number of places, each running over a range
//                     of capitals and digits, stepped like an odometer
//                     (A to Z; AA to ZZ; X to 2 runs X, Y, Z, 0, 1, 2);
//   3 number          0 or 1 up to an upper value, padded with zeros to the
//                     upper value's width or not (01 to 99; 1 to 999).
//
// The positions of a scheme form a chain: each owns the next. Match walks
// the chain with backtracking, so that a position that can read more than
// one length of text (list values that are prefixes of one another, a number
// without leading zeros) lets the positions behind it decide. The last
// position may be optional (absent from a label) and carries the
// working-copy identifier, the suffix that marks a label as a working copy.
//
// Separators and list values compare without regard to case; span places
// take capitals and digits exactly; numbers take ASCII digits only. Numbers
// read from a definition or a label never overflow: a digit string of any
// length saturates, so an upper value beyond int32 is refused by Init and a
// long label simply does not match.
//
// Thread-safety: none of its own. Matching changes the position's state;
// the owning scheme serialises every call under its lock.
#include "platform/trelString.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class trelRevPos {
public:
    static constexpr int32_t kValueList = 1;
    static constexpr int32_t kSpan = 2;
    static constexpr int32_t kNumber = 3;
    // GetAllValues refuses a position with more values than this: listing
    // them would take the memory of the server.
    static constexpr int64_t kMaxListedValues = 1000000;

    trelRevPos();
    virtual ~trelRevPos();
    trelRevPos(const trelRevPos&) = delete;
    trelRevPos& operator=(const trelRevPos&) = delete;

    // Sets the position up from the cells of its definition file: kind 1
    // the values; kinds 2 and 3 the low and the high value. Logs and answers
    // false for a definition it cannot use.
    bool Init(int32_t kind, const trelStringArray& data, trelStringView prefix);
    // The characters of one span place from low to high (capitals and
    // digits; a letter running into digits goes A..Z then 0..).
    bool ExtractRange(char16_t low, char16_t high, trelString& range, int32_t place);

    // Recognises this position and every one behind it at the start of text:
    // 1 when the whole text is taken, -1 otherwise. The flags are cleared on
    // entry and mean something only after 1. Callers reset the chain first
    // (ResetMatchState on every position).
    int32_t Match(trelStringView text, bool& isWorkingCopy, bool& optionalPresent);
    // One matching step against the input of the current match: 1 when a
    // new value was read (remainder and matched set), -1 when there is no
    // further way to read it.
    int32_t MatchNext();
    // Current to -1, span indices to -1, present false.
    void ResetMatchState();

    // The value after the one last matched (present: the label held this
    // position; for the optional position the first value when not).
    // False and an empty value when there is none.
    bool GetNext(trelString& value, bool present, bool withPrefix);
    // The value the position takes when one before it is stepped: empty for
    // the optional position. Always true.
    bool GetFirstValue(trelString& value, bool present, bool withPrefix) const;
    // Every value in order (an empty one last for the optional last
    // position). False and an empty list beyond kMaxListedValues.
    bool GetAllValues(trelStringArray& values) const;
    // The first count values in order, as GetAllValues lists them, without
    // listing the others; fewer when the position has fewer.
    void GetFirstValues(size_t count, trelStringArray& values) const;
    // Whether the last match read this position's first value.
    bool IsFirstValue() const;

    // Only on the last position of a chain: true; elsewhere nothing changes.
    bool SetOptional();
    bool SetWorkingCopyId(trelStringView identifier);

    // The chain.
    void SetNextPosition(std::unique_ptr<trelRevPos> next) { m_pNext = std::move(next); }
    trelRevPos* GetNextPosition() const { return m_pNext.get(); }

    void SetName(trelStringView name) { m_strName.assign(name); }
    const trelString& GetName() const { return m_strName; }
    int32_t GetKind() const { return m_nKind; }
    bool IsOptional() const { return m_bOptional; }
    const trelString& GetPrefix() const { return m_strPrefix; }
    const trelString& GetMatched() const { return m_strMatched; }
    const trelString& GetRemainder() const { return m_strRemainder; }
    bool IsPresent() const { return m_bPresent; }
    // The ordinal of the last match: the list index (kind 1), the number
    // (kind 3) or the place indices (kind 2), first place first; -1 where
    // nothing was read.
    std::vector<int32_t> GetMatchOrdinal() const;

private:
    bool HasPrefix(trelStringView text, size_t length) const;
    int32_t MatchNextList();
    int32_t MatchNextSpan();
    int32_t MatchNextNumber();
    void PrepareNumberRead();
    bool ReadNumber(size_t digits);
    trelString NumberText(int64_t value) const;
    int64_t ValueCount() const;
    // The value at odometer step (kind 2), indices given.
    trelString SpanText(const std::vector<int32_t>& indices) const;
    bool WasTried(size_t length) const;

    trelString m_strName;
    trelString m_strInput;
    trelString m_strRemainder;
    trelString m_strMatched;
    trelString m_strWorkingCopyId;
    int32_t m_nKind = 0;
    trelStringArray m_values;
    int32_t m_nCount = 0;
    bool m_bPadded = false;
    bool m_bZeroStart = false;
    bool m_bOptional = false;
    trelStringArray m_ranges;
    int32_t m_nWidth = 0;
    int32_t m_nCurrent = 0;
    int32_t m_nNextLength = 0;
    std::vector<int32_t> m_spanIndices;
    trelString m_strPrefix;
    std::unique_ptr<trelRevPos> m_pNext;
    bool m_bPresent = false;
    const trelString m_strLetters;
    const trelString m_strDigits;
    trelString m_strFirstValue;
    // Lengths of the texts read by the steps of the current match. A value
    // list step reading a length already read leaves the same remainder,
    // which the positions behind already refused: it is skipped, so a list
    // with repeated values cannot make a match take long.
    std::vector<char> m_triedLengths; // indexed by length
    // Kind 3: the values of the first 0, 1, 2 ... digits behind the prefix
    // of the current input (up to the width), so that each step reads in
    // constant time.
    std::vector<int64_t> m_digitValues;
};
