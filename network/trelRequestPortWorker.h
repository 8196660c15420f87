#pragma once
// A pooled worker of the request port. Each connection carries one request:
// the header message, the acknowledgement (always sent once the header was
// received, status 0 when admitted), then, after 0, the handler of the code
// reads the body and answers; then the server closes the connection.
//
// Each code's facts are one row of Codes(): its handler, what the handler
// reads after the acknowledgement and under which limit, who may ask, and
// what its usage-log line carries. A new code is one row and one handler.
//
// Admission, in order: 900 before start-up finished (all but the rows of
// Login::kAnyoneAtStartUp: 118); 10 vault locked, or a request that
// changes the vault while its changes are held (trelVaultChangeHold.h);
// 42/43 client major
// version older/newer; 14 client type 0; authentication (16, 23, 30), then
// 10 when another user holds the vault exclusively (both skipped for the
// rows that let anyone ask: 29, 36 and 118). A header that cannot be
// received (silence until the 5-second receive time-out, a closed
// connection, a length of 0 or above 64 KiB) is 48, and nothing is
// reserved for an announced length.
//
// Hostile clients: a request record announced longer than its code's limit
// (trelRequestBodyLimits), or longer than the process-wide budget of bodies
// being received can hold beside the others, is refused before a byte of it
// is read or reserved: the line is logged and the connection closed without
// an answer. A body's reservation is kept until its request ends. Logins are
// throttled by peer address (trelLoginThrottle): a throttled address waits
// before its password is checked, and its surplus connections are closed
// unanswered.
//
// Threads: the listener hands a connection over with TryAssign (only when
// both flags are clear) and then Wake; the worker serves it on its own
// thread, clears assigned once the connection is closed and busy once
// ProcessRequest has returned. It ends when the server's shutdown event is
// set, between requests.
#include "datamgr/trelDataManager.h"
#include "foundation/XMLStoreBudget.h"
#include "network/trelPeerConnections.h"
#include "network/trelRequestBodies.h"
#include "network/trelWakeSignal.h"
#include "platform/trelEvent.h"
#include "platform/trelSocket.h"
#include "platform/trelThread.h"
#include "records/trelRequestHeader.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <sys/socket.h>
#include <thread>
#include <vector>

class XMLObj;
class trelCheckInInfo;
class trelReportItem;

class trelRequestPortWorker : public trelThread {
public:
    // The largest header accepted before the user is authenticated.
    static constexpr uint32_t kMaxHeaderLength = 65536;

    // Thrown by a handler that has nothing to ask before the object manager
    // is installed: the request ends unanswered and is logged as one that
    // ended on an exception it did not expect.
    struct NothingToAsk {};

    explicit trelRequestPortWorker(trelEvent* shutdownEvent);
    ~trelRequestPortWorker() override;
    trelRequestPortWorker(const trelRequestPortWorker&) = delete;
    trelRequestPortWorker& operator=(const trelRequestPortWorker&) = delete;

    // Starts the worker's thread; false when it cannot be started.
    bool Start();
    // Waits, without a limit, for the thread to end, after the stop event
    // was set (the pool sets it first): an idle worker ends at once, a busy
    // one once its request ends, which its socket's time-outs bound. The
    // object goes only after its thread ended.
    void Join();
    void Wake() { m_wakeEvent.Set(); }

    // Stores the socket and sets both flags when both are clear; false (and
    // nothing changed) otherwise. Does not wake the worker.
    bool TryAssign(trelSocketHandle s);
    // The same, from a listener that has the peer's address from the accept
    // (the worker then does not ask the system for it) and knows whether the
    // socket came with its options from the listening socket (prepared: the
    // worker then does not set them again); the connection's place among its
    // address's is given back when the request ends (or at once when the
    // worker refuses it).
    bool TryAssign(trelSocketHandle s, const sockaddr_storage& peer, bool prepared,
                   trelPeerConnections::Slot slot = {});
    bool IsBusy() const { return m_bBusy.load(std::memory_order_acquire); }
    bool IsAssigned() const { return m_bAssigned.load(std::memory_order_acquire); }

    bool InitInstance() override;
    int ProcessRequest();

    using Handler = void (trelRequestPortWorker::*)();
    // What a code's handler reads after the acknowledgement.
    enum class Body : uint8_t {
        kNone,   // nothing: the acknowledgement is held back and leaves with the answer
        kRecord, // one request record in one message (ReceiveRecord)
        kRaw,    // a raw-style body read from the socket by its row's reader (ReceiveBody)
    };
    // Who may ask.
    enum class Login : uint8_t {
        kUser,            // an authenticated user, while no other holds the vault exclusively
        kAnyone,          // no authentication and no exclusive-user check
        kAnyoneAtStartUp, // the same, and served before start-up has finished
    };
    // Whether the request changes the vault's files. One that does is
    // refused at admission (10) while the vault's changes are held until the
    // next start (trelVaultChangeHold.h); the others go on.
    enum class Effect : uint8_t {
        kUnsaid,      // no row's: each says one of the two below
        kKeepsVault,  // reads, or changes nothing of the vault's files
        kChangesVault // writes, moves or deletes files of the vault
    };
    // What the request's usage-log line carries as its detail (the handler
    // hands it over once it has the body, SetUsageDetail).
    enum class UsageDetail : uint8_t {
        kNone,
        kDocument, // the document's extension, quoted
        kCount,    // how many documents the request named
        kCheckIn,  // the checked-in document's extension and file size
        kReport,   // the report's type and counts
    };
    // Everything the port knows of one request code. A code without a row
    // is acknowledged, logged "Unknown request" and closed; admission treats
    // it as kUser.
    struct Code {
        int32_t code;
        Handler handler;
        Body body;
        // The largest body message (trelRequestBodyLimits tiers); 0 for kNone.
        int32_t bodyLimit;
        Login login;
        Effect effect;
        UsageDetail usageDetail;
        // kRaw: the reader of the body its handler reads (trel_ReadBody).
        trelBodyReader read = nullptr;
    };
    // The rows, sorted by code, one per code.
    static std::span<const Code> Codes();
    // The row of a code, or nullptr.
    static const Code* FindCode(int32_t code);

    // One request record from one message on the socket (trel_ReceiveRecord):
    // true when it came whole and read itself. A message over the code's
    // limit or the budget ends the request: logged, and the connection
    // closed unanswered. False (no record, a message cut short or malformed,
    // a record whose read refused it; nothing is thrown): the record is not
    // to be used, and the handler answers the error its code gives for it
    // or ends the request with trel_EndUnreadRequest, which the worker logs
    // as the archive error of a short body before closing unanswered.
    [[nodiscard]] bool ReceiveRecord(XMLObj* record);
    // One response record as one message (trel_SendRecord); false when the
    // send failed, or for no record.
    [[nodiscard]] bool SendRecord(XMLObj* record);

private:
    // Thrown to end a request whose connection is closed without an answer
    // (already logged where it was thrown).
    struct CloseUnanswered {};

    int32_t Admit(bool running);
    // Receives the header message: 0, or 48 when it cannot be had.
    int32_t ReceiveHeader();
    void Dispatch();
    // The request's body limit for a read of the given kind (and, for a raw
    // body, reader). A handler that reads what its row does not give is a
    // fault of the table: logged, and the connection closed unanswered.
    int32_t BodyLimitFor(Body kind, trelBodyReader reader = nullptr) const;

    // Handlers, by request code.
    void GetServerTime();             // 1
    void NoOperation();               // 9, 15, 49
    void Ping();                      // 10
    void GetGlobalSettings();         // 29
    void SetForwardDocsCreatedTime(); // 72
    void IsAdmin();                   // 46
    void GetGroups();                 // 74
    void SetTreeUpdateMode();         // 80
    void GetTreeUpdateMode();         // 81
    void GetVaultStatus();            // 85
    void CanVaultUseDirectory();      // 86
    void GetLastChangeTime();         // 115
    void GetStartupStatus();          // 118
    void GetStoredUserName();         // 120

    // The request's usage-log detail, of the kind its row gives: a
    // document's extension (kDocument), a count of documents (kCount), the
    // checked-in document (kCheckIn), the report's counts (kReport). A
    // detail of another kind than the row gives is a fault of the table:
    // logged, and no detail set.
    void SetUsageDetail(trelStringView document);
    void SetUsageDetail(size_t count);
    void SetUsageDetail(const trelCheckInInfo& checkIn);
    void SetUsageDetail(const trelReportItem& report);
    [[nodiscard]] bool UsageDetailIs(UsageDetail kind) const;

    // Reads the request's raw-style body under its row's limit.
    template <typename Type>
    void ReceiveBody(Type& body)
    {
        const int32_t limit = BodyLimitFor(Body::kRaw, &trel_ReadBody<Type>);
        trel_ReceiveRequestBody(m_socket.load(), body, static_cast<uint32_t>(limit));
    }

    // Projects (trelRequestPortWorkerProjects.cpp).
    void CreateProject();              // 31
    void GetProjectInfo();             // 32
    void SetProjectInfo();             // 33
    void GetProjectHierarchy();        // 54
    void GetProjectDocuments();        // 123
    void GetProjectDocumentCount();    // 124
    void GetSubProjects();             // 125
    void GetProjectDocumentsForUser(); // 126
    // Documents (trelRequestPortWorkerDocuments.cpp).
    void GetDocumentProjects();      // 38
    void GetConfigurations();        // 41
    void GetRevisionFileSize();      // 50
    void GetDocumentTimes();         // 53
    void GetNonRevManagedDocPath();  // 87
    void GetCreatedTimesAndOwners(); // 114
    void GetDocumentOwners();        // 116
    void GetRevisionTimes();         // 121
    void GetUpdateStamp();           // 83
    void GetMarbleformVersion();     // 103
    // Users, groups and definitions (trelRequestPortWorkerUsers.cpp).
    void GetUserNames();           // 36
    void GetCustomPropertyNames(); // 37, 90
    void GetUserInfo();            // 47
    void SetUserInfo();            // 48
    void GetGroupUsers();          // 75
    void GetAcadDrawingInfo();     // 71
    void GetZqMappingInfo();       // 77
    void GetOleMappingInfo();      // 78
    // The tree, reports and finds (trelRequestPortWorkerTree.cpp).
    void GetClientTree();         // 51
    void GetTreeBranch();         // 59
    void IsTopLevel();            // 76
    void GetReport();             // 63
    void FindNext();              // 68
    void GenerateFindReport();    // 69
    void GenerateAdvFindReport(); // 107
    void AdvFind();               // 108
    void AdvFindNext();           // 117
    // Statuses (trelRequestPortWorkerStatus.cpp).
    void GetStatusInfo();        // 66
    void SetStatusSet();         // 67
    void GetDocStatus();         // 82
    void ValidateStatusValues(); // 104
    void GetValidStatuses();     // 105
    // Revisions (trelRequestPortWorkerRevisions.cpp).
    void GetNextRevisions();            // 11
    void GetRevisionLevel();            // 84
    void GetRevSchemeInfo();            // 106
    void GetNextRevisionsUsingStatus(); // 119
    // Check-in (trelRequestPortWorkerCheckIn.cpp).
    void CheckIn(); // 61

    // Replaced files and rollbacks (trelRequestPortWorkerReplace.cpp).
    void ReplaceFile();   // 101
    void RollbackToRev(); // 102

    // Document properties and revision bumps (trelRequestPortWorkerProperties.cpp).
    void GetPropertiesDefData();             // 19
    void GetStoredFileProperty();            // 25
    void GetStoredFilePropertyNames();       // 27
    void GetDocumentSummaryWithProperties(); // 35
    void GetDocumentsProperties();           // 40
    void GetPropertyValues();                // 42
    void SetDocProperties();                 // 55
    void GetPropertyInfo();                  // 79
    void BumpRevision();                     // 56
    void BumpRevisions();                    // 57
    void GetBumpRevisions();                 // 58

    // Document information and property definitions (trelRequestPortWorkerDocInfo.cpp).
    void GetDocumentInfo2(); // 60
    void GetCustPropInfo();  // 65
    void GetDocRevInfo();    // 92
    void GetDocAccessInfo(); // 113

    // Ownership, notes and moves (trelRequestPortWorkerOwnership.cpp).
    void ReleaseOwnership();     // 7
    void TakeOwnership();        // 8
    void AddNote();              // 18
    void MoveDocument();         // 21
    void ReleaseOwnershipList(); // 43
    void TakeOwnershipList();    // 44
    void MoveDocumentList();     // 45
    void SetOwnership();         // 100

    // Document queries, previews and references (trelRequestPortWorkerQueries.cpp).
    void GetDocumentInfo();           // 5
    void GetDocumentSummary();        // 12
    void GetPreviewBitmapRecord();    // 13
    void GetExistingRevisions();      // 14
    void GetExistingRevisions2();     // 16
    void ChangePassword();            // 17
    void GetDocumentRevisions();      // 24
    void CheckForCircularReference(); // 30
    void GetDocumentSummaries();      // 39
    void GetQVDData();                // 62
    void GetReferencesAsUsed();       // 88
    void GetReferencesWithLatest();   // 89
    void GetQVDData2();               // 111
    void GetWhereUsedInfo();          // 112
    void GetPreviewBitmap();          // 127

    // Archive, restore, delete, rename and attachments (trelRequestPortWorkerArchive.cpp).
    void DeleteRev();  // 64
    void RestoreRev(); // 73
    // trelRequestPortWorkerAttach.cpp
    void AddAttachment();    // 109
    void RemoveAttachment(); // 110
    // trelRequestPortWorkerRename.cpp
    void RenameDoc(); // 70
    // trelRequestPortWorkerDelete.cpp
    void DeleteDocument(); // 3

    trelWakeSignal m_wakeEvent;
    trelEvent* m_pShutdownEvent;
    trelRequestHeader m_header;
    trelDataManager m_dataManager;
    std::atomic<trelSocketHandle> m_socket{TREL_INVALID_SOCKET};
    std::atomic<bool> m_bBusy{false};
    std::atomic<bool> m_bAssigned{false};
    bool m_bStarted = false;
    // The peer's address, for the login throttle.
    trelString m_strPeer;
    // Written by TryAssign with the socket, read by the request that serves
    // it: the peer as the accept gave it (AF_UNSPEC: not given), and whether
    // the socket's options are set already.
    sockaddr_storage m_assignedPeer{};
    bool m_bAssignedPrepared = false;
    trelPeerConnections::Slot m_peerSlot;
    // Why the request's record could not be read, for the log.
    trelString m_strUnreadReason;
    // The budget held by the bodies of the request being served.
    std::vector<XMLStoreBudget::Reservation> m_bodyReservations;
};
