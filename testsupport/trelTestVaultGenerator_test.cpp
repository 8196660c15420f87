/*
 * Checks the test vault generator in three ways. A table it encodes must match the table file
 * format. A vault written twice from the same shape and seed must be identical, while another seed
 * must change it. A generated model must keep its projects, trees, documents and links consistent
 * with one another.
 */
#include "testsupport/trelTestVaultGenerator.h"

#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Relative path and bytes of every file (times left out).
std::map<trelString, std::string> Files(trelStringView folder)
{
    // Folders map to the marker "<dir>", so two snapshots differ when a folder is added or lost,
    // not only when a file changes.
    std::map<trelString, std::string> files;
    const trelFolderSnapshot snapshot = trelFolderSnapshot::Take(folder);
    for (const auto& [path, entry] : snapshot.Entries())
        files[path] = entry.isDirectory ? std::string("<dir>") : entry.bytes;
    return files;
}

TEST(trelTestVaultGenerator, TableBytesAreTheTableFileFormat)
{
    // Mark, index header, size header, cells joined by TAB, escapes for TAB,
    // '#' and LF, missing cells empty.
    const std::string expected = trel_TableFileBytes("#0\r\n#D2\t3\r\na\t[\\t]x\t[\\#]\r\nb[\\n]\t\t\r\n");
    EXPECT_EQ(trel_TestTableBytes({{u"a", u"\tx", u"#"}, {u"b\n"}}, 3, 0), expected);
}

TEST(trelTestVaultGenerator, SameSeedSameVaultOtherSeedOtherVault)
{
    trelTestVaultShape shape;
    // Only documents is set here; first and second use the shape's default seed until it becomes 2
    // below.
    shape.documents = 300;
    trelTempFolder first, second, third;
    ASSERT_TRUE(trel_WriteTestVault(trel_MakeTestVaultModel(shape), first.Path()));
    ASSERT_TRUE(trel_WriteTestVault(trel_MakeTestVaultModel(shape), second.Path()));
    shape.seed = 2;
    ASSERT_TRUE(trel_WriteTestVault(trel_MakeTestVaultModel(shape), third.Path()));
    const auto a = Files(first.Path());
    // Snapshots count folders as entries as well as files.
    EXPECT_GT(a.size(), 300u);
    EXPECT_EQ(a, Files(second.Path()));
    EXPECT_NE(a, Files(third.Path()));
}

TEST(trelTestVaultGenerator, ModelIsConsistent)
{
    trelTestVaultShape shape;
    shape.documents = 2000;
    shape.subProjectDepth = 3;
    const trelTestVaultModel model = trel_MakeTestVaultModel(shape);
    ASSERT_EQ(model.documents.size(), 2000u);
    EXPECT_EQ(model.customProperties.size(), 5u);
    // 4 top-level projects, each with 2 + 4 + 8 sub-projects.
    EXPECT_EQ(model.projects.size(), 4u * 15u);
    std::set<trelGenKind> kinds;
    size_t placed = 0;
    for (size_t p = 0; p < model.projects.size(); ++p) {
        const trelGenProject& project = model.projects[p];
        if (!project.parent.empty()) {
            EXPECT_GE(model.FindProject(project.parent), 0);
        }
        std::set<size_t> inTree;
        // Starting at -1 lets the first row have depth 0 at most; each later row may go at most
        // one level deeper than the row before it.
        int previousDepth = -1;
        for (const trelGenTreeRow& row : project.tree) {
            EXPECT_LE(row.depth, previousDepth + 1) << "tree rows are in pre-order";
            previousDepth = row.depth;
            inTree.insert(row.document);
        }
        // Every document of the project is somewhere in its tree.
        for (size_t doc : project.documents)
            EXPECT_TRUE(inTree.count(doc));
        placed += project.documents.size();
    }
    EXPECT_EQ(placed, model.documents.size());
    for (size_t i = 0; i < model.documents.size(); ++i) {
        const trelGenDocument& doc = model.documents[i];
        kinds.insert(doc.kind);
        // FindDocument must give back this very index, so no earlier document has the same name.
        EXPECT_EQ(model.FindDocument(doc.name), static_cast<int>(i));
        EXPECT_EQ(doc.customValues.size(), 5u);
        if (!doc.IsModel()) {
            EXPECT_TRUE(doc.configurations.empty());
        }
        for (size_t link : doc.references) {
            EXPECT_EQ(model.links[link].source, i);
            EXPECT_LT(model.links[link].target, i) << "references point at earlier documents";
        }
        if (doc.kind == trelGenKind::Part) {
            EXPECT_TRUE(doc.references.empty());
        }
    }
    // All four kinds must occur among the 2000 documents.
    EXPECT_EQ(kinds.size(), 4u);
}

} // namespace
