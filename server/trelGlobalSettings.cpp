/*
 * Makes trelGlobalSettings a class the record archive can create and fill, and lists each of its
 * settings for a field visitor. A file-local factory and a registration object tie the class
 * record to a creation function. DescribeFields and DescribeArchiveFields visit the same forty
 * settings (ints, two string arrays and three strings) in slightly different orders. Serialize
 * passes the whole object to trel_SerializeFields.
 */
#include "server/trelGlobalSettings.h"

#include "records/trelRecordArchive.h"

namespace {

// Returns a new default-constructed object; the caller that asked the registry for it owns it.
trelMfcObject* CreateGlobalSettings() { return new trelGlobalSettings; }
// Namespace-scope object, so the class record is registered during static initialisation, before
// main runs.
const trelMfcClassRegistration s_registration(trelGlobalSettings::s_class);

} // namespace

const trelMfcClass trelGlobalSettings::s_class = {"trelGlobalSettings", 1, &CreateGlobalSettings, nullptr};

// Each key string is the name the visitor receives for that setting. Renaming a member leaves the
// stored name alone, while editing the string changes it.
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

// Same settings as DescribeFields, but with two moved. WindowsAuthenticationEnabled comes right
// after ReadOnlyUserOpenDocs, and BindOwnershipToZQAccess right after
// ForceDocsToReadOnlyWhenOwnedByOthers. A setting added to only one of the two lists is visited by
// only that list, so new settings go into both.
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
    // Only this list passes kFieldArrayCount32 with the two string arrays; DescribeFields passes
    // no third argument for them.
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
    // The object itself is the field source, so changes to either field list show up here without
    // touching Serialize.
    trel_SerializeFields(ar, *this);
}
