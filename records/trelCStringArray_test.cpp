/*
 * Tests case-folded against exact search, and that the variant conversion replaces whatever the
 * variant held with an array of the same length and order.
 */
#include "records/trelCStringArray.h"

#include <gtest/gtest.h>

TEST(trelCStringArray, FindIgnoresCaseUnlessExact)
{
    trelCStringArray array{u"x", u"ABC", u"abc"};
    EXPECT_EQ(array.Find(u"abc", false), 1);
    // Exact matching passes over "ABC" at index 1 and stops at the lowercase copy at index 2.
    EXPECT_EQ(array.Find(u"abc", true), 2);
    EXPECT_EQ(array.Find(u"Abc", true), -1);
    EXPECT_EQ(array.Find(u"missing", false), -1);
    EXPECT_EQ(trelCStringArray().Find(u"", false), -1);
}

TEST(trelCStringArray, ToVariantGivesAnArrayOfTextVariantsInOrder)
{
    // Covers no elements, one element, and an empty text plus a duplicate "a.prt", which must
    // appear twice.
    const std::vector<trelStringArray> cases = {{}, {u"only"}, {u"a.prt", u"", u"B.ASM", u"a.prt"}};
    for (const auto& texts : cases) {
        trelCStringArray array(texts.begin(), texts.end());
        // Starts as text so the checks can show that ToVariant leaves no text behind.
        trelVariant variant(u"left over");
        EXPECT_EQ(array.ToVariant(variant), 0);
        EXPECT_EQ(variant.GetType(), 0x200C);
        EXPECT_EQ(variant.GetText(), u"");
        ASSERT_EQ(variant.GetElements().size(), texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(variant.GetElements()[i].GetType(), 8) << i;
            EXPECT_EQ(variant.GetElements()[i].GetText(), texts[i]) << i;
            EXPECT_TRUE(variant.GetElements()[i].GetElements().empty()) << i;
        }
    }
}
