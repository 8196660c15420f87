#pragma once
// Replace the stored file of an existing revision (request 101) by the file
// the client uploaded to the staging folder beforehand.
//
// Message form, with no request code: "Doc", "Rev", "User", "Note"
// (strings), "ModTime" (int, -1 when unset; carried for the client, not
// used by the server), "UseOldTime" (int 0 or 1: the new file keeps the
// revision's recorded modified time).
//
// The server puts the authenticated user of the request header into User
// before the operation runs: the user named in the message is not trusted.
//
// Thread-safety: a plain value; one thread at a time.
#include "records/trelRequestInfo.h"

#include <cstdint>

class trelReplaceFileInfo : public trelRequestInfo {
public:
    static constexpr int32_t kRequestCode = 101;

    trelReplaceFileInfo() = default;
    // The client side's form.
    trelReplaceFileInfo(trelStringView document, trelStringView revision, trelStringView user, trelStringView note,
                        int32_t modTime, bool useOldTime)
        : m_strDoc(document), m_strRev(revision), m_strUser(user), m_strNote(note), m_nModTime(modTime),
          m_bUseOldTime(useOldTime)
    {
    }

    int32_t GetRequestType() override { return kRequestCode; }
    // Document and revision both given.
    bool IsValid() override { return !m_strDoc.empty() && !m_strRev.empty(); }

    void DescribeFields(trelFieldVisitor& v) override
    {
        v.String(u"Doc", m_strDoc);
        v.String(u"Rev", m_strRev);
        v.String(u"User", m_strUser);
        v.String(u"Note", m_strNote);
        v.Int(u"ModTime", m_nModTime);
        v.Bool(u"UseOldTime", m_bUseOldTime);
    }

    const trelString& GetDoc() const { return m_strDoc; }
    const trelString& GetRev() const { return m_strRev; }
    const trelString& GetUser() const { return m_strUser; }
    const trelString& GetNote() const { return m_strNote; }
    int32_t GetModTime() const { return m_nModTime; }
    bool GetUseOldTime() const { return m_bUseOldTime; }
    void SetUser(trelStringView user) { m_strUser.assign(user); }

private:
    trelString m_strDoc;
    trelString m_strRev;
    trelString m_strUser;
    trelString m_strNote;
    int32_t m_nModTime = -1;
    bool m_bUseOldTime = false;
};
