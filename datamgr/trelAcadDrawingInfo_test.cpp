#include "datamgr/trelAcadDrawingInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

// The description given the list it already owns, with new options: the
// list stays (it was freed and then read before).
TEST(trelAcadDrawingInfo, SetWithTheOwnedListAndNewOptionsKeepsTheListAndDropsTheOldOptions)
{
    trelAcadDrawingInfo info;
    auto* drawings = new trelAcadDrawingDataMap;
    auto sheet = std::make_unique<trelAcadDrawingData>();
    sheet->m_strDrawingName = u"sheet1.dwg";
    drawings->Add(std::move(sheet));
    info.Set(drawings, new trelAcadTitleBlockOptions, true);
    auto* options = new trelAcadTitleBlockOptions;
    info.Set(info.GetDrawings(), options, true);
    ASSERT_EQ(info.GetDrawings(), drawings);
    EXPECT_EQ(info.GetOptions(), options);
    // Reads what it holds: the address sanitizer stops here on a freed list.
    ASSERT_EQ(info.GetDrawings()->GetSize(), 1u);
    EXPECT_EQ(info.GetDrawings()->GetAt(0)->m_strDrawingName, u"sheet1.dwg");
}

// Parts lent by the caller are never deleted by the description, and a
// read makes parts of its own rather than filling lent ones half.
TEST(trelAcadDrawingInfo, LentPartsStayTheCallersThroughSetAndDestruction)
{
    trelAcadDrawingDataMap drawings;
    drawings.Add(std::make_unique<trelAcadDrawingData>());
    trelAcadTitleBlockOptions options;
    {
        trelAcadDrawingInfo info;
        info.Set(&drawings, &options, false);
        info.Set(&drawings, new trelAcadTitleBlockOptions, true);
        EXPECT_EQ(info.GetDrawings(), &drawings);
    }
    // Both still usable (the sanitizer sees a double free otherwise).
    EXPECT_EQ(drawings.GetSize(), 1u);
}

} // namespace
