// The walks and lookups over one revision record of the document
// information reply.
#include "records/trelDocumentInfo.h"

#include <gtest/gtest.h>

namespace {

// A document with revisions A and B, each record's tables holding one row
// (B's reference and where-used lists two) that names the revision.
std::unique_ptr<trelDocumentInfo> TwoRevisions()
{
    // Rows are added as arrays of cells in each table's column order, and the tests below read
    // them back by field.
    auto info = std::make_unique<trelDocumentInfo>();
    // With no revision selected or asked for, the last in this list answers, which is B.
    info->GetRevisionList() = {u"A", u"B"};
    // A row's project description is found when its project cell matches Frames in any letter
    // case; rows naming other or an empty project get an empty description.
    info->SetProjectDescription(u"Frames", u"Welded frames");
    for (const trelString label : {u"A", u"B"}) {
        auto record = std::make_unique<trelDocRevInfo>();
        EXPECT_TRUE(record->GetPropertyData().AddProperty(u"Material", u"steel " + label));
        EXPECT_TRUE(record->GetReferencesData().AddRowFromArray(
            {u"bolt.prt", label, u"1", u"Bolt " + label, u"N-" + label, u"frames"}));
        EXPECT_TRUE(record->GetExtReferencesData().AddRowFromArray({u"nut.prt", label, u"1", u"Nut", u"7", u"other"}));
        // Where-used cells in order: document, revision, number, description, project; there is no
        // count cell.
        EXPECT_TRUE(record->GetWhereUsedData().AddRowFromArray(
            {u"frame.asm", label, u"F-" + label, u"Frame " + label, u"FRAMES"}));
        // Only four cells, so the project reads as empty.
        EXPECT_TRUE(record->GetExtWhereUsedData().AddRowFromArray({u"rack.asm", label, u"9", u"Rack"}));
        EXPECT_TRUE(record->GetConfigData().AddRowFromArray({u"Default", u"alt " + label, u"desc " + label}));
        if (label == u"B") {
            // B's extra rows name other revisions, and the washer row has an empty project, so its
            // project description stays empty.
            EXPECT_TRUE(record->GetReferencesData().AddRowFromArray({u"washer.prt", u"C", u"1", u"Washer", u"W", u""}));
            EXPECT_TRUE(record->GetWhereUsedData().AddRowFromArray({u"cart.asm", u"D", u"", u"", u""}));
        }
        // Each record is stored under its label; a chosen revision answers only if it has a record
        // here.
        info->SetRevisionRecord(label, std::move(record));
    }
    return info;
}

} // namespace

// Each case sets a selection and an asked label; a non-empty asked label wins over the selection
// and is matched without regard to case, and every walk returns nothing when the chosen label has
// no record.
TEST(trelDocumentInfo, WalksTheTablesOfTheChosenRevision)
{
    const struct {
        const char* what;
        const char16_t* selected;
        const char16_t* asked;
        const char16_t* label; // the revision walked; null: none
    } cases[] = {
        {"none selected: the last listed", u"", u"", u"B"},
        {"one selected", u"A", u"", u"A"},
        {"named, in any case, over the selection", u"A", u"b", u"B"},
        {"selected without a record", u"Z", u"", nullptr},
        {"named without a record", u"", u"C", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh document per case, so no walk position carries over between cases.
        auto info = TwoRevisions();
        info->SetSelectedRevision(c.selected);
        const trelStringView asked(c.asked);
        trelString name, value, alternate, description;
        trelDocumentInfo::ItemRow row;

        // The asked label goes with every reset and every step.
        info->ResetProperties(asked);
        info->ResetReferences(asked);
        info->ResetExtReferences(asked);
        info->ResetWhereUsed(asked);
        info->ResetExtWhereUsed(asked);
        info->ResetConfigs(asked);
        // Without a record every walk is empty from its first step.
        if (!c.label) {
            EXPECT_FALSE(info->GetNextProperty(asked, name, value));
            EXPECT_FALSE(info->GetNextReference(asked, row));
            EXPECT_FALSE(info->GetNextExtReference(asked, row));
            EXPECT_FALSE(info->GetNextWhereUsed(asked, row));
            EXPECT_FALSE(info->GetNextExtWhereUsed(asked, row));
            EXPECT_FALSE(info->GetNextConfig(asked, name, alternate, description));
            continue;
        }
        const trelString label(c.label);
        const bool isB = label == u"B";

        ASSERT_TRUE(info->GetNextProperty(asked, name, value));
        EXPECT_EQ(name, u"Material");
        EXPECT_EQ(value, u"steel " + label);
        EXPECT_FALSE(info->GetNextProperty(asked, name, value));

        // Reference rows: six cells, and the description of the project
        // they name, looked up in any letter case.
        ASSERT_TRUE(info->GetNextReference(asked, row));
        EXPECT_EQ(row.document, u"bolt.prt");
        EXPECT_EQ(row.revision, label);
        EXPECT_EQ(row.count, u"1");
        EXPECT_EQ(row.description, u"Bolt " + label);
        EXPECT_EQ(row.number, u"N-" + label);
        EXPECT_EQ(row.project, u"frames");
        EXPECT_EQ(row.projectDescription, u"Welded frames");
        // Only B has a second reference row.
        EXPECT_EQ(info->GetNextReference(asked, row), isB);
        if (isB) {
            EXPECT_EQ(row.document, u"washer.prt");
            EXPECT_EQ(row.projectDescription, u"");
        }
        EXPECT_FALSE(info->GetNextReference(asked, row));

        ASSERT_TRUE(info->GetNextExtReference(asked, row));
        EXPECT_EQ(row.document, u"nut.prt");
        EXPECT_EQ(row.number, u"7");
        EXPECT_EQ(row.projectDescription, u"");
        EXPECT_FALSE(info->GetNextExtReference(asked, row));

        // Where-used rows: five cells, the number before the description.
        ASSERT_TRUE(info->GetNextWhereUsed(asked, row));
        EXPECT_EQ(row.document, u"frame.asm");
        EXPECT_EQ(row.revision, label);
        EXPECT_EQ(row.count, u"");
        EXPECT_EQ(row.number, u"F-" + label);
        EXPECT_EQ(row.description, u"Frame " + label);
        EXPECT_EQ(row.project, u"FRAMES");
        EXPECT_EQ(row.projectDescription, u"Welded frames");
        // Only B has a second where-used row.
        EXPECT_EQ(info->GetNextWhereUsed(asked, row), isB);
        EXPECT_FALSE(info->GetNextWhereUsed(asked, row));

        // A row shorter than its table's columns reads its missing cells
        // as empty.
        ASSERT_TRUE(info->GetNextExtWhereUsed(asked, row));
        EXPECT_EQ(row.document, u"rack.asm");
        EXPECT_EQ(row.number, u"9");
        EXPECT_EQ(row.description, u"Rack");
        EXPECT_EQ(row.project, u"");
        EXPECT_FALSE(info->GetNextExtWhereUsed(asked, row));

        ASSERT_TRUE(info->GetNextConfig(asked, name, alternate, description));
        EXPECT_EQ(name, u"Default");
        EXPECT_EQ(alternate, u"alt " + label);
        EXPECT_EQ(description, u"desc " + label);
        EXPECT_FALSE(info->GetNextConfig(asked, name, alternate, description));

        // A reset starts that table's walk again, and only that one's.
        info->ResetConfigs(asked);
        EXPECT_TRUE(info->GetNextConfig(asked, name, alternate, description));
        // The property walk was not reset, so it is still at its end.
        EXPECT_FALSE(info->GetNextProperty(asked, name, value));
    }
}

// Single lookups choose the revision as the walks do and match the key in any letter case.
TEST(trelDocumentInfo, LooksUpSingleValuesOfTheChosenRevision)
{
    const struct {
        const char* what;
        const char16_t* selected;
        const char16_t* asked;
        const char16_t* label; // the revision answering; null: none
    } cases[] = {
        {"none selected: the last listed", u"", u"", u"B"},
        {"one selected", u"A", u"", u"A"},
        {"named", u"", u"a", u"A"},
        {"named without a record", u"A", u"C", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto info = TwoRevisions();
        info->SetSelectedRevision(c.selected);
        const trelStringView asked(c.asked);
        // A failed lookup must leave its outputs as they were, which these untouched values show.
        trelString value = u"untouched", alternate = u"untouched", description = u"untouched";
        trelDocumentInfo::ItemRow row;
        row.document = u"untouched";

        const bool found = c.label != nullptr;
        const trelString label = found ? trelString(c.label) : trelString();
        EXPECT_EQ(info->GetProperty(asked, u"MATERIAL", value), found);
        EXPECT_EQ(value, found ? u"steel " + label : u"untouched");
        EXPECT_EQ(info->GetConfig(asked, u"default", alternate, description), found);
        EXPECT_EQ(description, found ? u"desc " + label : u"untouched");
        EXPECT_EQ(info->GetReference(asked, u"BOLT.PRT", row), found);
        EXPECT_EQ(row.document, found ? u"bolt.prt" : u"untouched");
        if (found) {
            EXPECT_EQ(row.number, u"N-" + label);
            EXPECT_EQ(row.projectDescription, u"Welded frames");
            ASSERT_TRUE(info->GetWhereUsed(asked, u"frame.asm", row));
            EXPECT_EQ(row.description, u"Frame " + label);
            ASSERT_TRUE(info->GetExtReference(asked, u"nut.prt", row));
            EXPECT_EQ(row.project, u"other");
            ASSERT_TRUE(info->GetExtWhereUsed(asked, u"rack.asm", row));
            EXPECT_EQ(row.number, u"9");
        } else {
            // With no record, the lookup fails in every table.
            EXPECT_FALSE(info->GetWhereUsed(asked, u"frame.asm", row));
            EXPECT_FALSE(info->GetExtReference(asked, u"nut.prt", row));
            EXPECT_FALSE(info->GetExtWhereUsed(asked, u"rack.asm", row));
        }

        // A key the revision does not hold.
        value = u"untouched";
        EXPECT_FALSE(info->GetProperty(asked, u"Finish", value));
        EXPECT_EQ(value, u"untouched");
        EXPECT_FALSE(info->GetConfig(asked, u"Other", alternate, description));
        // frame.asm is only a where-used row and bolt.prt only a reference, so each lookup
        // searches its own table alone.
        EXPECT_FALSE(info->GetReference(asked, u"frame.asm", row));
        EXPECT_FALSE(info->GetWhereUsed(asked, u"bolt.prt", row));
    }
}
