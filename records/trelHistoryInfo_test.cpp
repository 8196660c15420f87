#include "records/trelHistoryInfo.h"

#include <gtest/gtest.h>

TEST(trelHistoryEntry, SettersAndDateParts)
{
    trelHistoryEntry e;
    EXPECT_FALSE(e.SetDate(u""));
    EXPECT_FALSE(e.SetUser(u""));
    EXPECT_FALSE(e.SetAction(u""));
    EXPECT_FALSE(e.SetNote(u""));
    EXPECT_TRUE(e.SetInfo(u"03/05/2006 14:07:09", u"", u"", u""));
    EXPECT_EQ(e.GetUser(), u"");
    struct {
        int start, count, expected;
    } cases[] = {{0, 2, 3},  {3, 2, 5},  {6, 4, 2006}, {11, 2, 14}, {14, 2, 7},
                 {17, 2, 9}, {17, 9, 9}, {30, 2, 0},   {2, 3, 0},   {-1, 2, 3}};
    for (auto& c : cases)
        EXPECT_EQ(e.GetDatePart(c.start, c.count), c.expected) << c.start << "," << c.count;
    e.SetDate(u"-5/01");
    EXPECT_EQ(e.GetDatePart(0, 2), 0); // negative gives 0
}

TEST(trelHistoryInfo, ListFromAClient)
{
    trelHistoryInfo list;
    list.AddEntry()->SetInfo(u"d", u"u", u"a", u"n");
    EXPECT_TRUE(list.LoadFileData());
    EXPECT_FALSE(list.IsLoaded());
    EXPECT_EQ(list.GetCount(), 1);
    list.ResetCursor();
    EXPECT_EQ(list.GetNext()->GetNote(), u"n");
    EXPECT_EQ(list.GetNext(), nullptr);
    EXPECT_FALSE(list.SaveFileData(nullptr));
}
