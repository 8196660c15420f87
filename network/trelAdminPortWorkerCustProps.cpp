// The admin port's property-definition handlers: read the custom-property
// definitions (1044) or the configuration-property definitions (1065), and
// replace either list (1045, 1066). They run under the vault lock that the
// worker holds for writing; the definitions manager's own lock comes after
// it.
#include "datamgr/trelCustPropDefsManager.h"
#include "lifecycle/trelRequestGetCustPropInfo.h"
#include "lifecycle/trelRequestSetCustPropInfo.h"
#include "lifecycle/trelResponseGetCustPropInfo.h"
#include "network/trelAdminPortWorker.h"
#include "network/trelSocketIo.h"
#include "server/trelObjectManager.h"

#include <memory>

namespace {

// The definitions manager of the kind, or the request ends unanswered
// (there is none to ask before the object manager is installed).
trelCustPropDefsManager& Definitions(bool configuration)
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        throw trelAdminPortWorker::CloseUnanswered{};
    return configuration ? *om->GetConfigPropDefsManager() : *om->GetCustPropDefsManager();
}

} // namespace

void trelAdminPortWorker::GetCustPropInfo()
{
    GetPropertyDefinitions(trelRequestGetCustPropInfo::kAdminCustomCode, false);
}

void trelAdminPortWorker::GetConfigPropInfo()
{
    GetPropertyDefinitions(trelRequestGetCustPropInfo::kAdminConfigurationCode, true);
}

void trelAdminPortWorker::SetCustPropInfo()
{
    SetPropertyDefinitions(trelRequestSetCustPropInfo::kAdminCustomCode, false);
}

void trelAdminPortWorker::SetConfigPropInfo()
{
    SetPropertyDefinitions(trelRequestSetCustPropInfo::kAdminConfigurationCode, true);
}

void trelAdminPortWorker::GetPropertyDefinitions(int32_t code, bool configuration)
{
    trelRequestGetCustPropInfo request(code);
    if (!ReadRecord(&request))
        trel_EndUnreadRequest();
    trelResponseGetCustPropInfo response;
    response.SetError(Definitions(configuration).GetCustPropInfo(response.GetInfo()), trelString());
    if (!WriteRecord(&response))
        trel_EndFailedSend();
}

void trelAdminPortWorker::SetPropertyDefinitions(int32_t code, bool configuration)
{
    trelRequestSetCustPropInfo request(code);
    if (!ReadRecord(&request))
        trel_EndUnreadRequest();
    trelCustPropDefsManager& definitions = Definitions(configuration);
    // The manager validates the list (nothing changes when it is refused),
    // writes its file and loads it again.
    std::unique_ptr<trelResponseSetCustPropInfo> response(configuration
                                                              ? definitions.SetConfigPropInfo(request.GetInfo())
                                                              : definitions.SetCustPropInfo(request.GetInfo()));
    if (!WriteRecord(response.get()))
        trel_EndFailedSend();
}
