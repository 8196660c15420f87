#include "records/trelPropertyInfo.h"

#include "platform/trelTextConvert.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Labels(trelPropertyInfo& list)
{
    std::vector<std::string> out;
    list.ResetCursor();
    while (trelPropertyEntry* e = list.GetNext())
        out.push_back(trel_Utf16ToUtf8(e->GetLabel()) + "=" + trel_Utf16ToUtf8(e->GetValue()));
    return out;
}

} // namespace

TEST(trelPropertyInfo, SetValueFindsLabelsWithoutCase)
{
    trelPropertyInfo list;
    EXPECT_TRUE(list.SetValue(u"Material", u"steel"));
    EXPECT_TRUE(list.SetValue(u"MATERIAL", u"brass"));
    EXPECT_EQ(Labels(list), (std::vector<std::string>{"Material=brass"}));
    EXPECT_EQ(list.GetValue(u"material"), u"brass");
    EXPECT_EQ(list.GetValue(u"absent"), u"");
    EXPECT_EQ(list.Find(u"absent"), nullptr);
    // An empty label is refused by the entry: the new entry keeps it empty.
    list.SetValue(u"", u"orphan");
    EXPECT_EQ(Labels(list), (std::vector<std::string>{"Material=brass", "=orphan"}));
}

TEST(trelPropertyInfo, RemoveDuplicatesKeepsTheLastOfEachLabel)
{
    trelPropertyInfo list;
    list.AddEntry()->Set(u"A", u"1");
    list.AddEntry()->Set(u"B", u"2");
    list.AddEntry()->Set(u"a", u"3");
    list.AddEntry(); // empty label
    EXPECT_TRUE(list.RemoveDuplicates());
    EXPECT_EQ(Labels(list), (std::vector<std::string>{"B=2", "a=3"}));
    EXPECT_FALSE(list.RemoveDuplicates());
    EXPECT_EQ(list.GetNext()->GetLabel(), u"B"); // cursor back at the start
}

TEST(trelPropertyInfo, EntriesAndCopies)
{
    trelPropertyEntry e;
    EXPECT_FALSE(e.SetLabel(u""));
    EXPECT_FALSE(e.Set(u"", u"v"));
    EXPECT_EQ(e.GetValue(), u"");
    EXPECT_TRUE(e.Set(u"l", u"v"));
    EXPECT_FALSE(e.CopyFrom(nullptr));
    trelPropertyEntry copy;
    EXPECT_TRUE(copy.CopyFrom(&e));
    EXPECT_TRUE(trel_FieldsEqual(copy, e));

    trelPropertyInfo from, to;
    from.SetValue(u"x", u"1");
    from.SetValue(u"y", u"2");
    to.SetValue(u"gone", u"0");
    EXPECT_FALSE(to.CopyFrom(nullptr));
    EXPECT_TRUE(to.CopyFrom(&from));
    EXPECT_EQ(Labels(to), (std::vector<std::string>{"x=1", "y=2"}));
    EXPECT_TRUE(to.CopyFrom(&to));
    EXPECT_EQ(to.GetCount(), 2);
    to.Clear();
    EXPECT_EQ(to.GetNext(), nullptr);
}

TEST(trelPropertyInfo, ListFromAClientIsNeverLoaded)
{
    trelPropertyInfo list;
    list.SetValue(u"k", u"v");
    EXPECT_TRUE(list.LoadFileData()); // file data disabled: nothing happens
    EXPECT_FALSE(list.IsLoaded());
    EXPECT_EQ(Labels(list), (std::vector<std::string>{"k=v"}));
    EXPECT_FALSE(list.SaveFileData(nullptr));
}
