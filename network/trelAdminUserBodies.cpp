/*
 * Reads each admin request body value by value from an archive, in wire order, into its struct.
 * The raw access-list body of 1019 and 1020 is wrapped in a memory source and an archive, then
 * read exactly as the name-list body of 1014, so both paths share one reader.
 */
#include "network/trelAdminUserBodies.h"

#include "platform/trelByteStream.h"

void trel_ReadAdminNameListBody(trelMfcArchive& ar, trelAdminNameListBody& body)
{
    body.project = ar.ReadString();
    // The names come after the project on the wire, so these two reads must stay in this order.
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
    // Read and write are each taken as a whole 4-byte value and stored as sent; nothing here
    // limits them to 0 or 1.
    body.read = ar.ReadUInt32();
    body.write = ar.ReadUInt32();
}

void trel_ReadAdminGroupMemberBody(trelMfcArchive& ar, trelAdminGroupMemberBody& body)
{
    body.member = ar.ReadString();
    body.group = ar.ReadString();
    body.add = ar.ReadUInt32();
}

void trel_ReadAdminAccessListBody(std::string_view bytes, trelAdminNameListBody& body)
{
    trelMemoryByteSource source(bytes);
    trelMfcArchive ar(source);
    trel_ReadAdminNameListBody(ar, body);
}
