#pragma once
// The answer to 65, 1044 and 1065: the error record ("Err", "Message"), then
// the definitions list in place ("Count" and the definitions), with no
// presence flag: an answer always carries a list, empty when there is none.
//
// The list is made empty and owned on first use (GetInfo), or lent by the
// caller (SetInfo), who then keeps it alive while the response uses it.
//
// A store failure while writing or reading (a message cut short, a count
// that cannot fit) becomes error 40 with the store's text, and the result
// is false: the caller sends nothing of a half-written message.
#include "records/trelCustPropDefsInfo.h"
#include "records/trelResponseInfo.h"

class trelResponseGetCustPropInfo : public trelResponseInfo {
public:
    trelResponseGetCustPropInfo() = default;
    ~trelResponseGetCustPropInfo() override = default;
    trelResponseGetCustPropInfo(const trelResponseGetCustPropInfo&) = delete;
    trelResponseGetCustPropInfo& operator=(const trelResponseGetCustPropInfo&) = delete;

    [[nodiscard]] bool Write(XMLStore& store) override;
    [[nodiscard]] bool Read(XMLStore& store) override;

    // The list carried; made empty and owned when there is none.
    trelCustPropDefsInfo* GetInfo();
    // Lends the response a list it does not own. The previous list is
    // returned; when the response owned it, the caller owns it now.
    trelCustPropDefsInfo* SetInfo(trelCustPropDefsInfo* info);
    bool IsOwned() const { return m_info.IsOwned(); }

protected:
    void DescribeResponseFields(trelFieldVisitor& v) override;

private:
    trelMaybeOwned<trelCustPropDefsInfo> m_info;
};
