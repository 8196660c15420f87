// The journal's text form byte for byte: the root line, paths below the
// vault root written relative to it (whatever the letter case of the root
// in them), others as they stand, the undo mark, and each chunk closed by
// its CRC-32; read back as written.
#include "foundation/trelTransactionJournalText.h"

#include <gtest/gtest.h>

TEST(trelJournalText, PathsBelowTheRootAreWrittenRelativeToItAndEachChunkIsChecked)
{
    const trelString root = u"\\srv\\vault\\";
    const std::vector<trelJournalEntry> entries = {
        {u"copy", u"\\SRV\\Vault\\projects\\p1\\t1.trel",
         u"\\srv\\vault\\_temp\\_transactions\\trelJournal_1_000000\\b0", true},
        {u"table", u"\\srv\\archive\\a\\_pdf", u"", false},
        {u"move", u"\\srv\\vault\\_temp\\up.pdf", u"\\srv\\vault\\projects\\p1\\doc_pdf\\A\\_pdf", true},
    };
    const std::vector<bool> undone = {false, true, false};
    const std::string whole = "trel transaction journal 3\n"
                              "root\t\\srv\\vault\\\n"
                              "state\tpending\n"
                              "copy\t1\tprojects\\p1\\t1.trel\t_temp\\_transactions\\trelJournal_1_000000\\b0\n"
                              "table\t0\t\\srv\\archive\\a\\_pdf\t\tundone\n"
                              "check\t3ade9ae9\n";
    const std::string added = "move\t1\t_temp\\up.pdf\tprojects\\p1\\doc_pdf\\A\\_pdf\n"
                              "check\td072cd5e\n";
    EXPECT_EQ(trelJournalText::Whole(root, {entries[0], entries[1]}, undone, false), whole);
    EXPECT_EQ(trelJournalText::Chunk(root, entries, undone, 2), added);

    trelJournalContents read;
    ASSERT_TRUE(trelJournalText::Parse(whole + added, read));
    EXPECT_EQ(read.form, 3);
    EXPECT_EQ(read.root, root);
    EXPECT_FALSE(read.committed);
    ASSERT_EQ(read.entries.size(), 3u);
    EXPECT_EQ(read.entries[0].target, u"projects\\p1\\t1.trel");
    EXPECT_EQ(read.entries[1].target, u"\\srv\\archive\\a\\_pdf");
    EXPECT_EQ(read.entries[1].backup, u"");
    EXPECT_EQ(read.entries[2].backup, u"projects\\p1\\doc_pdf\\A\\_pdf");
    EXPECT_EQ(read.undone, undone);

    // A first chunk of the form without its root line is not ours.
    EXPECT_FALSE(trelJournalText::Parse("trel transaction journal 3\n"
                                        "state\tpending\n"
                                        "check\te5a733cc\n",
                                        read));
}
