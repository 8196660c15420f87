#include "server/trelNameList.h"

#include <gtest/gtest.h>

TEST(trelNameList, NameIsTheWholeListOrOneOfItsItemsWithoutRegardToCase)
{
    struct Case {
        const char16_t* list;
        const char16_t* name;
        bool in;
    } cases[] = {
        {u"Steel;Brass,Copper", u"brass", true},
        {u"Steel;Brass,Copper", u"COPPER", true},
        {u"Steel;Brass,Copper", u"Bra", false},
        {u"a;b", u"a;b", true},       // the whole text
        {u"Steel;;Brass", u"", true}, // an empty item
        {u"Steel;", u"", true},       // the empty item after the last separator
        {u"Steel", u"", false},
        {u"", u"", false}, // an empty list holds nothing
        {u"", u"x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(trel_IsNameInList(c.list, c.name), c.in);
    }
}
