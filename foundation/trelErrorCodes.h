#pragma once
// The error codes of the whole system: one numbering shared by the records
// sent to clients, the log and the operations. Codes that belong to a single
// operation are declared with that operation.
#include <cstdint>

inline constexpr int32_t TREL_ERR_SUCCESS = 0;
// General failure; document operations: the object manager is missing, a
// table or record they need is not there.
inline constexpr int32_t TREL_ERR_GENERAL = 1;
// Another server process is already running (start-up).
inline constexpr int32_t TREL_ERR_ALREADY_RUNNING = 3;
// Not all of a request was done: some items of a list failed or were
// refused, a status not applied, a status rule dropped.
inline constexpr int32_t TREL_ERR_NOT_ALL_DONE = 6;
// The server log cannot be opened (start-up).
inline constexpr int32_t TREL_ERR_LOG_PERMISSIONS = 7;
// The vault or the object is locked (the vault's lock not granted, exclusive
// user, status manager locked, owned by another user).
inline constexpr int32_t TREL_ERR_LOCKED = 10;
// Missing or invalid input to an operation.
inline constexpr int32_t TREL_ERR_INVALID_INPUT = 13;
// A lock was not obtained.
inline constexpr int32_t TREL_ERR_LOCK_FAILED = 16;
// A part of the server the operation needs is not there (the object or user
// manager, a revision scheme, a library).
inline constexpr int32_t TREL_ERR_UNAVAILABLE = 17;
// The service is stopping.
inline constexpr int32_t TREL_ERR_SERVICE_STOPPING = 18;
// The project is unknown: not in the document pool, or not listed.
inline constexpr int32_t TREL_ERR_PROJECT_NOT_IN_POOL = 21;
// Not found (a document not in the vault), or no access to the document.
inline constexpr int32_t TREL_ERR_NOT_FOUND = 22;
inline constexpr int32_t TREL_ERR_UNKNOWN_USER = 23;
inline constexpr int32_t TREL_ERR_WRONG_PASSWORD = 30;
// The user lacks the right the request needs.
inline constexpr int32_t TREL_ERR_NO_RIGHT = 34;
// Adding or renaming a user refused because of the name.
inline constexpr int32_t TREL_ERR_BAD_USER_NAME = 32;
// A message failed to be read from or written to the connection.
inline constexpr int32_t TREL_ERR_TRANSFER = 40;
// The client's major version is older / newer than the server's.
inline constexpr int32_t TREL_ERR_CLIENT_OLDER = 42;
inline constexpr int32_t TREL_ERR_CLIENT_NEWER = 43;
// The request header failed to be read.
inline constexpr int32_t TREL_ERR_BAD_HEADER = 48;
// An operation failed on the vault's files (transaction undone, a file it
// needs could not be read or written).
inline constexpr int32_t TREL_ERR_FILE_OPERATION = 50;
// An undoable file action failed inside a transaction.
inline constexpr int32_t TREL_ERR_ACTION_FAILED = 53;
// A status rule text that cannot be parsed.
inline constexpr int32_t TREL_ERR_STATUS_RULE_PARSE = 83;
// A status value not valid for the document, or one the user may not give.
inline constexpr int32_t TREL_ERR_INVALID_STATUS = 84;
// No read access to the document or the project.
inline constexpr int32_t TREL_ERR_NO_READ_ACCESS = 101;
// A write refused by an access rule, or by the document being owned by
// another user.
inline constexpr int32_t TREL_ERR_ACCESS_REFUSED = 102;
// The user does not own the document an owner's operation names.
inline constexpr int32_t TREL_ERR_NOT_OWNER = 104;
// A delete or a rename the vault's settings do not allow.
inline constexpr int32_t TREL_ERR_REFUSED_BY_SETTINGS = 108;
// A revision label not valid or not known to the revision scheme.
inline constexpr int32_t TREL_ERR_BAD_REVISION = 200;
// A revision not later than the document's latest.
inline constexpr int32_t TREL_ERR_REVISION_NOT_LATER = 207;
// Global settings not changed since the client's time.
inline constexpr int32_t TREL_ERR_SETTINGS_UNCHANGED = 300;
// No write access to the project.
inline constexpr int32_t TREL_ERR_NO_PROJECT_WRITE = 302;
// No project tree to answer from, or no project to list.
inline constexpr int32_t TREL_ERR_NO_TREE = 304;
// A project tree failed to load and is rebuilt.
inline constexpr int32_t TREL_ERR_TREE_LOAD = 401;
// The vault data is newer than this server (start-up).
inline constexpr int32_t TREL_ERR_VAULT_NEWER = 0x302;
// The server is still starting.
inline constexpr int32_t TREL_ERR_NOT_READY = 900;
// A bad revision scheme.
inline constexpr int32_t TREL_ERR_BAD_REVISION_SCHEME = 1000;
// Another project already has the description.
inline constexpr int32_t TREL_ERR_DESCRIPTION_USED = 1003;
// The user is not an administrator (of the vault or of the project).
inline constexpr int32_t TREL_ERR_NOT_ADMINISTRATOR = 1005;
// The admin port's lock was not obtained within 120 seconds.
inline constexpr int32_t TREL_ERR_ADMIN_LOCK_TIMEOUT = 1006;
// The parent project named is not in the vault.
inline constexpr int32_t TREL_ERR_NO_SUCH_PARENT = 1010;

// Messages that always go with their code.
inline constexpr char16_t TREL_MSG_NO_OBJECT_MANAGER[] = u"Internal Object Manager is NULL.";
inline constexpr char16_t TREL_MSG_ALREADY_RUNNING[] =
    u"A Trelwise Server is already running.  Shutting down this one.";
inline constexpr char16_t TREL_MSG_LOG_PERMISSIONS[] = u"Insufficient permissions to path: %s";
inline constexpr char16_t TREL_MSG_VAULT_NEWER[] =
    u"Vault data is newer than service. Data corruption is possible. Exiting.";
