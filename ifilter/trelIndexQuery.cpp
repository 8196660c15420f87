/*
 * Parses the catalog's query text, a SET PROPERTYNAME statement or a SELECT over Scope() with a
 * WHERE tree and ORDER BY, into a trelIndexStatement. It also matches values against the parsed
 * conditions. Parser is a recursive-descent parser with one current token: Next lexes the
 * following token, the match helpers consume on success, and Fail records only the first error.
 * The matching helpers case-fold both sides. SplitWords is the word split used both for stored
 * words and for CONTAINS. Like compiles a pattern into items and matches them with one back-track
 * point. LikeWordPrefixes takes from the same items the literal word starts a pattern needs.
 */
#include "ifilter/trelIndexQuery.h"

#include "platform/trelCaseFold.h"
#include "platform/trelTextConvert.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace {

bool IsBlank(char16_t c)
{
    // Only these four ASCII characters separate tokens and words.
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}
bool IsIdentStart(char16_t c)
{
    // ASCII only; digits and other characters that cannot start a name lex as one-character
    // punctuation.
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}
bool IsIdentChar(char16_t c)
{
    return IsIdentStart(c) || (c >= u'0' && c <= u'9');
}

struct Token {
    enum class Kind { End, Ident, Literal, Punct };
    Kind kind = Kind::End;
    // offset is the token's start in the text, used for the error's position.
    trelString text; // identifier as written, literal unquoted, punctuation
    size_t offset = 0;
};

class Parser {
public:
    // Lexes the first token, so m_tok always holds the current one.
    explicit Parser(trelStringView text) : m_text(text) { Next(); }

    bool Statement(trelIndexStatement& st)
    {
        if (Keyword(u"SET"))
            return SetStatement(st);
        if (Keyword(u"SELECT"))
            return SelectStatement(st);
        return Fail(u"a statement begins with SET or SELECT");
    }

    // Empty on success; Parse reads it after a failure.
    trelString m_error;

private:
    // ---- tokens ----
    void Next()
    {
        while (m_pos < m_text.size() && IsBlank(m_text[m_pos]))
            ++m_pos;
        m_tok = Token();
        m_tok.offset = m_pos;
        if (m_pos >= m_text.size())
            return;
        const char16_t c = m_text[m_pos];
        if (IsIdentStart(c)) {
            size_t start = m_pos;
            while (m_pos < m_text.size() && IsIdentChar(m_text[m_pos]))
                ++m_pos;
            m_tok.kind = Token::Kind::Ident;
            m_tok.text = trelString(m_text.substr(start, m_pos - start));
            return;
        }
        // A doubled quote inside a literal is one quote, so 'it''s' gives it's. Running off the
        // end sets m_badLiteral and yields End, which AtEnd and Fail both recognise.
        if (c == u'\'') {
            ++m_pos;
            trelString value;
            for (;;) {
                if (m_pos >= m_text.size()) {
                    m_badLiteral = true;
                    m_tok.kind = Token::Kind::End;
                    return;
                }
                if (m_text[m_pos] == u'\'') {
                    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'\'') {
                        value += u'\'';
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                value += m_text[m_pos++];
            }
            m_tok.kind = Token::Kind::Literal;
            m_tok.text = std::move(value);
            return;
        }
        // Any other character, a digit included, is a one-character punctuation token.
        m_tok.kind = Token::Kind::Punct;
        m_tok.text = trelString(1, c);
        ++m_pos;
    }

    bool Fail(trelStringView what)
    {
        // Only the first failure is recorded, so enclosing rules that also fail while unwinding do
        // not overwrite the precise message. Fail always returns false.
        if (m_error.empty()) {
            trelString near = m_badLiteral                     ? trelString(u"an unterminated literal")
                              : m_tok.kind == Token::Kind::End ? trelString(u"the end")
                                                               : u"'" + m_tok.text + u"'";
            // For example: "Syntax error at 'x' (position 7): expected FROM".
            m_error = u"Syntax error at " + near + u" (position " + trel_Utf8ToUtf16(std::to_string(m_tok.offset)) +
                      u"): " + trelString(what);
        }
        return false;
    }

    bool IsKeyword(trelStringView word) const
    {
        // Case-insensitive and for identifiers only, so a quoted 'SET' is never a keyword.
        return m_tok.kind == Token::Kind::Ident && trel_EqualsNoCase(m_tok.text, word);
    }
    bool Keyword(trelStringView word)
    {
        if (!IsKeyword(word))
            return false;
        Next();
        return true;
    }
    bool Expect(trelStringView word)
    {
        if (Keyword(word))
            return true;
        return Fail(u"expected " + trelString(word));
    }
    bool Punct(char16_t c)
    {
        if (m_tok.kind != Token::Kind::Punct || m_tok.text[0] != c)
            return false;
        Next();
        return true;
    }
    bool ExpectPunct(char16_t c)
    {
        if (Punct(c))
            return true;
        return Fail(u"expected " + trelString(1, c));
    }
    bool Literal(trelString& out)
    {
        if (m_tok.kind != Token::Kind::Literal)
            return Fail(u"expected a quoted literal");
        out = m_tok.text;
        Next();
        return true;
    }
    // The kinds and texts of the next n tokens after the current one.
    struct Saved {
        size_t pos;
        Token tok;
        bool bad;
    };
    // Captures the lexer position, the current token and the bad-literal flag, so Ahead can lex
    // forward and undo it.
    Saved Save() const { return {m_pos, m_tok, m_badLiteral}; }
    void Restore(const Saved& s)
    {
        m_pos = s.pos;
        m_tok = s.tok;
        m_badLiteral = s.bad;
    }
    // Whether the tokens after the current one are these keywords or
    // punctuation, in order.
    bool Ahead(std::initializer_list<const char16_t*> words)
    {
        const Saved saved = Save();
        bool all = true;
        for (const char16_t* w : words) {
            Next();
            // A one-character word that cannot start a name is matched as punctuation, for example
            // u"("; any other word is matched as a keyword.
            const bool punct = w[0] && !w[1] && !IsIdentStart(w[0]);
            all = punct ? (m_tok.kind == Token::Kind::Punct && m_tok.text[0] == w[0]) : IsKeyword(w);
            if (!all)
                break;
        }
        Restore(saved);
        return all;
    }
    // Where a column must stand, any name is one (a column may be named
    // like a keyword).
    bool Column(trelString& out)
    {
        // Only an identifier is accepted; a quoted literal is never a column.
        if (m_tok.kind != Token::Kind::Ident)
            return Fail(u"expected a column name");
        out = m_tok.text;
        Next();
        return true;
    }
    // An unterminated literal also yields End, so the flag is checked as well.
    bool AtEnd() { return m_tok.kind == Token::Kind::End && !m_badLiteral ? true : Fail(u"expected the end"); }

    // ---- statements ----
    bool SetStatement(trelIndexStatement& st)
    {
        st.kind = trelIndexStatement::Kind::SetPropertyName;
        // Accepts SET PROPERTYNAME 'set' PROPID 'name' AS column. The && chain stops at the first
        // failure, which Fail has already recorded.
        return Expect(u"PROPERTYNAME") && Literal(st.propertySet) && Expect(u"PROPID") && Literal(st.propertyName) &&
               Expect(u"AS") && Column(st.alias) && AtEnd();
    }

    bool SelectStatement(trelIndexStatement& st)
    {
        st.kind = trelIndexStatement::Kind::Select;
        do {
            trelString col;
            if (!Column(col))
                return false;
            st.columns.push_back(std::move(col));
        } while (Punct(u','));
        // Scope must be followed by an empty pair of parentheses; keywords match in any case.
        if (!Expect(u"FROM") || !Expect(u"Scope") || !ExpectPunct(u'(') || !ExpectPunct(u')'))
            return false;
        if (Keyword(u"WHERE")) {
            st.where = Or();
            if (!st.where)
                return false;
        }
        if (Keyword(u"ORDER")) {
            if (!Expect(u"BY"))
                return false;
            do {
                trelIndexOrder order;
                if (!Column(order.column))
                    return false;
                // ASC is optional and changes nothing; order.descending keeps its initial value
                // unless DESC is given.
                if (Keyword(u"DESC"))
                    order.descending = true;
                else
                    Keyword(u"ASC");
                st.orderBy.push_back(std::move(order));
            } while (Punct(u','));
        }
        return AtEnd();
    }

    // ---- conditions ----
    using Node = std::unique_ptr<trelIndexCondition>;

    static Node Join(trelIndexCondition::Kind kind, Node left, Node right)
    {
        Node n = std::make_unique<trelIndexCondition>();
        n->kind = kind;
        n->left = std::move(left);
        n->right = std::move(right);
        return n;
    }

    // AND binds tighter than OR, and both group to the left: a OR b OR c gives (OR (OR a b) c).
    Node Or()
    {
        Node left = And();
        while (left && Keyword(u"OR")) {
            Node right = And();
            if (!right)
                return nullptr;
            left = Join(trelIndexCondition::Kind::Or, std::move(left), std::move(right));
        }
        return left;
    }

    Node And()
    {
        Node left = Unary();
        while (left && Keyword(u"AND")) {
            Node right = Unary();
            if (!right)
                return nullptr;
            left = Join(trelIndexCondition::Kind::And, std::move(left), std::move(right));
        }
        return left;
    }

    Node Unary()
    {
        // Every Unary call counts one level, so nested NOTs and parentheses beyond kMaxDepth fail
        // with a message. This bounds the recursion.
        if (++m_depth > kMaxDepth) {
            Fail(u"the condition is nested too deeply");
            return nullptr;
        }
        Node n = UnaryInner();
        --m_depth;
        return n;
    }

    Node UnaryInner()
    {
        // NOT is a negation unless it names the column of a [NOT] LIKE.
        if (IsKeyword(u"NOT") && !Ahead({u"LIKE"}) && !Ahead({u"NOT", u"LIKE"})) {
            Next();
            Node inner = Unary();
            if (!inner)
                return nullptr;
            return Join(trelIndexCondition::Kind::Not, std::move(inner), nullptr);
        }
        if (Punct(u'(')) {
            Node inner = Or();
            if (!inner || !ExpectPunct(u')'))
                return nullptr;
            return inner;
        }
        // CONTAINS not followed by '(' falls through and is parsed as a column name.
        if (IsKeyword(u"CONTAINS") && Ahead({u"("})) {
            Next();
            Node n = std::make_unique<trelIndexCondition>();
            n->kind = trelIndexCondition::Kind::Contains;
            trelString content;
            if (!ExpectPunct(u'(') || !Column(n->column) || !ExpectPunct(u',') || !Literal(content) ||
                !ExpectPunct(u')'))
                return nullptr;
            if (!Content(content, *n))
                return nullptr;
            return n;
        }
        // Anything else must be: column [NOT] LIKE 'pattern'.
        Node n = std::make_unique<trelIndexCondition>();
        n->kind = trelIndexCondition::Kind::Like;
        if (!Column(n->column))
            return nullptr;
        if (Keyword(u"NOT"))
            n->negated = true;
        if (!Expect(u"LIKE") || !Literal(n->pattern))
            return nullptr;
        return n;
    }

    // A CONTAINS content: a word or a phrase in double quotes.
    bool Content(trelStringView text, trelIndexCondition& n)
    {
        // The words are stored case-folded. Inside a phrase, a doubled quote gives a quote and
        // "**" gives a literal *. A single * sets prefix and must close the last word. For
        // example, "\"big ca*\"" gives big and ca with prefix set.
        size_t i = 0;
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        trelString current;
        auto endWord = [&] {
            if (!current.empty())
                n.words.push_back(trel_FoldCase(current));
            current.clear();
        };
        if (i < text.size() && text[i] == u'"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                const char16_t c = text[i];
                if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                    current += u'"';
                    i += 2;
                } else if (c == u'"') {
                    ++i;
                    closed = true;
                    break;
                } else if (c == u'*' && i + 1 < text.size() && text[i + 1] == u'*') {
                    current += u'*';
                    i += 2;
                } else if (c == u'*') {
                    // Only blanks may stand between a prefix mark and the closing quote.
                    size_t j = i + 1;
                    while (j < text.size() && IsBlank(text[j]))
                        ++j;
                    // The quote that follows must close the phrase, not be a doubled quote.
                    if (j >= text.size() || text[j] != u'"' || (j + 1 < text.size() && text[j + 1] == u'"'))
                        return Fail(u"a * in a phrase ends its last word");
                    n.prefix = true;
                    ++i;
                } else if (IsBlank(c)) {
                    endWord();
                    ++i;
                } else {
                    current += c;
                    ++i;
                }
            }
            endWord();
            if (!closed)
                return Fail(u"the phrase has no closing double quote");
            while (i < text.size() && IsBlank(text[i]))
                ++i;
            if (i != text.size())
                return Fail(u"text after the phrase");
        } else {
            while (i < text.size() && !IsBlank(text[i])) {
                if (text[i] == u'*' && i + 1 < text.size() && text[i + 1] == u'*') {
                    current += u'*';
                    i += 2;
                } else if (text[i] == u'*' && (i + 1 == text.size() || IsBlank(text[i + 1]))) {
                    n.prefix = true;
                    ++i;
                } else if (text[i] == u'"' || text[i] == u'*') {
                    return Fail(u"a word holds a double quote or a *");
                } else {
                    current += text[i++];
                }
            }
            endWord();
            while (i < text.size() && IsBlank(text[i]))
                ++i;
            if (i != text.size())
                return Fail(u"several words need double quotes");
        }
        // Content such as '""' or a lone '*' gives no word and is refused.
        if (n.words.empty())
            return Fail(u"CONTAINS needs a word");
        return true;
    }

    static constexpr int kMaxDepth = 200;
    trelStringView m_text;
    size_t m_pos = 0;
    Token m_tok;
    bool m_badLiteral = false;
    int m_depth = 0;
};

void SplitWordsInto(trelStringView value, std::vector<trelString>& words)
{
    size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && IsBlank(value[i]))
            ++i;
        size_t start = i;
        while (i < value.size() && !IsBlank(value[i]))
            ++i;
        if (i > start)
            words.push_back(trel_FoldCase(value.substr(start, i - start)));
    }
}

// One element of a LIKE pattern.
struct LikeItem {
    // Any is %, One is _, Set is a bracket set, and Char is a literal character.
    enum class Kind { Any, One, Set, Char };
    Kind kind = Kind::Char;
    char16_t c = 0;
    std::vector<std::pair<char16_t, char16_t>> ranges; // Set
    bool negate = false;
};

std::vector<LikeItem> CompileLike(trelStringView pattern)
{
    // The pattern is folded before compiling, so Char items and set ranges hold folded characters.
    const trelString folded = trel_FoldCase(pattern);
    std::vector<LikeItem> items;
    for (size_t i = 0; i < folded.size(); ++i) {
        LikeItem it;
        const char16_t c = folded[i];
        if (c == u'%') {
            it.kind = LikeItem::Kind::Any;
        } else if (c == u'_') {
            it.kind = LikeItem::Kind::One;
        } else if (c == u'[') {
            // A set runs to the next ']' after its first character; without
            // one the '[' is itself.
            size_t close = folded.find(u']', i + 2);
            if (close == trelString::npos) {
                it.c = c;
            } else {
                it.kind = LikeItem::Kind::Set;
                size_t j = i + 1;
                // The '^' negates only when another character follows it, so "[^]" is a set
                // holding '^'.
                if (folded[j] == u'^' && j + 1 < close) {
                    it.negate = true;
                    ++j;
                }
                for (; j < close; ++j) {
                    // "a-c" becomes the range a..c. A '-' with no character after it before the
                    // ']' is literal, so "[a-]" holds a and '-'.
                    if (j + 2 < close && folded[j + 1] == u'-')
                        it.ranges.emplace_back(folded[j], folded[j + 2]), j += 2;
                    else
                        it.ranges.emplace_back(folded[j], folded[j]);
                }
                i = close;
            }
        } else {
            it.c = c;
        }
        items.push_back(std::move(it));
    }
    return items;
}

bool ItemMatches(const LikeItem& it, char16_t c)
{
    switch (it.kind) {
    case LikeItem::Kind::One:
        return true;
    case LikeItem::Kind::Char:
        return it.c == c;
    case LikeItem::Kind::Set: {
        bool in = false;
        for (const auto& r : it.ranges)
            if (c >= r.first && c <= r.second)
                in = true;
        return in != it.negate;
    }
    case LikeItem::Kind::Any:
        // Any is never matched here; Like handles it through its back-track point.
        return false;
    }
    return false;
}

void DescribeInto(const trelIndexCondition& n, trelString& out)
{
    using K = trelIndexCondition::Kind;
    switch (n.kind) {
    case K::And:
    case K::Or:
        // For example: (AND LIKE(a 'x%') (NOT CONTAINS(b "big ca*"))).
        out += n.kind == K::And ? u"(AND " : u"(OR ";
        DescribeInto(*n.left, out);
        out += u' ';
        DescribeInto(*n.right, out);
        out += u')';
        return;
    case K::Not:
        out += u"(NOT ";
        DescribeInto(*n.left, out);
        out += u')';
        return;
    case K::Contains:
        out += u"CONTAINS(" + n.column + u" \"";
        for (size_t i = 0; i < n.words.size(); ++i)
            out += (i ? u" " : u"") + n.words[i];
        out += n.prefix ? u"*\")" : u"\")";
        return;
    case K::Like:
        out += (n.negated ? u"NOT LIKE(" : u"LIKE(") + n.column + u" '" + n.pattern + u"')";
        return;
    }
}

} // namespace

bool trelIndexQuery::Parse(trelStringView text, trelIndexStatement& statement, trelString& error)
{
    // The statement is cleared both before parsing and after a failure, so a failed parse never
    // leaves a partly filled statement.
    statement = trelIndexStatement();
    Parser parser(text);
    if (parser.Statement(statement)) {
        error.clear();
        return true;
    }
    error = parser.m_error.empty() ? trelString(u"Syntax error") : parser.m_error;
    statement = trelIndexStatement();
    return false;
}

bool trelIndexQuery::ContainsWords(trelStringView value, const std::vector<trelString>& words, bool prefix)
{
    if (words.empty())
        return false;
    std::vector<trelString> have;
    SplitWordsInto(value, have);
    for (size_t start = 0; start + words.size() <= have.size(); ++start) {
        bool all = true;
        for (size_t j = 0; j < words.size() && all; ++j) {
            const trelString& w = have[start + j];
            // compare limits itself to the word's length, so the size check is what makes ca fail
            // against the word c.
            if (prefix && j + 1 == words.size())
                all = w.compare(0, words[j].size(), words[j]) == 0 && w.size() >= words[j].size();
            else
                all = w == words[j];
        }
        if (all)
            return true;
    }
    return false;
}

bool trelIndexQuery::Like(trelStringView value, trelStringView pattern)
{
    const std::vector<LikeItem> items = CompileLike(pattern);
    const trelString text = trel_FoldCase(value);
    // Greedy matching with one back-track point for the last %.
    size_t t = 0, p = 0;
    size_t starP = SIZE_MAX, starT = 0;
    while (t < text.size()) {
        if (p < items.size() && items[p].kind == LikeItem::Kind::Any) {
            starP = p++;
            starT = t;
        } else if (p < items.size() && ItemMatches(items[p], text[t])) {
            ++p;
            ++t;
        } else if (starP != SIZE_MAX) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // % items left at the pattern's end match the empty rest.
    while (p < items.size() && items[p].kind == LikeItem::Kind::Any)
        ++p;
    return p == items.size();
}

void trelIndexQuery::SplitWords(trelStringView value, std::vector<trelString>& words)
{
    // Appends, so callers that reuse the vector clear it first, as RemoveValues does.
    SplitWordsInto(value, words);
}

std::vector<trelString> trelIndexQuery::LikeWordPrefixes(trelStringView pattern)
{
    const std::vector<LikeItem> items = CompileLike(pattern);
    // The one character an item stands for, if it stands for exactly one.
    auto single = [](const LikeItem& it, char16_t& c) {
        if (it.kind == LikeItem::Kind::Char) {
            c = it.c;
            return true;
        }
        if (it.kind == LikeItem::Kind::Set && !it.negate && it.ranges.size() == 1 &&
            it.ranges[0].first == it.ranges[0].second) {
            c = it.ranges[0].first;
            return true;
        }
        return false;
    };
    std::vector<trelString> prefixes;
    // A prefix starts at the pattern's start or after a literal blank and runs over
    // single-character items up to a blank or a wildcard. For example, "%big cat%" gives only
    // "cat", since big follows a %.
    for (size_t i = 0; i < items.size(); ++i) {
        char16_t before = 0;
        if (i > 0 && !(single(items[i - 1], before) && IsBlank(before)))
            continue;
        trelString prefix;
        char16_t c = 0;
        for (size_t j = i; j < items.size() && single(items[j], c) && !IsBlank(c); ++j)
            prefix += c;
        if (!prefix.empty())
            prefixes.push_back(std::move(prefix));
    }
    return prefixes;
}

trelString trelIndexQuery::Describe(const trelIndexCondition& condition)
{
    // Builds the prefix form shown in DescribeInto, for example (NOT LIKE(a 'x%')).
    trelString out;
    DescribeInto(condition, out);
    return out;
}
