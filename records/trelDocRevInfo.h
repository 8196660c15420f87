#pragma once
// One revision's tables as they travel to a client inside the document
// information reply: the properties (name, value), the references (six
// columns), the external references, the where-used and external where-used
// lists, and the configurations (three columns). A serialisable object of
// the class "trelDocRevInfo", schema 1.
#include "foundation/trelFileData.h"
#include "platform/trelMfcArchive.h"
#include "records/trelPropertyData.h"

#include <memory>

class trelDocRevInfo : public trelMfcObject {
public:
    static const trelMfcClass s_class;
    const trelMfcClass& GetMfcClass() const override { return s_class; }

    trelDocRevInfo();
    ~trelDocRevInfo() override;
    trelDocRevInfo(const trelDocRevInfo&) = delete;
    trelDocRevInfo& operator=(const trelDocRevInfo&) = delete;

    trelPropertyData& GetPropertyData() { return *m_pPropertyData; }
    trelFileData& GetReferencesData() { return *m_pReferencesData; }
    trelFileData& GetExtReferencesData() { return *m_pExtReferencesData; }
    trelFileData& GetWhereUsedData() { return *m_pWhereUsedData; }
    trelFileData& GetExtWhereUsedData() { return *m_pExtWhereUsedData; }
    trelFileData& GetConfigData() { return *m_pConfigData; }

    // The six tables' object forms one after another, in member order.
    void Serialize(trelMfcArchive& ar) override;
    // Appends the diagnostic text of the record to out.
    void Dump(trelString& out) const;

private:
    std::unique_ptr<trelPropertyData> m_pPropertyData;
    std::unique_ptr<trelFileData> m_pReferencesData;
    std::unique_ptr<trelFileData> m_pExtReferencesData;
    std::unique_ptr<trelFileData> m_pWhereUsedData;
    std::unique_ptr<trelFileData> m_pExtWhereUsedData;
    std::unique_ptr<trelFileData> m_pConfigData;
};
