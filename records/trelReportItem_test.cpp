#include "records/trelReportItem.h"

#include "foundation/trelErrorCodes.h"
#include "records/trelResponseReportInfo.h"
#include "testsupport/trelStoreBytes.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

namespace {

// A document at revision B owned by "o" with the property Color = red, and
// two configuration children with no revision, owner or properties.
void BuildDocument(trelReportItem& doc)
{
    doc.SetType(trelReportItem::kDocument);
    doc.SetName(u"d.prt");
    doc.SetRevision(u"B");
    doc.SetOwner(u"o");
    doc.GetProperties().SetValue(u"Color", u"red");
    for (const char16_t* name : {u"c1", u"c2"}) {
        trelReportItem* config = doc.AddChild();
        config->SetType(trelReportItem::kConfiguration);
        config->SetName(name);
    }
}

} // namespace

TEST(trelReportItem, GoldenReport)
{
    trelResponseReportInfo response;
    trelReportItem& root = response.GetReportItem();
    root.SetType(trelReportItem::kProject);
    root.SetName(u"p");
    root.SetQuantity(1);
    root.SetFileType(0);
    root.AddChild()->SetType(trelReportItem::kDocument);
    const char* golden = "00 00 00 00 01 00 00 00 00 00 00 00" // Err, Message
                         " 01 00 00 00 02 00 00 00 70 00"      // name
                         " 01 00 00 00 00 00 00 00"            // rev
                         " 02 00 00 00 01 00 00 00"            // type, qty
                         " 01 00 00 00 00 00 00 00"            // owner
                         " 01 00 00 00 00 00 00 00"            // configs
                         " 01 00 00 00 00 00 00 00"            // project
                         " 01 00 00 00 00 00 00 00"            // activeconfig
                         " 00 00 00 00 00 00 00 00"            // filetype, isstdlibrary
                         " 00 00 00 00"                        // properties: Count
                         " 01 00 00 00"                        // childsize
                         // the child, with no presence flag before it
                         " 01 00 00 00 00 00 00 00  01 00 00 00 00 00 00 00"   // name, rev
                         " 01 00 00 00 00 00 00 00"                            // type, qty
                         " 01 00 00 00 00 00 00 00  01 00 00 00 00 00 00 00"   // owner, configs
                         " 01 00 00 00 00 00 00 00  01 00 00 00 00 00 00 00"   // project, activeconfig
                         " FF FF FF FF 00 00 00 00  00 00 00 00  00 00 00 00"; // filetype .. childsize
    EXPECT_EQ(trel_BytesToHex(trel_HexToBytes(golden)), trel_BytesToHex(Written(response)));
}

TEST(trelReportItem, ConfigurationsInheritFromTheirDocument)
{
    trelReportItem built(nullptr, 0);
    BuildDocument(built);
    // Made with AddChild: no parent, nothing inherited.
    EXPECT_EQ(u"", built.GetChild(0)->GetRevision());
    EXPECT_EQ(u"", built.GetChild(0)->GetPropertyValue(u"Color"));

    // Read from a message: each child knows its document.
    trelReportItem read(nullptr, 0);
    ReaderOf in(Written(built));
    ASSERT_TRUE(read.Read(in));
    ASSERT_EQ(2, read.GetChildCount());
    for (int i = 0; i < 2; ++i) {
        trelReportItem* config = read.GetChild(i);
        EXPECT_EQ(&read, config->GetParent());
        EXPECT_EQ(1, config->GetDepth());
        EXPECT_EQ(u"B", config->GetRevision());
        EXPECT_EQ(u"o", config->GetOwner());
        EXPECT_EQ(u"red", config->GetPropertyValue(u"color"));
    }
    // An own value wins; the owner of a configuration is always its document's.
    trelReportItem* first = read.GetChild(0);
    first->SetRevision(u"C");
    first->SetOwner(u"x");
    first->GetProperties().SetValue(u"Color", u"");
    EXPECT_EQ(u"C", first->GetRevision());
    EXPECT_EQ(u"o", first->GetOwner());
    EXPECT_EQ(u"", first->GetPropertyValue(u"Color"));
    // With the switch off, property values are not inherited.
    trelReportItem::SetInheritProperties(false);
    EXPECT_EQ(u"", read.GetChild(1)->GetPropertyValue(u"Color"));
    trelReportItem::SetInheritProperties(true);
    // A document under a document inherits nothing.
    read.GetChild(1)->SetType(trelReportItem::kDocument);
    EXPECT_EQ(u"", read.GetChild(1)->GetRevision());
    EXPECT_EQ(u"", read.GetChild(1)->GetPropertyValue(u"Color"));
}

TEST(trelReportItem, ChildrenOwnerAndTypeNames)
{
    trelReportItem item(nullptr, 0);
    BuildDocument(item);
    EXPECT_EQ(nullptr, item.GetChild(-1));
    EXPECT_EQ(nullptr, item.GetChild(2));
    item.ResetChildCursor();
    EXPECT_EQ(item.GetChild(0), item.GetNextChild());
    EXPECT_EQ(item.GetChild(1), item.GetNextChild());
    EXPECT_EQ(nullptr, item.GetNextChild());

    item.SetType(trelReportItem::kProject);
    EXPECT_FALSE(item.SetOwner(u"new"));
    EXPECT_EQ(u"o", item.GetOwner());

    const std::pair<int32_t, const char16_t*> names[] = {{1, u"DOCUMENT"}, {2, u"PROJECT"}, {3, u"VAULT"},
                                                         {4, u"CONFIG"},   {0, u"UNKNOWN"}, {5, u"UNKNOWN"}};
    for (const auto& [type, name] : names) {
        item.SetType(type);
        EXPECT_EQ(name, item.GetTypeName());
    }
}

TEST(trelReportItem, CopyFromCopiesTheSubtree)
{
    trelReportItem source(nullptr, 0);
    BuildDocument(source);
    source.SetQuantity(4);
    source.GetChild(1)->SetQuantity(2);
    source.GetChild(1)->AddChild()->SetName(u"deep");

    trelReportItem copy(nullptr, 3);
    EXPECT_EQ(2, copy.CopyFrom(source, 7));
    EXPECT_EQ(7, copy.GetQuantity());
    EXPECT_EQ(3, copy.GetDepth());
    EXPECT_EQ(u"red", copy.GetPropertyValue(u"Color"));
    ASSERT_EQ(2, copy.GetChildCount());
    EXPECT_EQ(2, copy.GetChild(1)->GetQuantity());
    EXPECT_EQ(u"deep", copy.GetChild(1)->GetChild(0)->GetName());

    // Copying an item into itself doubles its children and stops.
    EXPECT_EQ(2, copy.CopyFrom(copy, 1));
    EXPECT_EQ(4, copy.GetChildCount());
}

TEST(trelReportItem, CutReportKeepsWhatWasRead)
{
    trelResponseReportInfo sent;
    BuildDocument(sent.GetReportItem());
    std::string bytes = Written(sent);
    // Cut inside the second child (its child count is missing).
    bytes.resize(bytes.size() - 4);
    trelResponseReportInfo read;
    ReaderOf in(bytes);
    EXPECT_FALSE(read.Read(in));
    EXPECT_EQ(TREL_ERR_TRANSFER, read.GetErrorCode());
    EXPECT_FALSE(read.GetError().GetMessage().empty());
    EXPECT_EQ(u"d.prt", read.GetReportItem().GetName());
    EXPECT_EQ(2, read.GetReportItem().GetChildCount());
    EXPECT_EQ(u"c1", read.GetReportItem().GetChild(0)->GetName());
}
