#pragma once
// The header of every request: who asks (user, password), for which project,
// which request (code), from which client build and type, and the length of
// the request record that follows (the client's own figure; the server does
// not use it).
//
// Message form (request port), in order: "User", "Password", "Project"
// (strings), "Request", "Build", "BodyLength", "ClientType" (ints).
// Archive form (admin port), in order: user, password, project (archive
// strings), then request code, client build, body length, client type
// (4 bytes each).
#include "platform/trelMfcArchive.h"
#include "records/trelRecord.h"

#include <cstdint>

class trelRequestHeader : public trelMfcObject, public trelRecord {
public:
    // Class "trelRequestHeader", schema 1; known to archive loading.
    static const trelMfcClass s_class;
    const trelMfcClass& GetMfcClass() const override { return s_class; }
    // The archive form, both directions.
    void Serialize(trelMfcArchive& ar) override;

    trelRequestHeader();
    // Copies everything but the body length.
    trelRequestHeader(const trelRequestHeader& other);
    trelRequestHeader& operator=(const trelRequestHeader&) = delete;
    ~trelRequestHeader() override;

    void DescribeFields(trelFieldVisitor& v) override;
    void DescribeArchiveFields(trelFieldVisitor& v) override;

    const trelString& GetUser() const { return m_strUser; }
    const trelString& GetPassword() const { return m_strPassword; }
    const trelString& GetProject() const { return m_strProject; }
    int32_t GetRequestCode() const { return m_nRequestCode; }
    int32_t GetClientBuild() const { return m_nClientBuild; }
    int32_t GetBodyLength() const { return m_nBodyLength; }
    int32_t GetClientType() const { return m_nClientType; }

    void SetUser(trelStringView user) { m_strUser = trelString(user); }
    void SetPassword(trelStringView password) { m_strPassword = trelString(password); }
    void SetProject(trelStringView project) { m_strProject = trelString(project); }
    void SetRequestCode(int32_t code) { m_nRequestCode = code; }
    void SetClientBuild(int32_t build) { m_nClientBuild = build; }
    void SetBodyLength(int32_t length) { m_nBodyLength = length; }
    void SetClientType(int32_t type) { m_nClientType = type; }

private:
    int32_t m_nBodyLength = 0;
    int32_t m_nRequestCode = 0; // set by the sender
    trelString m_strProject;
    trelString m_strPassword;
    trelString m_strUser;
    int32_t m_nClientBuild; // this program's build code
    int32_t m_nClientType = 0;
};
