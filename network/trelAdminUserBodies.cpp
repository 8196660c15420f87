#include "network/trelAdminUserBodies.h"

#include "network/trelRawSocketFile.h"
#include "platform/trelByteStream.h"

#include <algorithm>

void trel_ReadAdminNameListBody(trelMfcArchive& ar, trelAdminNameListBody& body)
{
    body.project = ar.ReadString();
    ar.ReadStringArray(body.names);
}

void trel_ReadAdminGroupMembersBody(trelMfcArchive& ar, trelAdminGroupMembersBody& body)
{
    body.group = ar.ReadString();
    ar.ReadStringArray(body.users);
    ar.ReadStringArray(body.groups);
}

void trel_ReadAdminProjectAccessBody(trelMfcArchive& ar, trelAdminProjectAccessBody& body)
{
    body.project = ar.ReadString();
    body.name = ar.ReadString();
    body.read = ar.ReadUInt32();
    body.write = ar.ReadUInt32();
}

void trel_ReadAdminGroupMemberBody(trelMfcArchive& ar, trelAdminGroupMemberBody& body)
{
    body.member = ar.ReadString();
    body.group = ar.ReadString();
    body.add = ar.ReadUInt32();
}

bool trel_ReceiveAdminRawBody(trelRawSocketFile& file, uint32_t length, std::string& body)
{
    body.clear();
    if (length > TREL_ADMIN_MAX_RAW_BODY)
        return false;
    // Each receive lands in a piece of its own and is then appended, so the
    // body holds only what really came.
    char piece[16384];
    while (body.size() < length) {
        const size_t want = std::min<size_t>(sizeof(piece), length - body.size());
        const size_t got = file.Read(piece, want);
        if (got == 0) {
            body.clear();
            return false;
        }
        body.append(piece, got);
    }
    return true;
}

void trel_ReadAdminAccessListBody(std::string_view bytes, trelAdminNameListBody& body)
{
    trelMemoryByteSource source(bytes);
    trelMfcArchive ar(source);
    trel_ReadAdminNameListBody(ar, body);
}
