// The ports' user and access questions, answered by the object manager.
#include "network/trelNetAccess.h"

#include "server/trelObjectManager.h"

// Answers 16 when there is no object manager, which the login throttle does not count as a
// failure; otherwise it answers the code AuthenticateUser sets.
int32_t trel_NetAuthenticate(trelStringView user, trelStringView password)
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return 16;
    int code = 0;
    om->AuthenticateUser(user, password, code);
    return code;
}

bool trel_NetIsAdmin(trelStringView user)
{
    trelObjectManager* om = trel_GetObjectManager();
    return om && om->IsAdmin(user);
}

int trel_NetDocAccess(trelStringView document, trelStringView revision, trelStringView user)
{
    trelObjectManager* om = trel_GetObjectManager();
    // Without an object manager the answer is 3, no access.
    return om ? om->GetDocAccessPermissions(document, revision, user, false) : 3;
}
