#pragma once
// A mixed load of many clients against one running server, spoken over
// loopback to its three ports exactly as client programs speak to them (one
// connection, one request), with a record of what was answered. The server
// may run in this process or in another one: the driver knows only the
// ports and the vault folder, and it reads the vault only through the file
// module (revisions tables in Verify).
//
// Each client runs on a thread of its own with a generator seeded from the
// options' seed and its number, and between two operations sleeps a random
// pause (uniform in [0, 2 * meanPause]), which is what keeps the cost of a
// long run in bounds. The clients start together (a latch) and run until
// the duration has passed or Stop is called. The operations, picked at
// random with fixed weights:
//   - a check-in of one of the client's own documents ("<client>-<n>.prt" in
//     one of the options' projects): upload (data 2000), then 61; a new
//     document or the next revision of one checked in before;
//   - a check-in of a shared document: take (8), and only after 0 upload,
//     61 and release (7). Ownership is what keeps two clients from staging
//     the same name at once; several clients race for it;
//   - an ownership race alone: take, and after 0 release;
//   - a download (data 2001) of a revision answered 0 before, compared with
//     the contents that may be stored under that label (below);
//   - the client tree (51), a report of a project (63), a status set on an
//     own document (67), a find report on a document name (69);
//   - admin 1019 (a project's read list written as it stands) and 1033 (a
//     new group of a name of the client's own);
//   - once in the run, at a random moment, the rename (70, between a take
//     and a release) and the archive (admin 64) the options name.
//
// What a verdict may rely on, under every interleaving: each connection
// carries exactly one answer in its request's form, then the close (a
// refusal in the acknowledgement counts as the answer); a download answered
// 0 holds one of the contents of the check-ins of that document and label
// that were not answered with a refusal (one answered 0, or one still
// unanswered: a check-in that was refused changed nothing, and one whose
// answer the client has not read yet may already have been stored). Faults
// collects every breach, with what the client sent.
//
// With serverMayDie (kill rounds), a connection refused, cut or left
// unanswered is not a fault: the operation is counted as unanswered, and a
// check-in without its answer stays a candidate content.
//
// Thread-safety: Run is called once, from one thread; Stop, Progress and the
// readers are safe from any thread (the record's members name the one mutex
// they are read and written under, m_lock).
#include "platform/trelPlainMutex.h"
#include "platform/trelString.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct trelMixedLoadOptions {
    uint16_t requestPort = 0;
    uint16_t dataPort = 0;
    uint16_t adminPort = 0;
    // The build code the clients send in their headers (the server's own).
    uint32_t clientBuild = 0;
    // The vault folder in Windows form, ending in '\'.
    trelString vaultRoot;

    int clients = 64;
    uint32_t seed = 1;
    std::chrono::milliseconds duration{60000};
    std::chrono::milliseconds meanPause{250};
    // Receive and send time-out of each connection.
    uint32_t timeoutMs = 60000;

    // Writers of every project below (name, password); client i logs in as
    // users[i % users.size()].
    std::vector<std::pair<trelString, trelString>> users;
    trelString adminUser;
    trelString adminPassword;
    // Unrestricted projects for the clients' own documents (client i uses
    // projects[i % projects.size()]) and the one of the shared documents.
    std::vector<trelString> projects;
    trelString sharedProject;
    int sharedDocuments = 8;
    // The n-th revision label of a document (0: its first check-in), in the
    // order the vault's revision scheme accepts them.
    std::function<trelString(int)> revisionLabel;

    // Admin 1019: the project whose read list is written, with the list it
    // already holds (so that the rights of the load do not change).
    trelString readListProject;
    std::vector<trelString> readList;

    struct Rename {
        trelString project, document, newName;
    };
    std::optional<Rename> rename;
    struct Archive {
        trelString project, document, revision;
    };
    std::optional<Archive> archive;

    bool serverMayDie = false;
};

// One check-in the load sent. answer: the code answered, or -1 when none
// was read.
struct trelMixedLoadCheckIn {
    trelString project;
    trelString document;
    trelString revision;
    std::string content;
    int32_t answer = -1;
};

class trelMixedLoad {
public:
    // Per kind of operation: sent, answered 0, answered otherwise, without
    // an answer.
    struct Tally {
        uint64_t sent = 0, zero = 0, other = 0, unanswered = 0;
        std::map<int64_t, uint64_t> codes; // answered, by code
    };

    explicit trelMixedLoad(trelMixedLoadOptions options);
    ~trelMixedLoad();
    trelMixedLoad(const trelMixedLoad&) = delete;
    trelMixedLoad& operator=(const trelMixedLoad&) = delete;

    // Checks in the shared documents and releases them (from this thread);
    // false, with the reason in Faults, when one was not answered 0.
    bool Prepare();
    // Runs every client until the duration has passed or Stop was called.
    void Run();
    void Stop();

    // Grows with every answer read (and every connection attempt when the
    // server may die): a watchdog's sign of life.
    uint64_t Progress() const { return m_progress.load(std::memory_order_relaxed); }

    std::vector<trelMixedLoadCheckIn> CheckIns() const;
    std::vector<std::string> Faults() const;
    std::map<std::string, Tally> Tallies() const;
    // Whether the rename and the archive were answered 0.
    bool Renamed() const { return m_renameAnswer.load() == 0; }
    bool Archived() const { return m_archiveAnswer.load() == 0; }

    // With the server up and the load ended: every check-in answered 0 is a
    // row of its document's revisions table and downloads as one of the
    // contents that may be stored under its label. The breaches found.
    std::vector<std::string> Verify() const;

private:
    struct Client;
    struct Shared;
    void ClientBody(int index);
    void Fault(const std::string& text);
    void Count(const std::string& kind, int64_t answer);
    // Registers a check-in before it is sent; its position in the record.
    size_t AddCheckIn(trelMixedLoadCheckIn checkIn);
    void SetCheckInAnswer(size_t position, int32_t answer);
    // Whether the content may be what the document's revision holds.
    bool IsCandidate(const trelString& document, const trelString& revision, const std::string& content) const;

    // Operations of one client; each counts itself.
    void OwnCheckIn(Client& c);
    void SharedCheckIn(Client& c, bool checkIn);
    void Download(Client& c);
    void ClientTree(Client& c);
    void Report(Client& c);
    void StatusSet(Client& c);
    void Find(Client& c);
    void ReadList(Client& c);
    void AddGroup(Client& c);
    void RenameOnce(Client& c);
    void ArchiveOnce(Client& c);
    // Upload then 61; the code of the check-in (-1 none, -2 the upload
    // failed) and whether it was registered.
    int32_t CheckIn(Client& c, const trelString& project, const trelString& document, int revisionIndex);

    trelMixedLoadOptions m_options;
    std::atomic<bool> m_bStop{false};
    std::atomic<uint64_t> m_progress{0};
    std::atomic<int> m_renameAnswer{-1};
    std::atomic<int> m_archiveAnswer{-1};
    std::atomic<bool> m_bRenameTaken{false};
    std::atomic<bool> m_bArchiveTaken{false};
    std::atomic<int> m_adminAtOnce{0};
    std::chrono::steady_clock::time_point m_start;
    std::chrono::milliseconds m_renameAt{0};
    std::chrono::milliseconds m_archiveAt{0};

    mutable trelPlainMutex m_lock;
    std::vector<trelMixedLoadCheckIn> m_checkIns TREL_GUARDED_BY(m_lock);
    std::vector<std::string> m_faults TREL_GUARDED_BY(m_lock);
    std::map<std::string, Tally> m_tallies TREL_GUARDED_BY(m_lock);
    // The list is made before the clients start and keeps its length; the
    // fields of its entries are read and written under m_lock (a claim on
    // the entries' fields the compile-time checks cannot name).
    std::unique_ptr<Shared> m_shared;
};
