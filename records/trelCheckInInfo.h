#pragma once
// The check-in request (code 61): the document, the new revision, the
// project, the user, a note, the file's times, and the full description of
// the revision (a trelDocRevInfo2: its properties and its configurations with
// their items). The server builds check-ins itself too (a revision bump, a
// copy of a document revision, a queued reference whose target arrived); the
// check-in kind tells them apart and never travels.
//
// Message form, with no request code: "Doc", "Rev", "Project", "User",
// "Note" (strings), "ModTime", "CreateTime" (ints), "DocRevInfo" (presence
// flag, then the revision record's fields), "StdLibraryType" (int),
// "IsUnManagedMarker", "CreatePreviewBitmap" (ints 0 or 1), "ExtraSubPath",
// "Lifecycle" (strings), "ReleaseOwnership" (int 0 or 1).
//
// It answers the document name, revision, project and user at any level, in
// mode 1, and has no parent of its own.
#include "records/trelDocRevInfo2.h"
#include "records/trelQueryNode.h"
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelCheckInInfo : public trelRequestInfo, public trelQueryNode {
public:
    // Check-in kinds.
    static constexpr int32_t kCheckIn = 0;
    static constexpr int32_t kRevisionBump = 1;
    static constexpr int32_t kCopyDocRev = 2;

    trelCheckInInfo();
    trelCheckInInfo(trelStringView document, trelStringView revision, trelStringView project, trelStringView user,
                    trelStringView note, int32_t modTime, int32_t createTime, trelDocRevInfo2* docRevInfo,
                    int32_t checkInKind, int32_t stdLibraryType, trelStringView lifecycle, bool releaseOwnership);
    ~trelCheckInInfo() override;
    trelCheckInInfo(const trelCheckInInfo&) = delete;
    trelCheckInInfo& operator=(const trelCheckInInfo&) = delete;

    // Stores every argument. The revision record stays the caller's (it is
    // not deleted here) and answers to this check-in from now on. The
    // unmanaged-marker and preview flags go back to false.
    void SetInfo(trelStringView document, trelStringView revision, trelStringView project, trelStringView user,
                 trelStringView note, int32_t modTime, int32_t createTime, trelDocRevInfo2* docRevInfo,
                 int32_t checkInKind, int32_t stdLibraryType, trelStringView lifecycle, bool releaseOwnership);

    void DescribeFields(trelFieldVisitor& v) override;
    int32_t GetRequestType() override { return 61; }
    bool IsValid() override { return !m_strDoc.empty(); }

    // The fields, read by the check-in operation.
    trelString m_strDoc;
    trelString m_strRev;
    trelString m_strProject;
    trelString m_strNote;
    trelString m_strUser;
    trelString m_strLifecycle;
    int32_t m_nModTime = -1;
    int32_t m_nCreateTime = -1;
    trelMaybeOwned<trelDocRevInfo2> m_docRevInfo;
    int32_t m_nCheckInKind = kCheckIn;
    int32_t m_nStdLibraryType = 0;
    bool m_bIsUnManagedMarker = false;
    bool m_bCreatePreviewBitmap = false;
    trelString m_strExtraSubPath;
    bool m_bReleaseOwnership = false;
    // The file the check-in stores, when the server staged it under a name
    // of its own (a revision bump); empty: the document's upload in the
    // staging folder. Never travels.
    trelString m_strStagedFile;

protected:
    trelString AnswerQuery(const QueryParams& params) override;
};
