#pragma once
// The vault-wide settings: the administrator's switches and values that hold
// for the whole vault. Every number is a signed 32-bit value (flags 0 or 1),
// texts are strings, lists are string arrays; the member names are the keys
// of the message form.
//
// Two wire forms, listed separately:
// - message (request 29, admin 1035): the fields under their names, in the
//   order of DescribeFields;
// - archive (Serialize, no class tag: callers serialise a record they made):
//   the order of DescribeArchiveFields, which differs in two places
//   (WindowsAuthenticationEnabled right after ReadOnlyUserOpenDocs,
//   BindOwnershipToZQAccess right after ForceDocsToReadOnlyWhenOwnedByOthers);
//   a list is a 4-byte count and its texts, and loading appends to it, so a
//   record is loaded fresh.
#include "platform/trelMfcArchive.h"
#include "records/trelRecord.h"

#include <cstdint>
#include <span>

class trelGlobalSettings : public trelMfcObject, public trelRecord {
public:
    static const trelMfcClass s_class;
    const trelMfcClass& GetMfcClass() const override { return s_class; }

    trelGlobalSettings() = default;
    trelGlobalSettings(const trelGlobalSettings&) = default;
    // Copies all 40 fields; lists replace the target's.
    trelGlobalSettings& operator=(const trelGlobalSettings&) = default;
    ~trelGlobalSettings() override = default;

    void DescribeFields(trelFieldVisitor& v) override;
    void DescribeArchiveFields(trelFieldVisitor& v) override;
    void Serialize(trelMfcArchive& ar) override;

    int32_t LatestFolder = 0;
    int32_t HideNoAccess = 0;
    int32_t UserCreatedSubProjects = 0;
    int32_t UserDeleteDoc = 0;
    int32_t AllowNotifications = 0;
    int32_t SetDocProperties = 0;
    int32_t RevCheckInProperties = 0;
    int32_t AllowBumpRev = 0;
    int32_t ForceUserLogin = 0;
    int32_t GearcrateAllowCheckIn = 0;
    int32_t GearcrateAllowDeleteLocal = 0;
    int32_t LifecycleEnabled = 0;
    int32_t ReadOnlyUserOpenDocs = 0;
    int32_t RecognizeShortExtensionsAsZQ = 1;
    int32_t AllowReferencesToDocsOwnedByOthers = 1;
    int32_t ForceDocsToReadOnlyWhenOwnedByOthers = 0;
    int32_t BindOwnershipToZQAccess = 0;
    trelString ArchiveDirectory;
    trelStringArray GearcrateFolders;
    trelStringArray GearcrateProjects;
    int32_t GearcrateShowLibraryDir = 1;
    int32_t RenameEnabled = 0;
    int32_t AllowSync = 1;
    int32_t WindowsAuthenticationEnabled = 0;
    int32_t RevisionBlockRows = 0;
    int32_t RevisionBlockRevLevel = 0;
    int32_t RevisionBlockEnabled = 0;
    int32_t RevisionBlockOrder = 0;
    int32_t AllowStatusChangeOnCheckIn = 0;
    int32_t AllowViewMarkup = 1;
    int32_t AllowViewMeasure = 1;
    int32_t AllowViewSave = 1;
    int32_t AdminsHaveRWAccessAllProjects = 0;
    int32_t ValidateRevisionUsingSelectedStatusOnCheckIn = 1;
    int32_t UpdateProjectsDataFiles = 0;
    int32_t EnableMSSearch = 0;
    trelString TvxiFolder;
    trelString CatalogFolder;
    int32_t IndexNeedsRebuild = 0;
    int32_t AllowSkipDrawings = 0;
};

// One row key of "globals.trel" and the field it fills. Exactly one of the
// three field pointers is set. missingValue is the value a number or flag
// takes when the file has no row for it (texts and lists: see the reader).
struct trelGlobalSettingsFileKey {
    const char16_t* key;
    int32_t trelGlobalSettings::*intField;
    trelString trelGlobalSettings::*textField;
    trelStringArray trelGlobalSettings::*listField;
    int32_t missingValue;
};

// The 38 keys of "globals.trel", in the order in which the reader takes them
// and the writer writes them (LifecycleEnabled and
// WindowsAuthenticationEnabled have no row: they are derived at each load).
std::span<const trelGlobalSettingsFileKey> trel_GetGlobalSettingsFileKeys();
