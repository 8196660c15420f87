/*
 * Exercises trelRevPos through chains built as a scheme links them, by the Chain helper below,
 * reusing one chain across many labels where a test allows. The tests cover matching with
 * backtracking, span ranges, definitions Init refuses, listing and stepping values, the optional
 * last position with its working-copy identifier, and digit strings too long for any integer.
 * Tests that check messages open a trelServerLogScope per case and search its collected text. Each
 * case table runs under SCOPED_TRACE, so a failure names its label or its index in the table.
 */
#include "lifecycle/trelRevPos.h"

#include "testsupport/trelServerLogScope.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The arguments of one Init call: the kind, the cells of the definition and the separator written
// in front of the value.
struct PositionDef {
    int32_t kind;
    trelStringArray data;
    trelString prefix;
};

// A chain of positions as the scheme links them; the last may be optional
// and carries the working-copy identifier.
struct Chain {
    // head owns the whole chain; positions keeps raw pointers in chain order, valid only while
    // head lives.
    std::unique_ptr<trelRevPos> head;
    std::vector<trelRevPos*> positions;

    // Every definition is expected to pass Init. The identifier defaults to "+", so a label such
    // as B-05+ reads as the working copy of B-05.
    explicit Chain(const std::vector<PositionDef>& defs, bool lastOptional = false, trelStringView wc = u"+")
    {
        for (const PositionDef& def : defs) {
            auto position = std::make_unique<trelRevPos>();
            EXPECT_TRUE(position->Init(def.kind, def.data, def.prefix));
            // The pointer is taken before the move, which leaves position empty.
            trelRevPos* raw = position.get();
            if (!head)
                head = std::move(position);
            else
                positions.back()->SetNextPosition(std::move(position));
            positions.push_back(raw);
        }
        if (lastOptional) {
            EXPECT_TRUE(positions.back()->SetOptional());
        }
        // Set on the last position only; a position with a next one refuses it, as
        // OnlyTheLastPositionTakesOptionalOrWorkingCopy shows.
        EXPECT_TRUE(positions.back()->SetWorkingCopyId(wc));
    }
    int32_t Match(trelStringView text, bool& wc, bool& optional)
    {
        // Match expects a reset chain; without this the state of the previous label would carry
        // into the next one, since tests reuse one chain across cases.
        for (trelRevPos* p : positions)
            p->ResetMatchState();
        return head->Match(text, wc, optional);
    }
    int32_t Match(trelStringView text)
    {
        // For tests that check only the result; both flags are dropped.
        bool wc = false, optional = false;
        return Match(text, wc, optional);
    }
};

// One span place, A to Z, with no separator.
const PositionDef kLetters{trelRevPos::kSpan, {u"A", u"Z"}, u""};
// Padded to the width of 99, so always exactly two digits, behind a "-" separator.
const PositionDef kPadded{trelRevPos::kNumber, {u"01", u"99"}, u"-"};

TEST(trelRevPos, DefaultChainMatchesLabelsAndKeepsTheTextOfEachPosition)
{
    struct Case {
        const char16_t* label;
        int32_t result;
        const char16_t* primary;
        const char16_t* secondary;
    };
    const Case cases[] = {
        {u"B-05", 1, u"B", u"-05"},       {u"b-05", -1, nullptr, nullptr}, // span places take capitals only
        {u"B-5", -1, nullptr, nullptr},                                    // a padded number reads exactly its width
        {u"B-100", -1, nullptr, nullptr},                                  // and 100 is over 99
        {u"B-00", -1, nullptr, nullptr},                                   // the first value is 01
        {u"B_05", -1, nullptr, nullptr},  {u"B-05+", 1, u"B", u"-05"},     // the working copy of B-05
    };
    // One chain serves every case, relying on the reset inside Chain::Match.
    Chain chain({kLetters, kPadded});
    for (const Case& c : cases) {
        // Each UTF-16 unit is narrowed to a char for the trace; the labels here are ASCII.
        SCOPED_TRACE(std::string(c.label, c.label + std::char_traits<char16_t>::length(c.label)).c_str());
        EXPECT_EQ(chain.Match(c.label), c.result);
        if (c.result == 1) {
            EXPECT_EQ(chain.positions[0]->GetMatched(), c.primary);
            // The matched text of a position includes its separator: -05, not 05.
            EXPECT_EQ(chain.positions[1]->GetMatched(), c.secondary);
        }
    }
}

TEST(trelRevPos, BacktrackingLetsTheLaterPositionsDecideTheLength)
{
    struct Case {
        const char16_t* label;
        std::vector<PositionDef> defs;
        int32_t result;
        std::vector<const char16_t*> matched;
    };
    const PositionDef listAAB{trelRevPos::kValueList, {u"A", u"AB"}, u""};
    const PositionDef oneToNine{trelRevPos::kNumber, {u"1", u"9"}, u""};
    const PositionDef oneTo99{trelRevPos::kNumber, {u"1", u"99"}, u""};
    // In each case the first position would succeed alone on a longer or shorter read; only the
    // position behind it can tell which read leaves a remainder it accepts.
    const Case cases[] = {
        // A is tried first and leaves B1, which the number cannot read.
        {u"AB1", {listAAB, oneToNine}, 1, {u"AB", u"1"}},
        // 12 is offered before 1; the list behind decides.
        {u"12X", {oneTo99, {trelRevPos::kValueList, {u"X", u"2X"}, u""}}, 1, {u"12", u"X"}},
        {u"12X", {oneTo99, {trelRevPos::kValueList, {u"2X"}, u""}}, 1, {u"1", u"2X"}},
        // 12 and then 1 are tried; nothing fits and the match ends.
        {u"12X", {oneTo99, {trelRevPos::kValueList, {u"Y"}, u""}}, -1, {}},
        // Each length of an unpadded number is tried, even when a shorter
        // one reads the same value: 00 leaves X, 0 leaves 0X.
        {u"00X", {{trelRevPos::kNumber, {u"0", u"99"}, u""}, {trelRevPos::kValueList, {u"0X"}, u""}}, 1, {u"0", u"0X"}},
        // A span behind a position that backtracks reads the same characters
        // again at its new start: A+B leaves B5 to a number that cannot read
        // it, AB+B+5 fits.
        {u"ABB5", {listAAB, {trelRevPos::kSpan, {u"B", u"C"}, u""}, oneToNine}, 1, {u"AB", u"B", u"5"}},
    };
    for (const Case& c : cases) {
        // The case index, found by pointer difference, names the failing row.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        Chain chain(c.defs);
        // ASSERT stops the test here, so matched texts are never checked after a wrong result.
        ASSERT_EQ(chain.Match(c.label), c.result);
        for (size_t i = 0; i < c.matched.size(); ++i)
            EXPECT_EQ(chain.positions[i]->GetMatched(), c.matched[i]) << i;
    }
}

// 3,000 cubed is 27,000,000,000 combinations.
TEST(trelRevPos, RepeatedListValuesDoNotMultiplyTheWork)
{
    // Three positions of 3,000 equal values each: trying every combination
    // would take 27 billion steps. A value that reads the same length as one
    // already refused leaves the same remainder and is passed over.
    const PositionDef same{trelRevPos::kValueList, trelStringArray(3000, u"A"), u""};
    Chain chain({same, same, same});
    // Each position can read only one length, one character, so after the first value of that
    // length is refused the other 2,999 are skipped; the B left at the end then fails in a few
    // steps.
    EXPECT_EQ(chain.Match(u"AAAB"), -1);
    EXPECT_EQ(chain.Match(u"AAA"), 1);
    // The first of the equal values is the one taken, so the ordinal is index 0.
    EXPECT_EQ(chain.positions[2]->GetMatchOrdinal(), std::vector<int32_t>{0});
}

TEST(trelRevPos, SpanRangesRunOverLettersAndDigits)
{
    struct Case {
        char16_t low, high;
        const char16_t* range; // null: refused
        const char* log;
    };
    const Case cases[] = {
        {u'A', u'Z', u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "The resulting destination range is: ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {u'X', u'2', u"XYZ012", "The resulting destination range is: XYZ012"},
        {u'8', u'B', u"89AB", nullptr},
        {u'2', u'X', u"23456789ABCDEFGHIJKLMNOPQRSTUVWX", nullptr},
        {u'3', u'3', u"3", nullptr},
        {u'Z', u'A', nullptr, "Unable to process. Low range and high range conflict: (Z, A)"},
        {u'9', u'0', nullptr, "Unable to process. Low range and high range conflict: (9, 0)"},
        {u'-', u'Z', nullptr, "trelRevPos::ExtractRange -- Error in span (4) (-) (Z)"},
        {u'\u00C9', u'Z', nullptr, "trelRevPos::ExtractRange -- Error in span (4)"}, // a letter outside A to Z
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // Collects only the messages logged during this case.
        trelServerLogScope log;
        trelRevPos position;
        trelString range;
        // The place number 4 is what appears as (4) in the error messages.
        EXPECT_EQ(position.ExtractRange(c.low, c.high, range, 4), c.range != nullptr);
        if (c.range) {
            EXPECT_EQ(range, c.range);
        }
        if (c.log) {
            EXPECT_TRUE(log.Contains(c.log)) << log.Text();
        }
    }
}

TEST(trelRevPos, InitRefusesDefinitionsItCannotUse)
{
    struct Case {
        int32_t kind;
        trelStringArray data;
        bool ok;
        const char* log;
    };
    // Some definitions are accepted but still logged: a low number other than 0 or 1, and a number
    // definition with a third cell. An empty value list is refused with no message checked.
    // 2147483647 is the largest upper value accepted; one more is refused.
    const Case cases[] = {
        {trelRevPos::kSpan,
         {u"A", u"ZZ"},
         false,
         "trelRevPos::Init() -- Unable to use span: character lengths are different"},
        {trelRevPos::kSpan,
         {u"", u""},
         false,
         "trelRevPos::Init() -- Error in building span range. Zero-length fields not allowed."},
        {trelRevPos::kSpan, {u"A", u"Z", u"Q"}, false, "trelRevPos::Init() -- Error on position type: 2"},
        {trelRevPos::kSpan, {u"AZ", u"ZA"}, false, "trelRevPos::Init() -- Span ranges invalid (low: AZ) (high: ZA)"},
        {trelRevPos::kSpan, {u"a", u"c"}, true, nullptr}, // made capitals
        {trelRevPos::kNumber, {u"1", u"0"}, false, "trelRevPos -- Init() Upper value out of bounds"},
        {trelRevPos::kNumber, {u"1", u""}, false, "trelRevPos -- Init() Upper value out of bounds"},
        {trelRevPos::kNumber, {u"1", u"2147483647"}, true, nullptr},
        {trelRevPos::kNumber, {u"1", u"2147483648"}, false, "trelRevPos -- Init() Upper value out of bounds"},
        {trelRevPos::kNumber,
         {u"1", u"99999999999999999999999999999999999999"},
         false,
         "trelRevPos -- Init() Upper value out of bounds"},
        {trelRevPos::kNumber, {u"5", u"9"}, true, "trelRevPos::Init() -- Low value is not 0 or 1"},
        {trelRevPos::kNumber, {u"1", u"9", u"x"}, true, "trelRevPos::Init()::Incorrect number of spans in data size"},
        {trelRevPos::kValueList, {}, false, nullptr},
        {7, {u"A", u"Z"}, false, "trelRevPos::Init() -- Not valid position type: 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        trelServerLogScope log;
        trelRevPos position;
        EXPECT_EQ(position.Init(c.kind, c.data, u""), c.ok);
        if (c.log) {
            EXPECT_TRUE(log.Contains(c.log)) << log.Text();
        }
    }
}

TEST(trelRevPos, ValuesAreListedInOrder)
{
    struct Case {
        PositionDef def;
        bool optionalLast;
        trelStringArray values;
    };
    // Spans step like an odometer, the last place fastest: A0, A1, then B0. The low number text
    // decides only padded or not, while the width comes from the upper text.
    const Case cases[] = {
        {{trelRevPos::kSpan, {u"A0", u"B1"}, u""}, false, {u"A0", u"A1", u"B0", u"B1"}},
        {{trelRevPos::kSpan, {u"X", u"2"}, u""}, false, {u"X", u"Y", u"Z", u"0", u"1", u"2"}},
        {{trelRevPos::kNumber, {u"01", u"05"}, u""}, false, {u"01", u"02", u"03", u"04", u"05"}},
        {{trelRevPos::kNumber, {u"0", u"3"}, u""}, false, {u"0", u"1", u"2", u"3"}},
        // The low text only says padded or not: 001 and 12 pad to two.
        {{trelRevPos::kNumber, {u"001", u"12"}, u""},
         false,
         {u"01", u"02", u"03", u"04", u"05", u"06", u"07", u"08", u"09", u"10", u"11", u"12"}},
        {{trelRevPos::kNumber, {u"5", u"9"}, u""}, false, {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"}},
        {{trelRevPos::kValueList, {u"Proto", u"Pilot"}, u""}, true, {u"Proto", u"Pilot", u""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        trelRevPos position;
        ASSERT_TRUE(position.Init(c.def.kind, c.def.data, c.def.prefix));
        if (c.optionalLast) {
            // A lone position is the last of its own chain, so SetOptional succeeds and an empty
            // value is listed last.
            ASSERT_TRUE(position.SetOptional());
        }
        trelStringArray values;
        EXPECT_TRUE(position.GetAllValues(values));
        EXPECT_EQ(values, c.values);
        trelStringArray firstTwo;
        position.GetFirstValues(2, firstTwo);
        // Every case lists at least two values, so the slice of the first two is in range.
        EXPECT_EQ(firstTwo, trelStringArray(c.values.begin(), c.values.begin() + 2));
    }
}

TEST(trelRevPos, HugePositionsGiveTheirFirstValuesButRefuseAFullList)
{
    trelRevPos number;
    // 1 to 2147483647 is 2,147,483,647 values.
    ASSERT_TRUE(number.Init(trelRevPos::kNumber, {u"1", u"2147483647"}, u""));
    trelRevPos span;
    // Six places of 26 letters and then 10, 10, 10, 10 and 10 digits: 26 × 10^5 = 2,600,000
    // values, both positions above kMaxListedValues of 1,000,000.
    ASSERT_TRUE(span.Init(trelRevPos::kSpan, {u"A00000", u"Z99999"}, u""));
    for (trelRevPos* position : {&number, &span}) {
        // Starts non-empty to show that a refusal clears the list instead of leaving old values.
        trelStringArray values{u"kept?"};
        EXPECT_FALSE(position->GetAllValues(values));
        EXPECT_TRUE(values.empty());
    }
    trelStringArray first;
    number.GetFirstValues(2, first);
    EXPECT_EQ(first, (trelStringArray{u"1", u"2"}));
    // The earlier contents of first are replaced, not appended to.
    span.GetFirstValues(2, first);
    EXPECT_EQ(first, (trelStringArray{u"A00000", u"A00001"}));
    trelRevPos one;
    ASSERT_TRUE(one.Init(trelRevPos::kValueList, {u"Only"}, u""));
    // Asking for more values than the position has gives only the ones it has.
    one.GetFirstValues(2, first);
    EXPECT_EQ(first, trelStringArray{u"Only"});
}

TEST(trelRevPos, NextValueStepsThePositionOrHasNone)
{
    struct Case {
        PositionDef def;
        const char16_t* label;
        const char16_t* next; // null: none
    };
    // AZ to BA carries into the first place; Z to 0 runs from letters into digits; 9 to 10 grows
    // an unpadded number by one digit. A list value matched as pilot yields the next value spelled
    // as defined, Prod. The last value of each position has no next.
    const Case cases[] = {
        {{trelRevPos::kSpan, {u"AA", u"ZZ"}, u""}, u"AZ", u"BA"},
        {{trelRevPos::kSpan, {u"AA", u"ZZ"}, u""}, u"ZZ", nullptr},
        {{trelRevPos::kSpan, {u"X", u"2"}, u""}, u"Z", u"0"},
        {{trelRevPos::kNumber, {u"01", u"99"}, u""}, u"09", u"10"},
        {{trelRevPos::kNumber, {u"01", u"99"}, u""}, u"99", nullptr},
        {{trelRevPos::kNumber, {u"1", u"99"}, u""}, u"9", u"10"},
        {{trelRevPos::kValueList, {u"Proto", u"Pilot", u"Prod"}, u""}, u"pilot", u"Prod"},
        {{trelRevPos::kValueList, {u"Proto", u"Pilot", u"Prod"}, u""}, u"Prod", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        Chain chain({c.def});
        ASSERT_EQ(chain.Match(c.label), 1);
        // Preset to show that GetNext overwrites the value and leaves it empty when there is none.
        trelString value = u"stale";
        // present true: the label held this position. The prefix is empty, so withPrefix changes
        // nothing here.
        EXPECT_EQ(chain.positions[0]->GetNext(value, true, true), c.next != nullptr);
        EXPECT_EQ(value, c.next ? c.next : u"");
    }
}

TEST(trelRevPos, OptionalLastPositionMayBeAbsent)
{
    // The padded secondary, -01 to -99, is optional; the identifier stays "+".
    Chain chain({kLetters, kPadded}, /*lastOptional=*/true);
    struct Case {
        const char16_t* label;
        int32_t result;
        bool wc;
        bool optionalPresent;
    };
    // A- fails because a separator without a number is not an absent position; A++ fails because
    // the identifier is taken once.
    const Case cases[] = {
        {u"A", 1, false, false},   {u"A+", 1, true, false},   {u"A-01", 1, false, true},
        {u"A-01+", 1, true, true}, {u"A-", -1, false, false}, {u"A++", -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // The flags start opposite to the expected values, so each check shows that Match wrote
        // them.
        bool wc = !c.wc, optional = !c.optionalPresent;
        ASSERT_EQ(chain.Match(c.label, wc, optional), c.result);
        if (c.result != 1)
            continue;
        EXPECT_EQ(wc, c.wc);
        EXPECT_EQ(optional, c.optionalPresent);
        EXPECT_EQ(chain.positions[1]->IsPresent(), c.optionalPresent);
    }
    // The absent secondary's next value is its first: A gives A-01.
    ASSERT_EQ(chain.Match(u"A"), 1);
    trelString value;
    // present false for the absent secondary: its next value is its first, given with the
    // separator.
    EXPECT_TRUE(chain.positions[1]->GetNext(value, false, true));
    EXPECT_EQ(value, u"-01");
    // Nothing was read for the absent secondary, so its ordinal is -1.
    EXPECT_EQ(chain.positions[1]->GetMatchOrdinal(), std::vector<int32_t>{-1});
    // A position before it that is stepped drops the optional one.
    EXPECT_TRUE(chain.positions[1]->GetFirstValue(value, false, true));
    EXPECT_EQ(value, u"");
}

TEST(trelRevPos, LongDigitStringsNeverOverflow)
{
    // The upper text carries leading zeros but its value is 99, well inside int32.
    Chain chain({kLetters, {trelRevPos::kNumber, {u"1", u"000000000000000000000099"}, u"-"}});
    // Leading zeros are read, and 24 digits still give 42.
    EXPECT_EQ(chain.Match(u"A-000000000000000000000042"), 1);
    EXPECT_EQ(chain.positions[1]->GetMatchOrdinal(), std::vector<int32_t>{42});
    // 23 nines saturate instead of wrapping, so the value stays above 99 and the label is refused.
    EXPECT_EQ(chain.Match(u"A-99999999999999999999999"), -1);
    // 5,000 digits would overflow any integer; the saturating read only fails the match.
    EXPECT_EQ(chain.Match(u"A-" + trelString(5000, u'9')), -1);
}

TEST(trelRevPos, FirstValueComparesWithoutRegardToCase)
{
    Chain chain({{trelRevPos::kValueList, {u"Proto", u"Pilot"}, u""}, kPadded});
    ASSERT_EQ(chain.Match(u"PROTO-01"), 1);
    // PROTO reads as Proto, the first list value despite the case, and 01 is the first padded
    // number.
    EXPECT_TRUE(chain.positions[0]->IsFirstValue());
    EXPECT_TRUE(chain.positions[1]->IsFirstValue());
    ASSERT_EQ(chain.Match(u"Pilot-02"), 1);
    EXPECT_FALSE(chain.positions[0]->IsFirstValue());
    EXPECT_FALSE(chain.positions[1]->IsFirstValue());
}

TEST(trelRevPos, OnlyTheLastPositionTakesOptionalOrWorkingCopy)
{
    // Neither flag is set, so the secondary is not optional and "+" stays the working-copy
    // identifier.
    Chain chain({kLetters, kPadded});
    // The primary has a next position, so both setters refuse it and leave it unchanged.
    EXPECT_FALSE(chain.positions[0]->SetOptional());
    EXPECT_FALSE(chain.positions[0]->SetWorkingCopyId(u"*"));
    EXPECT_FALSE(chain.positions[0]->IsOptional());
    // "*" was never accepted as an identifier, so the star cannot be read.
    EXPECT_EQ(chain.Match(u"A*-01"), -1);
}

} // namespace
