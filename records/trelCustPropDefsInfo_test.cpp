/*
 * Tests a list of custom property definitions: how validation reports bad names and marks reserved
 * ones, how an entry keeps its allowed values, the bytes Write produces, and how Read, lookup,
 * removal and copying behave. The lists under validation are filled by reading a store built in
 * the helper, not through setters, so names a setter might refuse still reach Validate.
 */
#include "records/trelCustPropDefsInfo.h"

#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

namespace {

// A list read from a message, so that any name (even a blank one) arrives.
void ReadList(trelCustPropDefsInfo& list, std::initializer_list<const char16_t*> names)
{
    // Each entry carries Name, System, Required, Type and an empty StringArray after a single
    // Count, which is the field order the list's Read must accept.
    XMLStore out(XMLStore::MODE_WRITE);
    out.WriteInt(u"Count", static_cast<int32_t>(names.size()));
    for (const char16_t* name : names) {
        out.WriteString(u"Name", name);
        out.WriteInt(u"System", 0);
        out.WriteInt(u"Required", 0);
        out.WriteInt(u"Type", 0);
        out.WriteStringArray(u"StringArray", {});
    }
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(out.GetContent());
    // ASSERT_TRUE in a void helper returns only from the helper, but the failure still marks the
    // calling test as failed.
    ASSERT_TRUE(list.Read(in));
}

} // namespace

TEST(trelCustPropDefsInfo, Validation)
{
    struct Case {
        const char* what;
        std::initializer_list<const char16_t*> names;
        int32_t code;
    } cases[] = {
        {"distinct names", {u"Cost", u"Material"}, 0},
        {"case and blanks", {u"Cost", u"  cost "}, TREL_ERR_PROPERTY_NAME_DUPLICATE},
        // The second entry's own error ends the check before the duplicate.
        {"first problem wins", {u"Cost", u"   ", u"cost"}, TREL_ERR_PROPERTY_NAME_EMPTY},
        {"empty list", {}, 0},
    };
    // The test expects names to be compared after trimming and without regard to case, so "Cost"
    // and "  cost " collide, and the message to stay empty in every case, success included.
    for (const Case& c : cases) {
        trelCustPropDefsInfo list;
        ReadList(list, c.names);
        trelError error = list.Validate();
        EXPECT_EQ(c.code, error.GetCode()) << c.what;
        EXPECT_EQ(u"", error.GetMessage()) << c.what;
    }

    // Validation sets System from the reserved names.
    trelCustPropDefsInfo reserved;
    // The leading blank of " description" must not stop it matching a reserved name; entries come
    // back in read order, and the last one, System 0, makes HasNonSystemEntry true.
    ReadList(reserved, {u" description", u"Status", u"Cost"});
    ASSERT_TRUE(reserved.Validate().IsOK());
    size_t pos = 0;
    reserved.ResetEntryCursor(&pos);
    EXPECT_EQ(2, reserved.GetNextEntry(&pos)->GetSystem());
    EXPECT_EQ(1, reserved.GetNextEntry(&pos)->GetSystem());
    EXPECT_EQ(0, reserved.GetNextEntry(&pos)->GetSystem());
    EXPECT_EQ(nullptr, reserved.GetNextEntry(&pos));
    EXPECT_TRUE(reserved.HasNonSystemEntry());
}

TEST(trelCustPropDefsInfo, EntriesAndTheirWireForm)
{
    trelCustPropDefsInfo list;
    trelCustPropDefEntry* entry = list.AddEntry();
    ASSERT_TRUE(entry->SetName(u"C"));
    entry->SetRequired(0x101);
    entry->SetType(2);
    EXPECT_TRUE(entry->AddAllowedValue(u"Red"));
    // AddAllowedValue refuses only an exact repeat, so "red" is new beside "Red", and
    // IsAllowedValue matches letter case exactly.
    EXPECT_FALSE(entry->AddAllowedValue(u"Red"));
    EXPECT_TRUE(entry->AddAllowedValue(u"red"));
    EXPECT_TRUE(entry->IsAllowedValue(u"red"));
    EXPECT_FALSE(entry->IsAllowedValue(u"RED"));

    XMLStore out(XMLStore::MODE_WRITE);
    ASSERT_TRUE(list.Write(out));
    EXPECT_EQ(trel_BytesToHex(trel_HexToBytes("01 00 00 00"                          // Count
                                              " 01 00 00 00 02 00 00 00 43 00"       // Name
                                              " 00 00 00 00 01 00 00 00 02 00 00 00" // System, Required, Type
                                              " 02 00 00 00"                         // StringArray
                                              " 01 00 00 00 06 00 00 00 52 00 65 00 64 00"
                                              " 01 00 00 00 06 00 00 00 72 00 65 00 64 00")),
              trel_BytesToHex(out.GetContent()));

    // Changing the type drops the values; the same type keeps them.
    entry->SetType(2);
    trelStringArray values;
    EXPECT_EQ(2, entry->GetAllowedValues(values));
    // A different type empties the allowed values, and returning to the earlier type does not
    // bring them back.
    entry->SetType(0);
    EXPECT_EQ(0, entry->GetAllowedValues(values));
    entry->SetType(2);
    EXPECT_EQ(0, entry->GetAllowedValues(values));

    // Reading replaces the list; copies are independent.
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(out.GetContent());
    trelCustPropDefsInfo read;
    // The stale "old" entry checks that Read clears the list before filling it rather than
    // appending.
    ASSERT_TRUE(read.AddEntry()->SetName(u"old"));
    ASSERT_TRUE(read.Read(in));
    ASSERT_EQ(1, read.GetCount());
    EXPECT_EQ(nullptr, read.FindEntry(u"old"));
    // Lookup by name ignores case, so "c" finds the entry named "C"; RemoveEntry below does the
    // same.
    ASSERT_NE(nullptr, read.FindEntry(u"c"));
    EXPECT_TRUE(read.FindEntry(u"c")->IsAllowedValue(u"Red"));
    trelCustPropDefsInfo copy;
    // The copy has its own entries: removing "C" from the source leaves the copy's count at 1.
    copy.CopyFrom(read);
    EXPECT_TRUE(read.RemoveEntry(u"C"));
    EXPECT_FALSE(read.RemoveEntry(u"C"));
    EXPECT_EQ(1, copy.GetCount());
}
