/*
 * Makes trelGlobalSettings creatable by class name, with schema 1, and describes its 40 settings
 * to field visitors in two orders. DescribeFields gives one order. DescribeArchiveFields moves two
 * settings and counts its string arrays with kFieldArrayCount32. Serialize hands the archive to
 * trel_SerializeFields. A separate table pairs each settings-file key with the member it fills
 * and, for ints, the value used when the key is missing; trel_GetGlobalSettingsFileKeys exposes
 * it. The three orders are independent, so a new setting must be placed in each list where it
 * belongs.
 */
#include "records/trelGlobalSettings.h"

#include "records/trelRecordArchive.h"

namespace {

// The factory stored in s_class. Each call returns a new default-constructed settings object for
// the caller to delete.
trelMfcObject* CreateGlobalSettings()
{
    return new trelGlobalSettings;
}
// A namespace-scope object, so it is constructed during static initialization, where it hands
// s_class to trelMfcClassRegistration.
const trelMfcClassRegistration s_registration(trelGlobalSettings::s_class);

} // namespace

// The name, schema 1 and factory are what a registry lookup of "trelGlobalSettings" returns.
const trelMfcClass trelGlobalSettings::s_class = {"trelGlobalSettings", 1, &CreateGlobalSettings, nullptr};

// Each visitor call reads or writes one field in turn, so this order is the byte layout. Moving a
// line changes the format and breaks data written in the old order.
void trelGlobalSettings::DescribeFields(trelFieldVisitor& v)
{
    v.Int(u"LatestFolder", LatestFolder);
    v.Int(u"HideNoAccess", HideNoAccess);
    v.Int(u"UserCreatedSubProjects", UserCreatedSubProjects);
    v.Int(u"UserDeleteDoc", UserDeleteDoc);
    v.Int(u"AllowNotifications", AllowNotifications);
    v.Int(u"SetDocProperties", SetDocProperties);
    v.Int(u"RevCheckInProperties", RevCheckInProperties);
    v.Int(u"AllowBumpRev", AllowBumpRev);
    v.Int(u"ForceUserLogin", ForceUserLogin);
    v.Int(u"GearcrateAllowCheckIn", GearcrateAllowCheckIn);
    v.Int(u"GearcrateAllowDeleteLocal", GearcrateAllowDeleteLocal);
    v.Int(u"LifecycleEnabled", LifecycleEnabled);
    v.Int(u"ReadOnlyUserOpenDocs", ReadOnlyUserOpenDocs);
    v.Int(u"RecognizeShortExtensionsAsZQ", RecognizeShortExtensionsAsZQ);
    v.Int(u"AllowReferencesToDocsOwnedByOthers", AllowReferencesToDocsOwnedByOthers);
    v.Int(u"ForceDocsToReadOnlyWhenOwnedByOthers", ForceDocsToReadOnlyWhenOwnedByOthers);
    v.StringArray(u"GearcrateFolders", GearcrateFolders);
    v.String(u"ArchiveDirectory", ArchiveDirectory);
    v.Int(u"RenameEnabled", RenameEnabled);
    v.Int(u"WindowsAuthenticationEnabled", WindowsAuthenticationEnabled);
    v.Int(u"RevisionBlockRows", RevisionBlockRows);
    v.Int(u"RevisionBlockRevLevel", RevisionBlockRevLevel);
    v.Int(u"RevisionBlockEnabled", RevisionBlockEnabled);
    v.Int(u"RevisionBlockOrder", RevisionBlockOrder);
    v.StringArray(u"GearcrateProjects", GearcrateProjects);
    v.Int(u"GearcrateShowLibraryDir", GearcrateShowLibraryDir);
    v.Int(u"AllowStatusChangeOnCheckIn", AllowStatusChangeOnCheckIn);
    v.Int(u"AllowSync", AllowSync);
    v.Int(u"BindOwnershipToZQAccess", BindOwnershipToZQAccess);
    v.Int(u"AllowViewMarkup", AllowViewMarkup);
    v.Int(u"AllowViewMeasure", AllowViewMeasure);
    v.Int(u"AllowViewSave", AllowViewSave);
    v.Int(u"AdminsHaveRWAccessAllProjects", AdminsHaveRWAccessAllProjects);
    v.Int(u"ValidateRevisionUsingSelectedStatusOnCheckIn", ValidateRevisionUsingSelectedStatusOnCheckIn);
    v.Int(u"UpdateProjectsDataFiles", UpdateProjectsDataFiles);
    v.Int(u"EnableMSSearch", EnableMSSearch);
    v.String(u"TvxiFolder", TvxiFolder);
    v.String(u"CatalogFolder", CatalogFolder);
    v.Int(u"IndexNeedsRebuild", IndexNeedsRebuild);
    v.Int(u"AllowSkipDrawings", AllowSkipDrawings);
}

// The same 40 fields in a second order. WindowsAuthenticationEnabled follows ReadOnlyUserOpenDocs,
// and BindOwnershipToZQAccess comes before GearcrateFolders, unlike in DescribeFields.
void trelGlobalSettings::DescribeArchiveFields(trelFieldVisitor& v)
{
    v.Int(u"LatestFolder", LatestFolder);
    v.Int(u"HideNoAccess", HideNoAccess);
    v.Int(u"UserCreatedSubProjects", UserCreatedSubProjects);
    v.Int(u"UserDeleteDoc", UserDeleteDoc);
    v.Int(u"AllowNotifications", AllowNotifications);
    v.Int(u"SetDocProperties", SetDocProperties);
    v.Int(u"RevCheckInProperties", RevCheckInProperties);
    v.Int(u"AllowBumpRev", AllowBumpRev);
    v.Int(u"ForceUserLogin", ForceUserLogin);
    v.Int(u"GearcrateAllowCheckIn", GearcrateAllowCheckIn);
    v.Int(u"GearcrateAllowDeleteLocal", GearcrateAllowDeleteLocal);
    v.Int(u"LifecycleEnabled", LifecycleEnabled);
    v.Int(u"ReadOnlyUserOpenDocs", ReadOnlyUserOpenDocs);
    v.Int(u"WindowsAuthenticationEnabled", WindowsAuthenticationEnabled);
    v.Int(u"RecognizeShortExtensionsAsZQ", RecognizeShortExtensionsAsZQ);
    v.Int(u"AllowReferencesToDocsOwnedByOthers", AllowReferencesToDocsOwnedByOthers);
    v.Int(u"ForceDocsToReadOnlyWhenOwnedByOthers", ForceDocsToReadOnlyWhenOwnedByOthers);
    v.Int(u"BindOwnershipToZQAccess", BindOwnershipToZQAccess);
    // Only this order passes kFieldArrayCount32, for both string arrays. DescribeFields leaves the
    // visitor's default for them.
    v.StringArray(u"GearcrateFolders", GearcrateFolders, kFieldArrayCount32);
    v.String(u"ArchiveDirectory", ArchiveDirectory);
    v.Int(u"RenameEnabled", RenameEnabled);
    v.Int(u"RevisionBlockRows", RevisionBlockRows);
    v.Int(u"RevisionBlockRevLevel", RevisionBlockRevLevel);
    v.Int(u"RevisionBlockEnabled", RevisionBlockEnabled);
    v.Int(u"RevisionBlockOrder", RevisionBlockOrder);
    v.StringArray(u"GearcrateProjects", GearcrateProjects, kFieldArrayCount32);
    v.Int(u"GearcrateShowLibraryDir", GearcrateShowLibraryDir);
    v.Int(u"AllowStatusChangeOnCheckIn", AllowStatusChangeOnCheckIn);
    v.Int(u"AllowSync", AllowSync);
    v.Int(u"AllowViewMarkup", AllowViewMarkup);
    v.Int(u"AllowViewMeasure", AllowViewMeasure);
    v.Int(u"AllowViewSave", AllowViewSave);
    v.Int(u"AdminsHaveRWAccessAllProjects", AdminsHaveRWAccessAllProjects);
    v.Int(u"ValidateRevisionUsingSelectedStatusOnCheckIn", ValidateRevisionUsingSelectedStatusOnCheckIn);
    v.Int(u"UpdateProjectsDataFiles", UpdateProjectsDataFiles);
    v.Int(u"EnableMSSearch", EnableMSSearch);
    v.String(u"TvxiFolder", TvxiFolder);
    v.String(u"CatalogFolder", CatalogFolder);
    v.Int(u"IndexNeedsRebuild", IndexNeedsRebuild);
    v.Int(u"AllowSkipDrawings", AllowSkipDrawings);
}

void trelGlobalSettings::Serialize(trelMfcArchive& ar)
{
    // Loading and storing both come through this one call, with the archive as given.
    trel_SerializeFields(ar, *this);
}

namespace {

using G = trelGlobalSettings;

// Builds an int entry. Only the int member pointer is set and the other two are null. `missing` is
// the value used when the key is absent from the file.
constexpr trelGlobalSettingsFileKey Int(const char16_t* key, int32_t G::*field, int32_t missing)
{
    return {key, field, nullptr, nullptr, missing};
}
// A text entry sets only the string member pointer and gets 0 as its missing value.
constexpr trelGlobalSettingsFileKey Text(const char16_t* key, trelString G::*field)
{
    return {key, nullptr, field, nullptr, 0};
}
// A list entry sets only the string-array member pointer. In every entry, its kind is whichever
// member pointer is non-null.
constexpr trelGlobalSettingsFileKey List(const char16_t* key, trelStringArray G::*field)
{
    return {key, nullptr, nullptr, field, 0};
}

// VALIDATE_REVISION_USING_SELECTED_STATUS_CHECKIN's missing value depends on
// ALLOW_STATUS_CHANGE_CHECKIN, which comes before it; the reader works it
// out.
const trelGlobalSettingsFileKey s_fileKeys[] = {
    Int(u"USE_LATEST_FOLDER", &G::LatestFolder, 1),
    Int(u"HIDE_NO_ACCESS_FILES", &G::HideNoAccess, 0),
    Int(u"ALLOW_USER_SUB_PROJECTS", &G::UserCreatedSubProjects, 0),
    Int(u"USER_DELETE_DOCS", &G::UserDeleteDoc, 2),
    Int(u"ALLOW_NOTIFICATIONS", &G::AllowNotifications, 0),
    Int(u"SET_DOCUMENT_PROPERTIES", &G::SetDocProperties, 0),
    Int(u"CHECKIN_REV_PROPERTIES", &G::RevCheckInProperties, 0),
    Int(u"ALLOW_BUMP_REV", &G::AllowBumpRev, 0),
    Int(u"FORCE_USER_LOGIN", &G::ForceUserLogin, 0),
    Int(u"GEARCRATE_ALLOW_CHECK_IN", &G::GearcrateAllowCheckIn, 0),
    Int(u"GEARCRATE_ALLOW_DELETE_LOCAL", &G::GearcrateAllowDeleteLocal, 0),
    Int(u"REVISION_TABLE_ROWS", &G::RevisionBlockRows, 3),
    Int(u"REVISION_TABLE_REV_LEVEL", &G::RevisionBlockRevLevel, 0x1100),
    Int(u"REVISION_TABLE_ENABLED", &G::RevisionBlockEnabled, 0),
    Int(u"REVISION_TABLE_ORDER", &G::RevisionBlockOrder, 0),
    Int(u"RECOGNIZE_SHORT_EXTENSIONS_AS_ZQ", &G::RecognizeShortExtensionsAsZQ, 1),
    Int(u"ALLOW_REFERENCES_TO_DOCS_OWNED_BY_OTHERS", &G::AllowReferencesToDocsOwnedByOthers, 1),
    Int(u"FORCE_DOCS_TO_READ_ONLY_WHEN_OWNED_BY_OTHERS", &G::ForceDocsToReadOnlyWhenOwnedByOthers, 0),
    Int(u"BIND_OWNERSHIP_TO_ZQ_ACCESS", &G::BindOwnershipToZQAccess, 1),
    List(u"GEARCRATE_FOLDERS", &G::GearcrateFolders),
    Text(u"ARCHIVE_DIRECTORY", &G::ArchiveDirectory),
    Int(u"RENAME_ENABLED", &G::RenameEnabled, 1),
    Int(u"ALLOW_READ_ONLY_USER_TO_OPEN_DOCS", &G::ReadOnlyUserOpenDocs, 1),
    List(u"GEARCRATE_PROJECTS", &G::GearcrateProjects),
    Int(u"GEARCRATE_SHOW_LIBRARY_DIR", &G::GearcrateShowLibraryDir, 1),
    Int(u"ALLOW_STATUS_CHANGE_CHECKIN", &G::AllowStatusChangeOnCheckIn, 0),
    Int(u"ALLOW_SYNC", &G::AllowSync, 1),
    Int(u"ALLOW_VIEW_MARKUP", &G::AllowViewMarkup, 1),
    Int(u"ALLOW_VIEW_MEASURE", &G::AllowViewMeasure, 1),
    Int(u"ALLOW_VIEW_SAVE", &G::AllowViewSave, 1),
    Int(u"ADMINS_RW_ALL_PROJECTS", &G::AdminsHaveRWAccessAllProjects, 0),
    Int(u"VALIDATE_REVISION_USING_SELECTED_STATUS_CHECKIN", &G::ValidateRevisionUsingSelectedStatusOnCheckIn, 1),
    Int(u"UPDATE_PROJECTS_DATA_FILES", &G::UpdateProjectsDataFiles, 0),
    Int(u"MSSEARCH_ENABLED", &G::EnableMSSearch, 0),
    Text(u"MSSEARCH_TVXI_FOLDER", &G::TvxiFolder),
    Text(u"MSSEARCH_CATALOG_FOLDER", &G::CatalogFolder),
    Int(u"MSSEARCH_REBUILD_INDEX", &G::IndexNeedsRebuild, 0),
    Int(u"ALLOW_SKIP_DRAWINGS", &G::AllowSkipDrawings, 0),
};
// Fails compilation if a key is added or removed without updating the count. The table has 38 keys
// for 40 described fields, with none for LifecycleEnabled or WindowsAuthenticationEnabled.
static_assert(std::size(s_fileKeys) == 38);

} // namespace

// The span views the static table, so it stays valid for the whole program. Entries come in table
// order, which differs from both field orders: the revision table keys, for one, come before
// RECOGNIZE_SHORT_EXTENSIONS_AS_ZQ.
std::span<const trelGlobalSettingsFileKey> trel_GetGlobalSettingsFileKeys()
{
    return s_fileKeys;
}
