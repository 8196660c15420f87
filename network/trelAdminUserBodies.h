#pragma once
// The request bodies of the admin port's user, group and access-list codes,
// each read by one function that the handlers and the fuzz target share.
//
// Archive bodies are read value by value from a loading archive on the
// connection (strings and string arrays in the archive forms, u32 as 4
// bytes little-endian); an array's count reserves no more than the bytes
// that arrive. A raw body (1019, 1020) is first received whole by
// trelAdminStoreBodies::ReadRawBody (BodyLength bytes under the admin
// port's raw-body limit and the budget of bodies being received, the buffer
// growing with the bytes that arrive), then read from memory here. A body
// that ends early or holds a bad value throws trelArchiveException (a
// socket failure trelFileException); the request then ends unanswered.
#include "platform/trelMfcArchive.h"
#include "platform/trelString.h"

#include <cstdint>
#include <string_view>

// 1014 (archive), 1019 and 1020 (raw): a project and a list of names.
struct trelAdminNameListBody {
    trelString project;
    trelStringArray names;
};
// 1015: a group, its users and its child groups.
struct trelAdminGroupMembersBody {
    trelString group;
    trelStringArray users;
    trelStringArray groups;
};
// 1071: one name's presence in a project's read and write lists.
struct trelAdminProjectAccessBody {
    trelString project;
    trelString name;
    uint32_t read = 0;
    uint32_t write = 0;
};
// 1072: a member added to or removed from a group.
struct trelAdminGroupMemberBody {
    trelString member;
    trelString group;
    uint32_t add = 0;
};

void trel_ReadAdminNameListBody(trelMfcArchive& ar, trelAdminNameListBody& body);
void trel_ReadAdminGroupMembersBody(trelMfcArchive& ar, trelAdminGroupMembersBody& body);
void trel_ReadAdminProjectAccessBody(trelMfcArchive& ar, trelAdminProjectAccessBody& body);
void trel_ReadAdminGroupMemberBody(trelMfcArchive& ar, trelAdminGroupMemberBody& body);

// The raw body of 1019 and 1020: an archive of the project and the names.
// Bytes after them are ignored.
void trel_ReadAdminAccessListBody(std::string_view bytes, trelAdminNameListBody& body);
