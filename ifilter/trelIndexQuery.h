#pragma once
// The indexing catalog's query language, parsed into a tree. Two statement
// forms exist:
//
//   SET PROPERTYNAME '<property set>' PROPID '<name>' AS <alias>
//   SELECT <col>, ... FROM Scope() [WHERE <cond>] [ORDER BY <col> [DESC], ...]
//
// A condition is CONTAINS(<col>, '<content>'), <col> [NOT] LIKE '<pattern>',
// NOT, AND, OR and parentheses; AND binds before OR. Keywords are caseless.
// In a '...' literal a doubled ' stands for one. A CONTAINS content is a word
// or a double-quoted phrase, in which "" stands for " and ** for *; a single
// * at its end makes the last word a prefix. Words are runs of non-blanks,
// compared without regard to case. A LIKE pattern knows % (any run), _ (one
// character) and [...] (one character of a set, ranges a-z, ^ negates);
// "[%]", "[_]" and "[[]" are the characters themselves.
//
// The literals end up in the tree as values: nothing of them is ever turned
// into another statement.
//
// Thread-safety: functions without state; a parsed tree is read-only.
#include "platform/trelString.h"

#include <memory>
#include <vector>

struct trelIndexCondition {
    enum class Kind { And, Or, Not, Contains, Like };
    Kind kind = Kind::Contains;
    std::unique_ptr<trelIndexCondition> left;  // And, Or, Not
    std::unique_ptr<trelIndexCondition> right; // And, Or
    trelString column;                         // Contains, Like: the alias as written
    // Contains: the words (folded) and whether the last is a prefix.
    std::vector<trelString> words;
    bool prefix = false;
    // Like: the pattern (after the literal's quotes), and NOT LIKE.
    trelString pattern;
    bool negated = false;
};

struct trelIndexOrder {
    trelString column;
    bool descending = false;
};

struct trelIndexStatement {
    enum class Kind { SetPropertyName, Select };
    Kind kind = Kind::Select;
    // SetPropertyName.
    trelString propertySet;
    trelString propertyName;
    trelString alias;
    // Select.
    std::vector<trelString> columns;
    std::unique_ptr<trelIndexCondition> where; // null without WHERE
    std::vector<trelIndexOrder> orderBy;
};

class trelIndexQuery {
public:
    // Parses one statement. False with a description of the first fault.
    static bool Parse(trelStringView text, trelIndexStatement& statement, trelString& error);
    // Whether the value holds the words one after another (the last as a
    // prefix when asked).
    static bool ContainsWords(trelStringView value, const std::vector<trelString>& words, bool prefix);
    // Whether the whole value matches the pattern, without regard to case.
    static bool Like(trelStringView value, trelStringView pattern);
    // The words of a value as CONTAINS sees them: runs of non-blanks, folded.
    static void SplitWords(trelStringView value, std::vector<trelString>& words);
    // Texts (folded) that some word of every value matching the pattern
    // begins with: the characters that stand at the pattern's start or after
    // a blank, up to the next wildcard or blank. None when the pattern tells
    // nothing of the kind.
    static std::vector<trelString> LikeWordPrefixes(trelStringView pattern);
    // The text as a tree, for tests and logs: (AND a b), (OR a b), (NOT a),
    // CONTAINS(col "w1 w2*"), LIKE(col 'p'), NOT LIKE(col 'p').
    static trelString Describe(const trelIndexCondition& condition);
};
