#pragma once
// A request whose Write and Read swallow the store's failure: a message cut
// short or malformed gives false instead of an exception.
#include "records/trelRequestInfo.h"

class trelCatchingRequestInfo : public trelRequestInfo {
public:
    [[nodiscard]] bool Write(XMLStore& store) override
    {
        try {
            return trelRequestInfo::Write(store);
        } catch (const XMLStoreException&) {
            return false;
        }
    }
    [[nodiscard]] bool Read(XMLStore& store) override
    {
        try {
            return trelRequestInfo::Read(store);
        } catch (const XMLStoreException&) {
            return false;
        }
    }
};
