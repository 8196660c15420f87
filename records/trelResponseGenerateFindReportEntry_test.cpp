// A report row is recycled (Reset) and copied (CopyFrom) through its field
// list: every field the list names, including one added to it later, comes
// back as a new row has it, or as the other row has it.
#include "records/trelResponseGenerateFindReportEntry.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

std::string Dump(trelFieldSource& record)
{
    const trelString text = trel_DumpFields(record);
    return std::string(text.begin(), text.end());
}

TEST(trelResponseGenerateFindReportEntry, ResetGivesEveryListedFieldTheValueOfANewRow)
{
    trelResponseGenerateFindReportEntry row;
    trel_FillFields(row, 11);
    trelResponseGenerateFindReportEntry fresh;
    ASSERT_FALSE(trel_FieldsEqual(row, fresh));
    row.Reset();
    EXPECT_TRUE(trel_FieldsEqual(row, fresh)) << Dump(row);
    // Reset again on a row that already is new changes nothing.
    row.Reset();
    EXPECT_TRUE(trel_FieldsEqual(row, fresh)) << Dump(row);
}

TEST(trelResponseGenerateFindReportEntry, CopyFromTakesEveryListedFieldButTheParentPath)
{
    trelResponseGenerateFindReportEntry source;
    trel_FillFields(source, 21);
    trelResponseGenerateFindReportEntry copy;
    trel_FillFields(copy, 61); // whatever the row held before
    copy.CopyFrom(source);
    EXPECT_TRUE(copy.m_strParentPath.empty());
    source.m_strParentPath.clear();
    EXPECT_TRUE(trel_FieldsEqual(copy, source)) << Dump(copy) << "\n" << Dump(source);
}

// A record listing one field of each kind, as a row listing a field added
// later: the assignment follows the list, whatever it names.
struct EveryKind : trelFieldSource {
    struct Inner : trelFieldSource {
        void DescribeFields(trelFieldVisitor& v) override { v.String(u"Deep", deep); }
        trelString deep;
    };
    void DescribeFields(trelFieldVisitor& v) override
    {
        v.Int(u"Int", number);
        v.Bool(u"Bool", flag);
        v.String(u"Text", text);
        v.StringArray(u"Array", array);
        v.Bytes(u"Bytes", bytes);
        v.IntRun(u"Run", run, run.size());
        v.Embedded(u"Inner", inner);
    }
    int32_t number = 0;
    bool flag = false;
    trelString text;
    trelStringArray array;
    std::string bytes;
    std::vector<int32_t> run;
    Inner inner;
};

TEST(trelAssignFields, FieldsAreAssignedByTheListOfEachKindAndLongTextsLetGoOfTheirStorage)
{
    EveryKind from;
    from.number = 5;
    from.flag = true;
    from.text = u"t";
    from.array = {u"a", u"b"};
    from.bytes = "xyz";
    from.run = {1, 2, 3};
    from.inner.deep = u"d";
    EveryKind to;
    to.run = {9, 9, 9};
    to.text.assign(500, u'x');
    trel_AssignFields(to, from, 128);
    EXPECT_TRUE(trel_FieldsEqual(to, from)) << Dump(to);
    EXPECT_LE(to.text.capacity(), 128u);

    // Storage within the limit is kept for the next value.
    to.text.assign(100, u'y');
    const auto* storage = to.text.data();
    trel_AssignFields(to, from, 128);
    EXPECT_EQ(to.text, u"t");
    EXPECT_EQ(to.text.data(), storage);

    // Two records that list different fields are refused.
    trelResponseGenerateFindReportEntry row;
    EXPECT_THROW(trel_AssignFields(row, from), std::logic_error);
}

} // namespace
