#include "records/trelCStringArray.h"

#include <gtest/gtest.h>

TEST(trelCStringArray, FindIgnoresCaseUnlessExact)
{
    trelCStringArray array{u"x", u"ABC", u"abc"};
    EXPECT_EQ(array.Find(u"abc", false), 1);
    EXPECT_EQ(array.Find(u"abc", true), 2);
    EXPECT_EQ(array.Find(u"Abc", true), -1);
    EXPECT_EQ(array.Find(u"missing", false), -1);
    EXPECT_EQ(trelCStringArray().Find(u"", false), -1);
}
