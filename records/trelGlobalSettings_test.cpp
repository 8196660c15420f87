#include "records/trelGlobalSettings.h"

#include "records/trelResponseGetGlobalSettings.h"
#include "testsupport/trelTestBytes.h"

#include <gtest/gtest.h>

namespace {

std::string Hex(const std::string& bytes)
{
    return trel_BytesToHex(bytes);
}
std::string Hex(const char* hex)
{
    return trel_BytesToHex(trel_HexToBytes(hex));
}

// The defaults, with distinct values in the fields whose place differs
// between the two forms, one list and two texts filled.
trelGlobalSettings Example()
{
    trelGlobalSettings s;
    s.WindowsAuthenticationEnabled = 7;
    s.BindOwnershipToZQAccess = 9;
    s.GearcrateFolders = {u"f"};
    s.ArchiveDirectory = u"a";
    s.RevisionBlockRevLevel = 0x1100;
    s.CatalogFolder = u"c";
    s.AllowSkipDrawings = 1;
    return s;
}

const char* const kArchive =
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"  // LatestFolder .. UserDeleteDoc (1-4)
    " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00" // 5-8
    " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00" // ForceUserLogin .. LifecycleEnabled (9-12)
    " 00 00 00 00 07 00 00 00"                         // ReadOnlyUserOpenDocs, WindowsAuthenticationEnabled
    " 01 00 00 00 01 00 00 00 00 00 00 00 09 00 00 00" // RecognizeShort.., AllowReferences.., ForceDocs.., Bind..
    " 01 00 00 00 FF FE FF 01 66 00"                   // GearcrateFolders
    " FF FE FF 01 61 00"                               // ArchiveDirectory
    " 00 00 00 00 00 00 00 00 00 11 00 00 00 00 00 00 00 00 00 00" // RenameEnabled, RevisionBlock x4
    " 00 00 00 00"                                                 // GearcrateProjects
    " 01 00 00 00 00 00 00 00 01 00 00 00"                         // ShowLibraryDir, AllowStatusChange, AllowSync
    " 01 00 00 00 01 00 00 00 01 00 00 00"                         // AllowViewMarkup, Measure, Save
    " 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00" // AdminsRW, ValidateRevision, UpdateProjects, MSSearch
    " FF FE FF 00 FF FE FF 01 63 00"                   // TvxiFolder, CatalogFolder
    " 00 00 00 00 01 00 00 00";                        // IndexNeedsRebuild, AllowSkipDrawings

const char* const kMessage =
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"  // LatestFolder .. UserDeleteDoc
    " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00" // AllowNotifications .. AllowBumpRev
    " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00" // ForceUserLogin .. LifecycleEnabled
    " 00 00 00 00"                                     // ReadOnlyUserOpenDocs
    " 01 00 00 00 01 00 00 00"                         // RecognizeShort.., AllowReferences..
    " 00 00 00 00"                                     // ForceDocsToReadOnly..
    " 01 00 00 00 01 00 00 00 02 00 00 00 66 00"       // GearcrateFolders
    " 01 00 00 00 02 00 00 00 61 00"                   // ArchiveDirectory
    " 00 00 00 00 07 00 00 00"                         // RenameEnabled, WindowsAuthenticationEnabled
    " 00 00 00 00 00 11 00 00 00 00 00 00 00 00 00 00" // RevisionBlock x4
    " 00 00 00 00"                                     // GearcrateProjects
    " 01 00 00 00 00 00 00 00 01 00 00 00 09 00 00 00" // ShowLibraryDir, AllowStatusChange, AllowSync, Bind..
    " 01 00 00 00 01 00 00 00 01 00 00 00"             // AllowViewMarkup, Measure, Save
    " 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00" // AdminsRW, ValidateRevision, UpdateProjects, MSSearch
    " 01 00 00 00 00 00 00 00"                         // TvxiFolder
    " 01 00 00 00 02 00 00 00 63 00"                   // CatalogFolder
    " 00 00 00 00 01 00 00 00";                        // IndexNeedsRebuild, AllowSkipDrawings

} // namespace

TEST(trelGlobalSettings, BothFormsInTheirOwnOrder)
{
    trelGlobalSettings s = Example();
    trelMemoryByteSink sink;
    trelMfcArchive out(sink);
    s.Serialize(out);
    EXPECT_EQ(Hex(kArchive), Hex(sink.Bytes()));

    XMLStore message(XMLStore::MODE_WRITE);
    ASSERT_TRUE(s.Write(message));
    EXPECT_EQ(Hex(kMessage), Hex(message.GetContent()));

    // Loading the archive appends to the lists; reading a message replaces.
    trelGlobalSettings loaded;
    loaded.GearcrateFolders = {u"x"};
    const std::string image = trel_HexToBytes(kArchive);
    trelMemoryByteSource source(image);
    trelMfcArchive in(source);
    loaded.Serialize(in);
    EXPECT_EQ((trelStringArray{u"x", u"f"}), loaded.GearcrateFolders);
    EXPECT_EQ(7, loaded.WindowsAuthenticationEnabled);
    EXPECT_EQ(9, loaded.BindOwnershipToZQAccess);

    trelGlobalSettings read;
    read.GearcrateFolders = {u"x"};
    XMLStore reader(XMLStore::MODE_READ);
    reader.SetContent(trel_HexToBytes(kMessage));
    ASSERT_TRUE(read.Read(reader));
    EXPECT_TRUE(trel_FieldsEqual(s, read));

    // Assignment copies every field, lists replaced.
    trelGlobalSettings copy;
    copy.GearcrateProjects = {u"old"};
    copy = s;
    EXPECT_TRUE(trel_FieldsEqual(s, copy));
    EXPECT_TRUE(trel_FieldsEqual(s, copy, true));
}

TEST(trelGlobalSettings, ResponseCarriesTheSettings)
{
    trelResponseGetGlobalSettings response;
    EXPECT_FALSE(response.SetInfo(nullptr, false));
    trelGlobalSettings settings = Example();
    ASSERT_TRUE(response.SetInfo(&settings, false));
    XMLStore out(XMLStore::MODE_WRITE);
    ASSERT_TRUE(response.Write(out));
    EXPECT_EQ(Hex("00 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00") + " " + Hex(kMessage), Hex(out.GetContent()));

    trelResponseGetGlobalSettings read;
    XMLStore in(XMLStore::MODE_READ);
    in.SetContent(out.GetContent());
    ASSERT_TRUE(read.Read(in));
    ASSERT_NE(nullptr, read.GetInfo());
    EXPECT_TRUE(trel_FieldsEqual(settings, *read.GetInfo()));
}
