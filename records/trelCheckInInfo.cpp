/*
 * Implements the check-in request. SetInfo stores the caller's values, borrows the revision record
 * it is given and makes this check-in that record's query parent. DescribeFields lists the fields
 * in message order for a visitor that both writes and reads. During a read, the revision record
 * goes through a helper child that may put a freshly owned record in its place. AnswerQuery
 * answers the name, revision, project and user keys. The check-in kind and the staged file never
 * pass through the visitor.
 */
#include "records/trelCheckInInfo.h"

#include <memory>

namespace {

// The revision record of a check-in as a message child: a read with the flag
// 1 replaces the record held (deleting it only when the check-in owns it) by
// a new one answering to the check-in; the flag 0 keeps what is held.
class DocRevInfoChild : public trelRecordChild {
public:
    explicit DocRevInfoChild(trelCheckInInfo& owner) : m_owner(owner) {}
    XMLObj* Get() override { return m_owner.m_docRevInfo.Get(); }
    XMLObj& MakeForRead() override
    {
        // The check-in goes to the new record, so keys asked by its configurations and items climb
        // to the document name and revision held here.
        m_owner.m_docRevInfo.Own(std::make_unique<trelDocRevInfo2>(&m_owner));
        return *m_owner.m_docRevInfo;
    }

private:
    trelCheckInInfo& m_owner;
};

} // namespace

// Check-in query rules and no parent: the check-in is the top of the query chain.
trelCheckInInfo::trelCheckInInfo() : trelQueryNode(trelQueryRules::CheckInInfo, nullptr) {}

trelCheckInInfo::trelCheckInInfo(trelStringView document, trelStringView revision, trelStringView project,
                                 trelStringView user, trelStringView note, int32_t modTime, int32_t createTime,
                                 trelDocRevInfo2* docRevInfo, int32_t checkInKind, int32_t stdLibraryType,
                                 trelStringView lifecycle, bool releaseOwnership)
    : trelCheckInInfo()
{
    SetInfo(document, revision, project, user, note, modTime, createTime, docRevInfo, checkInKind, stdLibraryType,
            lifecycle, releaseOwnership);
}

trelCheckInInfo::~trelCheckInInfo() = default;

void trelCheckInInfo::SetInfo(trelStringView document, trelStringView revision, trelStringView project,
                              trelStringView user, trelStringView note, int32_t modTime, int32_t createTime,
                              trelDocRevInfo2* docRevInfo, int32_t checkInKind, int32_t stdLibraryType,
                              trelStringView lifecycle, bool releaseOwnership)
{
    m_strDoc.assign(document);
    m_strRev.assign(revision);
    m_strProject.assign(project);
    m_strUser.assign(user);
    m_strNote.assign(note);
    m_nModTime = modTime;
    m_nCreateTime = createTime;
    // A borrowed record stays the lender's; the record this check-in made
    // itself, handed back to it, stays its own.
    if (docRevInfo != m_docRevInfo.Get())
        m_docRevInfo.Borrow(docRevInfo);
    // A null record is allowed; then nothing is linked.
    if (m_docRevInfo)
        m_docRevInfo->SetQueryParent(this);
    m_nCheckInKind = checkInKind;
    m_nStdLibraryType = stdLibraryType;
    m_strLifecycle.assign(lifecycle);
    m_bReleaseOwnership = releaseOwnership;
    m_bIsUnManagedMarker = false;
    m_bCreatePreviewBitmap = false;
}

void trelCheckInInfo::DescribeFields(trelFieldVisitor& v)
{
    v.String(u"Doc", m_strDoc);
    v.String(u"Rev", m_strRev);
    v.String(u"Project", m_strProject);
    v.String(u"User", m_strUser);
    v.String(u"Note", m_strNote);
    v.Int(u"ModTime", m_nModTime);
    v.Int(u"CreateTime", m_nCreateTime);
    // A fresh child on each visit: it holds only a reference to this check-in, so it must not
    // outlive the call.
    DocRevInfoChild child(*this);
    v.VisitChild(u"DocRevInfo", child);
    v.Int(u"StdLibraryType", m_nStdLibraryType);
    v.Bool(u"IsUnManagedMarker", m_bIsUnManagedMarker);
    v.Bool(u"CreatePreviewBitmap", m_bCreatePreviewBitmap);
    v.String(u"ExtraSubPath", m_strExtraSubPath);
    v.String(u"Lifecycle", m_strLifecycle);
    v.Bool(u"ReleaseOwnership", m_bReleaseOwnership);
}

trelString trelCheckInInfo::AnswerQuery(const QueryParams& params)
{
    switch (params.m_nField) {
    case TREL_QUERY_FIELD_NAME:
        return m_strDoc;
    case TREL_QUERY_FIELD_REVISION:
        return m_strRev;
    case TREL_QUERY_FIELD_PROJECT:
        return m_strProject;
    case TREL_QUERY_FIELD_USER:
        return m_strUser;
    // The configuration field and any other field give empty, since a check-in has no
    // configuration of its own.
    default:
        return trelString();
    }
}
