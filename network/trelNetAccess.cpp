// The ports' user and access questions.
//
// The user list and the access rights are not held by the object manager
// yet: until they are, nobody is authenticated, nobody is an administrator
// and no document can be read (the safe answers).
#include "network/trelNetAccess.h"

int32_t trel_NetAuthenticate(trelStringView, trelStringView)
{
    return 23;
}

bool trel_NetIsAdmin(trelStringView)
{
    return false;
}

int trel_NetDocAccess(trelStringView, trelStringView, trelStringView)
{
    return 3;
}
