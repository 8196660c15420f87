/*
 * Tests the queue row. It checks that Set refuses a self-reference in any letter case and touches
 * nothing when it does, and that IsComplete and IsValid keep one rule. It checks both existence
 * tests without an object manager, and Matches over a table of keys against four entries.
 */
#include "records/trelRefQueueEntry.h"

#include <gtest/gtest.h>

TEST(trelRefQueueEntry, SetRefusesADocumentWaitingForItself)
{
    trelRefQueueEntry entry(u"a.asm", u"A", u"Default", u"b.prt", u"", 0);
    entry.SetExtra(u"x");
    // "A.ASM" equals "a.asm" without regard to case, so Set is refused and the old revision and
    // extra text survive.
    EXPECT_FALSE(entry.Set(u"a.asm", u"B", u"", u"A.ASM", u"", 3));
    EXPECT_EQ(entry.GetRevision(), u"A");
    EXPECT_EQ(entry.GetExtra(), u"x");
    // An accepted Set overwrites all six values and empties the extra text.
    EXPECT_TRUE(entry.Set(u"a.asm", u"B", u"", u"c.prt", u"M6", 3));
    EXPECT_EQ(entry.GetExtra(), u"");
    EXPECT_EQ(entry.GetNumber(), 3);
    EXPECT_EQ(entry.GetReferencedConfiguration(), u"M6");

    // Through the constructor a refused row keeps its empty defaults.
    trelRefQueueEntry refused(u"a.asm", u"A", u"", u"a.asm", u"", 0);
    EXPECT_EQ(refused.GetDocument(), u"");
    EXPECT_FALSE(refused.IsComplete());
}

TEST(trelRefQueueEntry, IsCompleteAndIsValidAreOneRule)
{
    // Only the row with document, revision and referenced document is complete; the configurations
    // are not needed.
    const struct {
        trelRefQueueEntry entry;
        bool complete;
    } cases[] = {
        {{u"a", u"A", u"", u"b", u"", 0}, true},
        {{u"a", u"", u"", u"b", u"", 0}, false},
        {{u"", u"A", u"", u"b", u"", 0}, false},
        {{u"a", u"A", u"c", u"", u"", 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.entry.IsComplete(), c.complete);
        EXPECT_EQ(c.entry.IsValid(), c.complete);
    }
    // Without the object manager no document is known.
    EXPECT_FALSE(trelRefQueueEntry(u"a", u"A", u"", u"b", u"", 0).DocumentExists());
    EXPECT_FALSE(trelRefQueueEntry(u"a", u"A", u"", u"b", u"", 0).ReferencedDocumentExists());
}

TEST(trelRefQueueEntry, Matches)
{
    const trelRefQueueEntry plain(u"a.asm", u"A", u"", u"b.prt", u"", 1);
    const trelRefQueueEntry configured(u"a.asm", u"A", u"Big", u"b.prt", u"M6", 2);
    const trelRefQueueEntry other(u"c.asm", u"B", u"", u"b.prt", u"", 0);
    const trelRefQueueEntry empty;

    // Traces: an exact empty key matches only the empty entry. The "revision" key matches only
    // other, since only it has revision B. "exact copy" matches plain because case and the number
    // are ignored, but not configured, whose configurations differ. "m6" matches "M6" without
    // regard to case.
    struct Case {
        const char* what;
        trelRefQueueEntry key;
        bool exact;
        bool plain, configured, other, empty;
    } cases[] = {
        {"empty key", trelRefQueueEntry(), false, true, true, true, true},
        {"empty key, exact", trelRefQueueEntry(), true, false, false, false, true},
        // A key naming only the document matches that document's entries
        // without a referencing configuration.
        {"document only", trelRefQueueEntry(u"A.ASM", u"", u"", u"", u"", 0), false, true, false, false, false},
        {"document and configuration", trelRefQueueEntry(u"a.asm", u"", u"big", u"", u"", 0), false, false, true, false,
         false},
        {"referenced document", trelRefQueueEntry(u"", u"", u"", u"B.prt", u"", 0), false, true, true, true, false},
        {"referenced document and configuration", trelRefQueueEntry(u"", u"", u"", u"b.prt", u"m6", 0), false, false,
         true, false, false},
        {"revision", trelRefQueueEntry(u"", u"B", u"", u"b.prt", u"", 0), false, false, false, true, false},
        {"exact copy", trelRefQueueEntry(u"a.asm", u"a", u"", u"b.prt", u"", 9), true, true, false, false, false},
    };
    // Each key is checked against all four entries, and the case name goes into the failure
    // message.
    for (const auto& c : cases) {
        EXPECT_EQ(plain.Matches(c.key, c.exact), c.plain) << c.what;
        EXPECT_EQ(configured.Matches(c.key, c.exact), c.configured) << c.what;
        EXPECT_EQ(other.Matches(c.key, c.exact), c.other) << c.what;
        EXPECT_EQ(empty.Matches(c.key, c.exact), c.empty) << c.what;
    }
}
