/*
 * Checks that MapPropertyName goes through the mapping store of the document's kind, with doc
 * types and CAD stores loaded from a temporary vault. A type-3 document takes the zq table's name,
 * a .doc file takes the OLE table's name, and a name in neither table comes back unchanged. It
 * also checks the ACAD drawing options and which store is the OLE one.
 */
#include "server/trelObjectManager.h"

#include "platform/trelFileSystem.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

namespace {

TEST(trelObjectManagerCadStores, PropertyNamesMapThroughTheStoreOfTheDocumentsKind)
{
    trelTempVault vault;
    ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"tvxrc\\zq_mapping.trel"),
                                   trel_TableFileBytes("#D1\t2\r\nDescription\tCadDesc\r\n")));
    ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"tvxrc\\ole_mapping.trel"),
                                   trel_TableFileBytes("#D1\t2\r\nDescription\tTitle\r\n")));
    ASSERT_TRUE(trel_WriteTestFile(vault.Sub(u"tvxrc\\tboptions.trel"), trel_TableFileBytes("#D1\t2\r\n1\t2\r\n")));
    trelObjectManager om;
    ASSERT_TRUE(trel_InstallObjectManager(&om));
    om.InitDocTypes();
    om.LoadCadStores();
    ASSERT_EQ(om.GetDocType(u"a.mbfprt"), 3);
    trelString mapped;
    om.MapPropertyName(u"a.mbfprt", u"Description", mapped);
    EXPECT_EQ(mapped, u"CadDesc");
    om.MapPropertyName(u"notes.doc", u"Description", mapped);
    EXPECT_EQ(mapped, u"Title");
    // Number is in neither table, so it maps to itself whichever store is chosen.
    om.MapPropertyName(u"a.mbfdrw", u"Number", mapped);
    EXPECT_EQ(mapped, u"Number");
    EXPECT_EQ(om.GetAcadDrawingInfoStore()->GetInfo()->GetOptions()->m_nDefaultSearch, 1);
    EXPECT_TRUE(om.GetOleMappingStore()->IsOleMapping());
    EXPECT_FALSE(om.GetZqMappingStore()->IsOleMapping());
    trel_UninstallObjectManager(&om);
}

} // namespace
