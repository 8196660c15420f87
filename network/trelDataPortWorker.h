#pragma once
// A pooled worker of the data port: whole files between clients and the
// server, and the client-update exchanges. One connection carries one
// request: a u32 code, the request's fields, the answer, then the server
// closes the connection (shutdown of the sending side, close; exactly once).
//
// Codes: 2000 upload into the staging folder "<vault>\_temp\<name>"
// (written under a temporary name ".trel~up*.tmp" beside it, made durable,
// then renamed over the name only once the whole file arrived: a cut or
// killed upload never leaves part of a file under the name nor harms one
// there; start-up recovery removes a temporary file a kill left);
// 2001/2002 download of a document revision; 3000 a file of the
// client-update area; 3001 version probe; 3002-3005 update status and
// version texts; 3003 the update folder's entries (each code a row of
// Codes(), with its handler). Any other code is logged and the connection
// closed unanswered.
//
// What an outside name may do: an upload's name and the update file's name
// components pass the one safe-name check (an upload under "..\tvxrc\..."
// would otherwise replace vault tables), and the update file stays inside
// the update area. Strings grow as their bytes arrive; one over 64 KiB ends
// the request. A download releases the vault read lock once its file is
// open, so that a slow reader holds no check-in back.
//
// Uploads need no login. One named like a temporary file (".trel~*.tmp",
// which recovery deletes) is refused with 13; one that would leave less
// free space on the vault's disk than the server value "Upload Free Space
// Reserve" (MB, default 1024; uploads in progress count with what they have
// still to write) with 50; any while the vault's changes are held until the
// next start (trelVaultChangeHold.h) with 10. These answers come after the
// data was read and dropped, where the client reads its answer. Staging files last written
// more than a day ago go at the listener's start and once a day
// (RemoveStaleStagingFiles).
//
// Threads: the worker's own thread waits for its wake event; the listener
// hands a connection over with Assign (socket, busy flag, wake event, in
// that order) and only to a worker whose busy flag is clear. The worker
// clears the flag when the request is finished. It ends when the server's
// shutdown event is set, between requests.
#include "network/trelPeerConnections.h"
#include "network/trelRawSocketFile.h"
#include "platform/trelEvent.h"
#include "platform/trelSocket.h"
#include "platform/trelThread.h"
#include "platform/trelString.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>

// What the data port demands of a slow peer, read by the listener from the
// server values once (trelPeerConnections.h names them); 0 turns each off.
struct trelDataPortLimits {
    // The request code and the request's fields (an upload's name and
    // length) must have come this many milliseconds after the connection
    // was taken; else it is closed unanswered.
    uint32_t headerDeadlineMs = 0;
    // After its fields an upload's body (also a refused one's, which is
    // read and dropped) must bring at least minRate bytes a second in each
    // span of rateSpanMs; else the upload ends with status 50 and its part
    // is removed.
    uint32_t minRate = 0;
    uint32_t rateSpanMs = 0;

    static trelDataPortLimits FromSettings();
};

class trelDataPortWorker : public trelThread {
public:
    static constexpr uint32_t kMaxNameBytes = 511; // upload name
    static constexpr uint32_t kMaxDownloadNameBytes = 1022;
    static constexpr uint32_t kMaxStringBytes = 65536; // any other string
    static constexpr size_t kChunk = 16384;
    static constexpr size_t kUploadBuffer = 1024 * 1024; // an upload's receive buffer, at most

    // The shutdown event the worker watches (the object manager's).
    explicit trelDataPortWorker(trelEvent* shutdownEvent);
    ~trelDataPortWorker() override;
    trelDataPortWorker(const trelDataPortWorker&) = delete;
    trelDataPortWorker& operator=(const trelDataPortWorker&) = delete;

    // Starts the worker's thread; false when it cannot be started.
    bool Start();
    // Waits, without a limit, for the thread to end, after the stop event
    // was set (the pool sets it first): an idle worker ends at once, a busy
    // one once its request ends, which its socket's time-outs bound. The
    // object goes only after its thread ended.
    void Join();
    // Wakes the worker without a connection (it then looks at the shutdown
    // event).
    void Wake() { m_wakeEvent.Set(); }

    // Hand-over from the listener: the connection, the limits it is held
    // to and its place among its address's connections (given back when
    // the request ends). Without limits nothing is timed but each read.
    void Assign(trelSocketHandle s, const trelDataPortLimits& limits = {}, trelPeerConnections::Slot slot = {});
    bool IsBusy() const { return m_bBusy.load(std::memory_order_acquire); }

    // The thread's body: serve each hand-over until shutdown; 0.
    bool InitInstance() override;
    // Serves the connection in the socket field and closes it.
    void Execute();

    // Tests: the pause between tries of a staging file that another upload
    // holds (2000 ms).
    static void SetStagingRetryPauseForTests(uint32_t milliseconds);

    // Removes the files of the staging folder last written more than a day
    // before now (uploads that no operation took on): never a folder, a
    // link, or a file of an upload in progress. Returns how many went.
    static int RemoveStaleStagingFiles(int64_t now);
    static constexpr int64_t kStagingFileLifetime = 24 * 60 * 60; // seconds
    // The server value of the free space an upload must leave (MB).
    static constexpr char16_t kUploadReserveValue[] = u"Upload Free Space Reserve";
    static constexpr uint32_t kDefaultUploadReserveMB = 1024;

    using Handler = void (trelDataPortWorker::*)();
    // One data-port code and its handler.
    struct Code {
        int32_t code;
        Handler handler;
    };
    // The rows, sorted by code, one per code.
    static std::span<const Code> Codes();

private:
    // Handlers, by request code.
    void SendToServer();       // 2000
    void SendToClient();       // 2001, 2002
    void SendUpdateFile();     // 3000
    void AnswerVersionProbe(); // 3001
    void CheckUpdates();       // 3002, 3004, 3005: the answer's form follows the code
    void ListUpdateFiles();    // 3003
    void CloseConnection();
    // An upload's data into the staging folder under its name; false when
    // its file could not be opened (no answer), else the status.
    [[nodiscard]] bool ReceiveUpload(const trelString& name, uint32_t fileLength, uint32_t& status);
    // Reads and drops up to n bytes of a refused upload's data.
    void DiscardData(uint32_t n);
    // The minimum rate of an upload body, counted span by span.
    struct BodyPace {
        explicit BodyPace(const trelDataPortLimits& limits);
        bool enabled = false;
        uint64_t need = 0; // bytes due in each span
        std::chrono::milliseconds span{0};
        std::chrono::steady_clock::time_point spanEnd;
        uint64_t spanBytes = 0;
    };
    // One read of at most want bytes of a body of which left bytes are still
    // due; throws trelFileException kTooSlow when a span ended short of the
    // minimum rate.
    size_t ReadBody(char* buffer, size_t want, uint64_t left, BodyPace& pace);

    // Exactly 4 bytes; false when the peer closed first.
    [[nodiscard]] bool ReadU32(uint32_t& value);
    // Reads n bytes (fewer only when the peer closed), growing as they come.
    std::string ReadBytes(uint32_t n);
    // u32 byte count and the bytes; false when over the limit or cut short.
    [[nodiscard]] bool ReadAnsi(trelString& text, uint32_t maxBytes);
    [[nodiscard]] bool ReadWide(trelString& text, uint32_t maxBytes);
    void WriteU32(uint32_t value);
    void WriteBytes(std::string_view bytes);
    void WriteAnsi(trelStringView text);
    void WriteWide(trelStringView text);
    // Sends a whole open file after its size; logs a failed transmission.
    void TransmitFile(class trelFile& file, uint64_t size);

    trelEvent m_wakeEvent{false, false};
    trelEvent* m_pShutdownEvent;
    std::atomic<trelSocketHandle> m_socket{TREL_INVALID_SOCKET};
    std::atomic<bool> m_bBusy{false};
    trelRawSocketFile m_socketFile;
    bool m_bStarted = false;
    // Written by Assign before the wake event, read by the request.
    trelDataPortLimits m_limits;
    trelPeerConnections::Slot m_peerSlot;
    // The peer's address, for the log, and whether the request has come to
    // an upload's body (the request's thread only).
    trelString m_strPeer;
    bool m_bInBody = false;
    // The request's code, for a handler that serves more than one.
    uint32_t m_nCode = 0;
};
