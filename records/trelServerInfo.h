#pragma once
// What the administration client learns about the server: the build code as
// decimal text, two texts left empty, the vault root folder and the
// computer's name. Archive order: the five texts in that order.
#include "records/trelArchiveRecord.h"

class trelServerInfo : public trelArchiveRecord {
public:
    static const trelMfcClass s_class;
    const trelMfcClass& GetMfcClass() const override { return s_class; }

    void DescribeArchiveFields(trelFieldVisitor& v) override;

    const trelString& GetBuild() const { return m_strBuild; }
    void SetBuild(trelStringView build) { m_strBuild = trelString(build); }
    const trelString& GetText2() const { return m_strText2; }
    void SetText2(trelStringView text) { m_strText2 = trelString(text); }
    const trelString& GetText3() const { return m_strText3; }
    void SetText3(trelStringView text) { m_strText3 = trelString(text); }
    const trelString& GetVaultRoot() const { return m_strVaultRoot; }
    void SetVaultRoot(trelStringView root) { m_strVaultRoot = trelString(root); }
    const trelString& GetComputerName() const { return m_strComputerName; }
    void SetComputerName(trelStringView name) { m_strComputerName = trelString(name); }

private:
    trelString m_strBuild;
    trelString m_strText2;
    trelString m_strText3;
    trelString m_strVaultRoot;
    trelString m_strComputerName;
};
