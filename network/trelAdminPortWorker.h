#pragma once
// One request of the admin port, on a thread of its own. The frame: u32 L
// (at most 65536; a longer one is dropped unanswered), then an archive of
// exactly L bytes: User, Password, Project, Request, Build, BodyLength,
// ClientType and a reserved u32. Admission, in order: 42/43 client major
// version older/newer, 14 client type 0, 1006 the administration mutex not
// had within its wait (120 s), 1005 not an administrator, the
// authentication code (16, 23, 30), 10 the vault lock not had for writing
// or, for a code that changes the vault, its changes held until the next
// start (trelVaultChangeHold.h).
// Each refusal answers a bare u32 status. The vault lock is then held for
// writing for the whole request; the mutex only during admission. A code
// without a handler is logged and left unanswered.
//
// The connection carries receive (5 s) and send (10 s) time-outs, so a
// client that stalls cannot hold the vault lock for longer. The frame, which
// anyone may send before a login is checked, must come whole within the
// deadline the listener sets ("Admin Frame Deadline", 5 s): a peer that
// sends it byte by byte cannot hold the worker for longer. One that misses
// it is closed unanswered, logged once a minute per address.
//
// Hostile clients: logins are throttled by peer address (trelLoginThrottle)
// before the administration mutex is taken; a refused login (1005, 23, 30)
// counts as a failure. A request record is read under
// trelRequestBodyLimits::kAdminRecord and the process-wide budget of bodies
// being received; one over either is not read, and the connection is closed
// unanswered.
#include "foundation/XMLStoreBudget.h"
#include "network/trelPeerConnections.h"
#include "network/trelRawSocketFile.h"
#include "platform/trelEvent.h"
#include "platform/trelSocket.h"
#include "platform/trelThread.h"
#include "records/trelRequestHeader.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

class XMLObj;

// The listener makes the thread with the accepted socket and lets it run;
// the worker closes the socket and deletes itself when its request ends.
class trelAdminPortWorker : public trelThread {
public:
    static constexpr uint32_t kMaxFrameLength = 65536;

    // Thrown to end a request whose connection is closed without an answer:
    // a refusal already answered or not to be answered, a dropped frame, a
    // handler with nothing to ask.
    struct CloseUnanswered {};

    explicit trelAdminPortWorker(trelSocketHandle s);
    ~trelAdminPortWorker() override;
    trelAdminPortWorker(const trelAdminPortWorker&) = delete;
    trelAdminPortWorker& operator=(const trelAdminPortWorker&) = delete;

    // The whole request; false, so that the thread ends.
    bool InitInstance() override;

    // One request record from one message (trel_ReceiveRecord): true when
    // it came whole and read itself. A message over the limit or the budget
    // ends the request unanswered. False (no record, a message cut short or
    // malformed, a record whose read refused it; nothing is thrown): the
    // handler answers the error its code gives for it, or ends the request
    // with trel_EndUnreadRequest, logged as an archive error, unanswered.
    [[nodiscard]] bool ReadRecord(XMLObj* record);
    // One response record as one message (trel_SendRecord); false when the
    // send failed, or for no record.
    [[nodiscard]] bool WriteRecord(XMLObj* record);
    void CloseConnection();

    // Tests: how long admission waits for the administration mutex
    // (120000 ms).
    static void SetAdminLockWaitForTests(uint32_t milliseconds);

    using Handler = void (trelAdminPortWorker::*)();
    // One admin code and its handler. Every code asks for an administrator;
    // records are read under kAdminRecord, raw bodies under kAdminRawBody.
    // Whether the request changes the vault's files. One that does is
    // refused at admission (10) while the vault's changes are held until the
    // next start (trelVaultChangeHold.h); the others go on.
    enum class Effect : uint8_t {
        kUnsaid,      // no row's: each says one of the two below
        kKeepsVault,  // reads, or changes nothing of the vault's files
        kChangesVault // writes, moves or deletes files of the vault
    };
    struct Code {
        int32_t code;
        Handler handler;
        Effect effect;
    };
    // The rows, sorted by code, one per code.
    static std::span<const Code> Codes();

    // Set by the listener before the thread runs: the milliseconds the
    // whole request frame may take from the start of the request (0: no
    // limit but the time-out of each read), and the place of the
    // connection among its address's, given back when the worker ends.
    void SetFrameDeadline(uint32_t milliseconds) { m_nFrameDeadlineMs = milliseconds; }
    void SetPeerSlot(trelPeerConnections::Slot slot) { m_peerSlot = std::move(slot); }

private:
    // 0 admitted, else the status to answer.
    int32_t Admit(bool& mutexHeld, class ReadWriteLockInstance& vaultLock);
    void Dispatch();
    void AnswerStatus(uint32_t status);

    // Handlers, by admin code.
    void GetServerInfo();       // 1001
    void GetGroups();           // 1003
    void GetProjects();         // 1006
    void SetPassword();         // 1013
    void LockVault();           // 1021
    void UnlockVault();         // 1022
    void AnswerZero();          // 1023, 1027
    void SetMoveDetail();       // 1026
    void IsVaultLocked();       // 1031
    void GetGlobalSettings();   // 1035
    void SetGlobalSettings();   // 1036
    void GetVaultStartupInfo(); // 1040
    void SetVaultStartupInfo(); // 1041
    void GetLog();              // 1042
    void ClearLog();            // 1043
    void GetEmailEnabled();     // 1055
    void EnableEmail();         // 1056
    void DisableEmail();        // 1057
    void ConsumeSendState();    // 1063
    void SetExclusiveUser();    // 1067
    void ClearExclusiveUser();  // 1068
    void HasExclusiveUser();    // 1069
    void GetExclusiveUser();    // 1070

    // Users, groups, access and administrator lists
    // (trelAdminPortWorkerUsers.cpp).
    void GetUsers();                 // 1002
    void GetGroupUsers();            // 1004
    void GetReadAccess();            // 1008
    void GetWriteAccess();           // 1009
    void AddUser();                  // 1010
    void RenameUser();               // 1011
    void DeleteUser();               // 1012
    void GrantAdminPrivileges();     // 1014
    void SetGroupUsers();            // 1015
    void DeleteGroup();              // 1016
    void SetReadAccess();            // 1019
    void SetWriteAccess();           // 1020
    void GetAdminPrivileges();       // 1028
    void AddGroup();                 // 1033
    void ModifyGroup();              // 1039
    void SetProjectAccess();         // 1071
    void AddOrRemoveUserFromGroup(); // 1072
    // 1008 and 1009: the names of one of the project's access lists.
    void GetAccessList(const char16_t* fileName);
    // 1019 and 1020: one of the project's access lists replaced.
    void SetAccessList(const char16_t* fileName);

    // Project handlers (trelAdminPortWorkerProjects.cpp).
    void GetProjectInfo(); // 1007
    void ReceiveRawBody(std::string& bytes, XMLStoreBudget::Reservation& reservation);
    void SetProjectInfo();    // 1018 (raw body)
    void CreateProject();     // 1024
    void RebuildTrees();      // 1032
    void GetProjectTable();   // 1034
    void DeleteAllProjects(); // 1500

    // Revision-scheme handlers (trelAdminPortWorkerRevisions.cpp).
    void GetRevScheme(); // 1005
    void SetRevScheme(); // 1017

    // Store handlers (trelAdminPortWorkerStores.cpp).
    void SendTestText();        // 1000
    void GetCustPropNames();    // 1037
    void SetCustPropNames();    // 1038
    void GetNotificationInfo(); // 1048
    void SetNotificationInfo(); // 1049
    void TestMSMQConnection();  // 1050
    void GetAcadDrawingInfo();  // 1051
    void SetAcadDrawingInfo();  // 1052
    void GetUserInfo();         // 1053
    void SetUserInfo();         // 1054
    void SetOleMappingInfo();   // 1058
    void GetOleMappingInfo();   // 1059
    void SetZqMappingInfo();    // 1060
    void GetZqMappingInfo();    // 1061
    void GetCatalogStatus();    // 1073
    void InitCatalog();         // 1074
    void RemoveCatalog();       // 1075
    void SetMappingInfo(bool ole);
    void GetMappingInfo(bool ole);

    // Archive and restore handlers (trelAdminPortWorkerArchive.cpp).
    void DeleteRev();  // 64
    void RestoreRev(); // 73
    void GetRevData(); // 1062

    // Project deletion (trelAdminPortWorkerDelete.cpp).
    void DeleteProject(); // 1025

    // Copy project (trelAdminPortWorkerCopyProject.cpp).
    void CopyProject(); // 1064

    // Status definition handlers (trelAdminPortWorkerStatus.cpp).
    void SetStatusInfo(); // 1046
    void GetStatusInfo(); // 1047

    // Property-definition handlers (trelAdminPortWorkerCustProps.cpp).
    void GetCustPropInfo();   // 1044
    void SetCustPropInfo();   // 1045
    void GetConfigPropInfo(); // 1065
    void SetConfigPropInfo(); // 1066
    // 1044 and 1065: one definitions list; 1045 and 1066: one replaced.
    void GetPropertyDefinitions(int32_t code, bool configuration);
    void SetPropertyDefinitions(int32_t code, bool configuration);

    trelSocketHandle m_socket;
    uint32_t m_nBodyLength = 0;
    trelRawSocketFile m_socketFile;
    trelRequestHeader m_header;
    // The peer's address, for the login throttle.
    trelString m_strPeer;
    // Why the request's record could not be read, for the log (empty when
    // the refusal was logged where it was made).
    trelString m_strUnreadReason;
    // The budget held by the request's records until the request ends.
    std::vector<XMLStoreBudget::Reservation> m_bodyReservations;
    uint32_t m_nFrameDeadlineMs = 0;
    trelPeerConnections::Slot m_peerSlot;
};
