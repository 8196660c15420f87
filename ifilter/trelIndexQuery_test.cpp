/*
 * Checks the index query parser and its matchers against fixed tables of inputs and expected
 * results. Conditions are parsed inside a fixed SELECT and compared through the tree text Describe
 * gives. Whole statements are checked field by field, and each text in a list of malformed ones
 * must fail with a syntax error. ContainsWords and Like run on pairs of value and pattern, and
 * LikeWordPrefixes runs on patterns with the word prefixes they must yield; each table loop
 * attaches its input so a failing row can be told apart.
 */
#include "ifilter/trelIndexQuery.h"
#include "platform/trelTextConvert.h"

#include <gtest/gtest.h>

namespace {

// Parses a whole statement and reduces it to one comparable string: "error: " plus the message on
// failure, "-" when the statement has no WHERE, and otherwise the condition's tree from Describe
// in UTF-8.
std::string Where(trelStringView query)
{
    trelIndexStatement st;
    trelString error;
    if (!trelIndexQuery::Parse(query, st, error))
        return "error: " + trel_Utf16ToUtf8(error);
    return st.where ? trel_Utf16ToUtf8(trelIndexQuery::Describe(*st.where)) : "-";
}

TEST(IndexQuery, ConditionsParseIntoTreesWithAndBeforeOr)
{
    struct Case {
        const char16_t* where;
        const char* tree;
    };
    // CONTAINS words come out folded to lower case, while LIKE patterns keep their case. The third
    // case shows AND binding first: b and c group under AND, and that group is the right side of
    // OR. A quoted phrase and a bare word that end in * give the same prefix tree. In the keyword
    // case, "NOT NOT LIKE 'b'" is a NOT LIKE on a column named NOT, and "AND AND LIKE 'c'" is an
    // AND over a column named AND.
    const Case cases[] = {
        {u"CONTAINS(owner, 'S_')", "CONTAINS(owner \"s_\")"},
        {u"descr LIKE 'S_%gear%'  AND CONTAINS(owner, 'S_') ", "(AND LIKE(descr 'S_%gear%') CONTAINS(owner \"s_\"))"},
        {u"a LIKE 'x' OR b LIKE 'y' AND c NOT LIKE 'z'", "(OR LIKE(a 'x') (AND LIKE(b 'y') NOT LIKE(c 'z')))"},
        {u"(a LIKE 'x' OR b LIKE 'y') AND NOT CONTAINS(c, ' \"S_Long bracket\" ')",
         "(AND (OR LIKE(a 'x') LIKE(b 'y')) (NOT CONTAINS(c \"s_long bracket\")))"},
        {u"CONTAINS(rev, ' \"S_ab*\" ')", "CONTAINS(rev \"s_ab*\")"},
        {u"CONTAINS(rev, 'S_ab*')", "CONTAINS(rev \"s_ab*\")"},
        // Escapes inside literals: '' for ', "" and ** inside a phrase.
        {u"CONTAINS(x, ' \"S_it''s \"\"AND\"\" (OR) 5**2\" ')", "CONTAINS(x \"s_it's \"and\" (or) 5*2\")"},
        {u"x LIKE 'S_%[%][_][[]--%'", "LIKE(x 'S_%[%][_][[]--%')"},
        // A column may be named like a keyword.
        {u"NOT LIKE 'a' OR NOT NOT LIKE 'b' AND AND LIKE 'c' OR CONTAINS LIKE 'd'",
         "(OR (OR LIKE(NOT 'a') (AND NOT LIKE(NOT 'b') LIKE(AND 'c'))) LIKE(CONTAINS 'd'))"},
        {u"NOT NOT a LIKE 'b'", "(NOT (NOT LIKE(a 'b')))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(trel_Utf16ToUtf8(c.where));
        // Each condition is appended to the same SELECT, so only the WHERE part varies between
        // rows.
        EXPECT_EQ(Where(u"SELECT rank FROM Scope() WHERE " + trelString(c.where)), c.tree);
    }
}

TEST(IndexQuery, StatementsAndTheirErrors)
{
    trelIndexStatement st;
    trelString error;
    // The doubled quote in the PROPID literal becomes one quote, tabs separate words as blanks do,
    // and the lowercase "as" is still read as the keyword; the alias keeps its case as written.
    ASSERT_TRUE(trelIndexQuery::Parse(u"SET PROPERTYNAME 'd5cdd505-2e9c-101b-9397-08002b2cf9ae' PROPID 'Part No.''s'"
                                      u"\t\tas Part_No__s",
                                      st, error))
        << trel_Utf16ToUtf8(error);
    EXPECT_EQ(st.kind, trelIndexStatement::Kind::SetPropertyName);
    EXPECT_EQ(st.propertyName, u"Part No.'s");
    EXPECT_EQ(st.alias, u"Part_No__s");

    // Lowercase keywords, a lowercase scope() and a mixed-case DESC all parse; the first ORDER BY
    // entry is ascending and the second descending, and without WHERE the tree stays null.
    ASSERT_TRUE(trelIndexQuery::Parse(u"select rank, docname from scope() order by docname, modifd desc, RANK DESC", st,
                                      error));
    EXPECT_EQ(st.columns, (std::vector<trelString>{u"rank", u"docname"}));
    ASSERT_EQ(st.orderBy.size(), 3u);
    EXPECT_FALSE(st.orderBy[0].descending);
    EXPECT_TRUE(st.orderBy[1].descending);
    EXPECT_EQ(st.where, nullptr);

    // Each text breaks one rule: empty or unclosed parentheses, a dangling AND, an unterminated
    // literal, two literals in a row, two bare words in CONTAINS, an unclosed or empty phrase, a *
    // that is not at the end of a phrase, text after a phrase, a scope other than Scope(), no
    // columns, an unknown verb, a SET without AS, and empty input.
    const char16_t* bad[] = {
        u"SELECT rank FROM Scope() WHERE ()",
        u"SELECT rank FROM Scope() WHERE (",
        u"SELECT rank FROM Scope() WHERE CONTAINS(a, 'x') AND",
        u"SELECT rank FROM Scope() WHERE a LIKE 'x",
        u"SELECT rank FROM Scope() WHERE a LIKE 'x' 'y'",
        u"SELECT rank FROM Scope() WHERE CONTAINS(a, 'two words')",
        u"SELECT rank FROM Scope() WHERE CONTAINS(a, ' \"open ')",
        u"SELECT rank FROM Scope() WHERE CONTAINS(a, ' \"a*b\" ')",
        u"SELECT rank FROM Scope() WHERE CONTAINS(a, ' \"\" ')",
        u"SELECT rank FROM Scope() WHERE CONTAINS(a, ' \"x\" y')",
        u"SELECT rank FROM Somewhere()",
        u"SELECT FROM Scope()",
        u"DELETE FROM docs",
        u"SET PROPERTYNAME 'g' PROPID 'n'",
        u"",
    };
    for (const char16_t* text : bad) {
        SCOPED_TRACE(trel_Utf16ToUtf8(text));
        // Parse must fail, and its message must contain "Syntax error".
        EXPECT_FALSE(trelIndexQuery::Parse(text, st, error));
        EXPECT_NE(error.find(u"Syntax error"), trelString::npos) << trel_Utf16ToUtf8(error);
    }
    // Deep nesting is refused, not a stack overflow.
    trelString deep = u"SELECT rank FROM Scope() WHERE " + trelString(100000, u'(');
    // 100000 opening parentheses must be refused; only the failure is checked here, not the
    // message.
    EXPECT_FALSE(trelIndexQuery::Parse(deep, st, error));
}

TEST(IndexQuery, ContainsMatchesWholeWordsInOrderAndLikeTheWholeValue)
{
    struct Case {
        const char16_t* value;
        std::vector<trelString> words;
        bool prefix;
        bool match;
    };
    // A phrase matches only whole words that stand next to each other: "s_bracket bracket" fails
    // because "S_Long" stands between them, and "s_" does not match "S_ann". Only the last word
    // may be a prefix, a tab separates words as a blank does, and the value is compared folded.
    const Case contains[] = {
        {u"S_Bracket S_Long bracket", {u"s_long", u"bracket"}, false, true},
        {u"S_Bracket S_Long bracket", {u"s_bracket", u"bracket"}, false, false},
        {u"S_ S_Default", {u"s_"}, false, true},
        {u"S_ann", {u"s_"}, false, false},
        {u"S_Gearbox", {u"s_gear"}, true, true},
        {u"S_Gearbox", {u"s_gear"}, false, false},
        {u"S_GEAR\tbox", {u"s_gear", u"bo"}, true, true},
        {u"", {u"s_"}, false, false},
    };
    for (const Case& c : contains)
        EXPECT_EQ(trelIndexQuery::ContainsWords(c.value, c.words, c.prefix), c.match) << trel_Utf16ToUtf8(c.value);

    struct LikeCase {
        const char16_t* value;
        const char16_t* pattern;
        bool match;
    };
    // The pattern must cover the whole value, without regard to case: "S_%gear" matches "S_Big
    // Gear" but not "S_Gears", whose trailing s is left over. In "S_" the _ is any one character,
    // so "Sx" matches, while "S_x" is one character too long. An unclosed [ stands for itself, and
    // "%" matches the empty value.
    const LikeCase likes[] = {
        {u"S_Big Gear", u"S_%gear%", true},
        {u"S_Big Gear", u"S_%gear", true},
        {u"S_Gears", u"S_%gear", false},
        {u"S_", u"S_", true},
        {u"S_x", u"S_", false},
        {u"Sx", u"S_", true},
        {u"S_50%", u"S_%[%]", true},
        {u"S_50x", u"S_%[%]", false},
        {u"S_a_b", u"S_%[_]b", true},
        {u"S_a-b", u"S_%[_]b", false},
        {u"S_[x]", u"S_[[]x]", true},
        {u"S_c", u"S_[a-c]", true},
        {u"S_d", u"S_[a-c]", false},
        {u"S_d", u"S_[^a-c]", true},
        {u"S_[", u"S_[", true},
        {u"S_ab", u"%%b", true},
        {u"", u"%", true},
        {u"S_aXbXc", u"%x%x%", true},
    };
    for (const LikeCase& c : likes)
        EXPECT_EQ(trelIndexQuery::Like(c.value, c.pattern), c.match)
            << trel_Utf16ToUtf8(c.value) << " " << trel_Utf16ToUtf8(c.pattern);
}

// What a LIKE pattern tells of the words a matching value must hold: the
// candidates of the catalog's word table rest on it.
TEST(IndexQuery, LikePatternsGiveTheWordPrefixesEveryMatchHolds)
{
    struct Case {
        const char16_t* pattern;
        std::vector<trelString> prefixes;
    };
    // Only text at the pattern's start or after a blank counts, and it runs up to a wildcard or a
    // blank. In "S_%item 12%" that gives "s" (cut at _) and "12", while "item" follows % and is
    // dropped. A one-character set such as [8] counts as its character, giving "m8". A range such
    // as [a-c] ends the prefix at once, and "[ ]" acts as a blank before y.
    const Case cases[] = {
        {u"S_%item 12%", {u"s", u"12"}},
        {u"Bolt M[8] x", {u"bolt", u"m8", u"x"}},
        {u"%[_]b c", {u"c"}},
        {u"a_b [a-c]d e%", {u"a", u"e"}},
        {u"%", {}},
        {u"", {}},
        {u"  x", {u"x"}},
        {u"ÉA b", {u"éa", u"b"}},
        {u"[ ]y[^z]", {u"y"}},
        {u"S_[", {u"s"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trelIndexQuery::LikeWordPrefixes(c.pattern), c.prefixes) << trel_Utf16ToUtf8(c.pattern);
}

} // namespace
