// The typed views of member tables and project access lists.
#include "lifecycle/trelGroupData.h"
#include "lifecycle/trelProjectAccessData.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Fills a table with rows written "name:type".
void Fill(trelFileData& table, std::initializer_list<const char16_t*> rows)
{
    // Each row splits at its first colon: the text before it goes to column 0 and the text after
    // it to column 1.
    for (const char16_t* row : rows) {
        const trelString text(row);
        const size_t colon = text.find(u':');
        table.AddRowFromArray({text.substr(0, colon), text.substr(colon + 1)});
    }
}

// The rows back as "name:type" joined by spaces.
std::string Text(const trelFileData& table)
{
    std::string out;
    for (int row = 0; row < table.GetRowCount(); ++row) {
        if (!out.empty())
            out += ' ';
        // The two cells are joined by a colon, and each UTF-16 unit is narrowed to one char. The
        // names these tests use are all ASCII.
        for (char16_t c : table.GetCellString(row, 0) + u":" + table.GetCellString(row, 1))
            out.push_back(static_cast<char>(c));
    }
    return out;
}

} // namespace

// Codes 0 and 3 both give an empty text, but only 0 is a valid type. RemoveMember with 0 therefore
// matches rows with an empty type cell, while 3 is refused outright.
TEST(trelGroupData, MemberTypeCodesAndTheirTexts)
{
    EXPECT_EQ(trelGroupData::GetMemberTypeString(1), u"U");
    EXPECT_EQ(trelGroupData::GetMemberTypeString(2), u"G");
    EXPECT_EQ(trelGroupData::GetMemberTypeString(0), u"");
    EXPECT_EQ(trelGroupData::GetMemberTypeString(3), u"");
    for (int type : {0, 1, 2})
        EXPECT_TRUE(trelGroupData::IsValidMemberType(type));
    for (int type : {-1, 3})
        EXPECT_FALSE(trelGroupData::IsValidMemberType(type));
}

TEST(trelGroupData, EditsOfMemberTablesAndAccessLists)
{
    // The first case shows that type cells compare without regard to case: ann:u goes together
    // with ann:U, while ann:G stays.
    struct Case {
        const char* what;
        std::function<bool(trelFileData&)> edit;
        bool result;
        const char* rows; // the table afterwards
    } cases[] = {
        {"remove every user row of the name, in any case",
         [](trelFileData& t) { return trelGroupData::RemoveMember(t, u"ANN", 1); }, true, "staff:G bob:U ann:G"},
        {"remove leaves a group row of the same name",
         [](trelFileData& t) { return trelGroupData::RemoveMember(t, u"ann", 2); }, true, "ann:U staff:G bob:U ann:u"},
        {"remove of an absent member", [](trelFileData& t) { return trelGroupData::RemoveMember(t, u"zed", 1); }, false,
         "ann:U staff:G bob:U ann:G ann:u"},
        {"remove with a type code that is not valid",
         [](trelFileData& t) { return trelGroupData::RemoveMember(t, u"ann", 3); }, false,
         "ann:U staff:G bob:U ann:G ann:u"},
        {"rename takes the first row of the old name",
         [](trelFileData& t) { return trelGroupData::RenameMember(t, u"Bob", u"robert"); }, true,
         "ann:U staff:G robert:U ann:G ann:u"},
        {"rename onto a listed name is refused",
         [](trelFileData& t) { return trelGroupData::RenameMember(t, u"bob", u"STAFF"); }, false,
         "ann:U staff:G bob:U ann:G ann:u"},
        {"rename of an absent name is refused",
         [](trelFileData& t) { return trelGroupData::RenameMember(t, u"zed", u"zoe"); }, false,
         "ann:U staff:G bob:U ann:G ann:u"},
        {"access entry renamed",
         [](trelFileData& t) { return trelProjectAccessData::RenameEntry(t, u"staff", u"team"); }, true,
         "ann:U team:G bob:U ann:G ann:u"},
        {"access entry removed with every copy of it",
         [](trelFileData& t) { return trelProjectAccessData::RemoveEntry(t, u"Ann"); }, true, "staff:G bob:U"},
        {"access entry absent", [](trelFileData& t) { return trelProjectAccessData::RemoveEntry(t, u"zed"); }, false,
         "ann:U staff:G bob:U ann:G ann:u"},
    };
    // Each case starts from a fresh table of the same five rows, with ann in three type spellings.
    // Every expected text is therefore read against ann:U staff:G bob:U ann:G ann:u.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trelFileData table;
        Fill(table, {u"ann:U", u"staff:G", u"bob:U", u"ann:G", u"ann:u"});
        // The result and the rows are checked separately, so a refused edit must also leave the
        // table exactly as it was filled.
        EXPECT_EQ(c.edit(table), c.result);
        EXPECT_EQ(Text(table), c.rows);
    }
}

// HasMember ignores column 1, so a group row answers as well as a user row.
TEST(trelGroupData, HasMemberLooksAtNamesWhateverTheirType)
{
    trelFileData table;
    Fill(table, {u"ann:U", u"staff:G"});
    EXPECT_TRUE(trelGroupData::HasMember(table, u"ANN"));
    EXPECT_TRUE(trelGroupData::HasMember(table, u"staff"));
    EXPECT_FALSE(trelGroupData::HasMember(table, u"bob"));
}
