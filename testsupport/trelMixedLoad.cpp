// The mixed-load driver (trelMixedLoad.h). Every body is written here from
// the wire forms, with the byte builders of the test client; nothing of the
// server's encoders is used.
#include "testsupport/trelMixedLoad.h"

#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelTestClient.h"

#include <algorithm>
#include <latch>
#include <random>
#include <set>
#include <thread>

using namespace trelWire;

namespace {

// At most this many admin requests of the load at once: the admin port
// serves a bounded number of connections (16 by default) and closes the
// others unserved, so the load stays well below it.
constexpr int kMaxAdminAtOnce = 6;
// The longest fault list kept.
constexpr size_t kMaxFaults = 200;

// A signed value travels as the same 32 bits, so -1 goes out as 0xFFFFFFFF.
std::string Int(int32_t v)
{
    return U32(static_cast<uint32_t>(v));
}
std::string Bool(bool v)
{
    // A boolean takes a full u32, either 1 or 0.
    return U32(v ? 1 : 0);
}
std::string S(std::u16string_view text)
{
    return StoreString(text);
}

std::string Narrow(std::u16string_view text)
{
    return trel_Utf16ToUtf8(trelString(text));
}

// The check-in record: Doc, Rev, Project, User, Note, ModTime, CreateTime,
// the revision record (present; Rev, Obsolete, Loaded, Access, no
// properties, no configurations), StdLibraryType, IsUnManagedMarker,
// CreatePreviewBitmap, ExtraSubPath, Lifecycle, ReleaseOwnership.
std::string CheckInBody(std::u16string_view document, std::u16string_view revision, std::u16string_view project,
                        std::u16string_view user)
{
    // The fields are: present flag, label, Obsolete false, Loaded true, Access 0, then zero counts
    // for properties and for configurations.
    const std::string revisionRecord = Bool(true) + S(revision) + Bool(false) + Bool(true) + Int(0) + Int(0) + Int(0);
    // The times are fixed, so check-ins differ only in their names and labels; the file's bytes
    // travel separately, by CheckIn's earlier data-port upload.
    return Message(S(document) + S(revision) + S(project) + S(user) + S(u"mixed load") + Int(1400000000) +
                   Int(1300000000) + revisionRecord + Int(0) + Bool(false) + Bool(false) + S(u"") + S(u"") +
                   Bool(false));
}

// The answer forms a connection may carry.
enum class Form {
    kBareStatus, // a u32
    kMessage,    // one message whose payload begins with the error code
    kReport,     // one message without an error record (0 when whole)
    kTreeAnswer, // a bare u32, after 0 a container
    kDownload,   // status, two times, after 0 the size and the bytes
};

// One exchange: what came back and whether it has the form's shape.
struct Exchange {
    bool connected = false;
    bool answered = false; // one whole answer, then the close
    int64_t code = -1;     // the answer's status
    std::string payload;   // download: the file's bytes
    std::string problem;   // when not answered: why
};

// Checks that the bytes are exactly one answer of the form.
void TakeAnswer(Form form, const std::string& bytes, bool closed, Exchange& e)
{
    // Each case reads with r and then checks r.Failed() and r.Left(), the count of bytes still
    // unread, before trusting the values.
    Reader r(bytes);
    auto fail = [&](const std::string& why) {
        e.answered = false;
        // The problem text records the byte count and whether the close was seen, for example "not
        // one message (7 bytes, not closed)".
        e.problem = why + " (" + std::to_string(bytes.size()) + " bytes" + (closed ? "" : ", not closed") + ")";
    };
    if (bytes.empty()) {
        fail("no answer");
        return;
    }
    switch (form) {
    case Form::kBareStatus:
        // The answer must be exactly four bytes: one u32 and nothing else.
        e.code = r.U32();
        if (bytes.size() != 4)
            return fail("not one status");
        break;
    case Form::kMessage: {
        const uint32_t length = r.U32();
        // The length prefix must equal the bytes that follow and must cover at least the four-byte
        // code, so an answer that is cut short or has trailing bytes fails.
        if (r.Failed() || length != r.Left() || length < 4)
            return fail("not one message");
        // The code is read as a signed 32-bit value.
        e.code = static_cast<int32_t>(r.U32());
        break;
    }
    case Form::kReport: {
        const uint32_t length = r.U32();
        if (r.Failed() || length != r.Left())
            return fail("not one message");
        // A report carries no error record, so a whole message counts as code 0.
        e.code = 0;
        break;
    }
    case Form::kTreeAnswer: {
        e.code = r.U32();
        if (r.Failed())
            return fail("no status");
        if (e.code == 0) {
            // Only the compressed length is checked against the remaining bytes; the uncompressed
            // length is read and dropped.
            r.U32(); // the content's length before compression
            const uint32_t compressed = r.U32();
            if (r.Failed() || compressed != r.Left())
                return fail("not one container after the status");
        } else if (r.Left() != 0) {
            // A non-zero status must be the entire answer.
            return fail("bytes after a refusal");
        }
        break;
    }
    case Form::kDownload: {
        e.code = r.U32();
        // The two times are read past and not checked.
        r.U32();
        r.U32();
        if (r.Failed())
            return fail("no status and times");
        if (e.code == 0) {
            const uint32_t size = r.U32();
            if (r.Failed() || size != r.Left())
                return fail("not one file after the status");
            // Only a download keeps its bytes, so they can be compared with the recorded contents.
            e.payload = r.Bytes(size);
        } else if (r.Left() != 0) {
            return fail("bytes after a refusal");
        }
        break;
    }
    }
    // A well-formed answer still fails if the server did not close afterwards; the code stays set,
    // but answered is false.
    if (!closed)
        return fail("answer not followed by the close");
    e.answered = true;
}

// Ask compares the first 16 bytes it receives against this, and anything else goes down its
// refusal path.
const std::string kAccepted = U32(12) + U32(0) + U32(1) + U32(0);

} // namespace

// A shared document: its name and the index of the next label to propose.
struct trelMixedLoad::Shared {
    struct Document {
        trelString name;
        // Starts at 1 because Prepare checks in label 0 of every shared document.
        int nextLabel = 1;
    };
    // The names are fixed after construction; nextLabel changes only under m_lock.
    std::vector<Document> documents;
};

struct trelMixedLoad::Client {
    // -1 for the client Prepare uses; 0 and up for the load threads.
    int index = 0;
    std::mt19937 random;
    trelString user, password, project;
    struct Own {
        trelString name;
        // Also serves as the next label index this client proposes for the document.
        int revisions = 0; // answered 0
    };
    std::vector<Own> documents;
    // Numbers this client's own document names.
    int nextDocument = 0;
    // Shared by CheckIn's content headers and AddGroup's names, so each one stays distinct within
    // the client.
    uint64_t sequence = 0;
    // Check-ins answered 0 that this client may download: positions in the
    // record.
    std::vector<size_t> downloadable;

    // A request of the request port: header, acknowledgement, body, answer.
    Exchange Ask(const trelMixedLoad& load, uint32_t code, const std::string& body, Form form) const
    {
        // Opens a new connection per request. When the connection fails, connected stays false, so
        // callers can tell that case apart from a broken answer.
        Exchange e;
        trelTestClient client(load.m_options.requestPort, load.m_options.timeoutMs);
        if (!client.IsConnected()) {
            e.problem = "no connection";
            return e;
        }
        e.connected = true;
        if (!client.Send(RequestHeader(user, password, u"", code, load.m_options.clientBuild, 1))) {
            e.problem = "header not sent";
            return e;
        }
        // Reads the 16-byte acknowledgement; any bytes other than kAccepted are taken as a
        // refusal.
        const std::string ack = client.Receive(16);
        if (ack != kAccepted) {
            // A refusal is the acknowledgement with its status, then the
            // close.
            Reader r(ack);
            // The status is the fourth u32. A valid refusal is exactly 16 bytes with a non-zero
            // status, followed by the close and nothing else, and it then counts as answered with
            // that code.
            r.U32();
            r.U32();
            r.U32();
            e.code = r.U32();
            const std::string rest = client.ReceiveAll();
            if (ack.size() != 16 || !rest.empty() || !client.SawClose() || e.code == 0) {
                e.problem =
                    "acknowledgement of " + std::to_string(ack.size()) + " bytes, then " + std::to_string(rest.size());
                return e;
            }
            e.answered = true;
            return e;
        }
        // An empty body sends nothing after the acknowledgement.
        if (!body.empty() && !client.Send(body)) {
            e.problem = "body not sent";
            return e;
        }
        const std::string answer = client.ReceiveAll();
        TakeAnswer(form, answer, client.SawClose(), e);
        return e;
    }
    // A request of the admin port: the frame, then the body; a raw body's
    // length is announced in the frame.
    Exchange Admin(const trelMixedLoad& load, uint32_t code, const std::string& body, Form form, bool raw = false) const
    {
        // Frame and body go out in one send, and then the sending side is shut.
        Exchange e;
        trelTestClient client(load.m_options.adminPort, load.m_options.timeoutMs);
        if (!client.IsConnected()) {
            e.problem = "no connection";
            return e;
        }
        e.connected = true;
        // With raw set, the frame carries the body's size; otherwise it announces 0.
        if (!client.Send(AdminFrame(load.m_options.adminUser, load.m_options.adminPassword, u"", code,
                                    load.m_options.clientBuild, 1, raw ? static_cast<uint32_t>(body.size()) : 0) +
                         body)) {
            e.problem = "request not sent";
            return e;
        }
        client.ShutdownSend();
        const std::string answer = client.ReceiveAll();
        TakeAnswer(form, answer, client.SawClose(), e);
        return e;
    }
    // A request of the data port.
    Exchange Data(const trelMixedLoad& load, const std::string& request, Form form) const
    {
        // The data port has no header and no acknowledgement: the request bytes go as they are,
        // and the answer is read up to the close.
        Exchange e;
        trelTestClient client(load.m_options.dataPort, load.m_options.timeoutMs);
        if (!client.IsConnected()) {
            e.problem = "no connection";
            return e;
        }
        e.connected = true;
        if (!client.Send(request)) {
            e.problem = "request not sent";
            return e;
        }
        const std::string answer = client.ReceiveAll();
        TakeAnswer(form, answer, client.SawClose(), e);
        return e;
    }
};

trelMixedLoad::trelMixedLoad(trelMixedLoadOptions options)
    : m_options(std::move(options)), m_shared(std::make_unique<Shared>())
{
    // The default label is one character counted from 'A', so index 0 gives "A" and index 2 gives
    // "C".
    if (!m_options.revisionLabel)
        m_options.revisionLabel = [](int n) { return trelString(1, static_cast<char16_t>(u'A' + n)); };
    // Shared names run shared-0.prt, shared-1.prt and so on, and each proposes label 1 next.
    for (int i = 0; i < m_options.sharedDocuments; ++i)
        m_shared->documents.push_back({u"shared-" + trel_Utf8ToUtf16(std::to_string(i)) + u".prt", 1});
}

trelMixedLoad::~trelMixedLoad() = default;

void trelMixedLoad::Fault(const std::string& text)
{
    trelPlainLock guard(m_lock);
    // Only the first kMaxFaults texts are kept; later ones are dropped without being counted.
    if (m_faults.size() < kMaxFaults)
        m_faults.push_back(text);
}

void trelMixedLoad::Count(const std::string& kind, int64_t answer)
{
    trelPlainLock guard(m_lock);
    Tally& t = m_tallies[kind];
    ++t.sent;
    // A negative answer means nothing came back: it is counted as unanswered and not entered in
    // codes. For example, Count("7 release", 0) raises sent, codes[0] and zero.
    if (answer >= 0)
        ++t.codes[answer];
    if (answer == 0)
        ++t.zero;
    else if (answer > 0)
        ++t.other;
    else
        ++t.unanswered;
}

size_t trelMixedLoad::AddCheckIn(trelMixedLoadCheckIn checkIn)
{
    trelPlainLock guard(m_lock);
    m_checkIns.push_back(std::move(checkIn));
    // Returns the index that SetCheckInAnswer and downloadable use later; records are never
    // removed, so each index stays valid.
    return m_checkIns.size() - 1;
}

void trelMixedLoad::SetCheckInAnswer(size_t position, int32_t answer)
{
    trelPlainLock guard(m_lock);
    m_checkIns[position].answer = answer;
}

bool trelMixedLoad::IsCandidate(const trelString& document, const trelString& revision,
                                const std::string& content) const
{
    trelPlainLock guard(m_lock);
    for (const trelMixedLoadCheckIn& c : m_checkIns)
        if (c.answer <= 0 && c.document == document && c.revision == revision && c.content == content)
            return true;
    return false;
}

std::vector<trelMixedLoadCheckIn> trelMixedLoad::CheckIns() const
{
    trelPlainLock guard(m_lock);
    return m_checkIns;
}

std::vector<std::string> trelMixedLoad::Faults() const
{
    trelPlainLock guard(m_lock);
    return m_faults;
}

std::map<std::string, trelMixedLoad::Tally> trelMixedLoad::Tallies() const
{
    trelPlainLock guard(m_lock);
    return m_tallies;
}

void trelMixedLoad::Stop()
{
    m_bStop.store(true);
}

int32_t trelMixedLoad::CheckIn(Client& c, const trelString& project, const trelString& document, int revisionIndex)
{
    // Content of its own for every check-in: the client, its sequence
    // number and bytes of every value, zeros among them.
    const uint64_t sequence = c.sequence++;
    // The header line makes contents distinct across clients and sequences. The filler brings the
    // total to between 64 and 3063 bytes, unless the header alone is longer.
    std::string content = "client " + std::to_string(c.index) + " check-in " + std::to_string(sequence) + "\n";
    const size_t size = 64 + c.random() % 3000;
    // The filler is seeded from the client index and the sequence number, so it repeats from run
    // to run; each step contributes the low byte of x >> 16.
    uint32_t x = static_cast<uint32_t>(c.index * 7919u + sequence * 104729u);
    while (content.size() < size) {
        x = x * 1103515245u + 12345u;
        content.push_back(static_cast<char>(x >> 16));
    }
    // Uploads by the data port first: code 2000, the name as a wide string, the size and the
    // bytes, answered by a bare status.
    Exchange up = c.Data(*this, U32(2000) + WideString(document) + U32(static_cast<uint32_t>(content.size())) + content,
                         Form::kBareStatus);
    m_progress.fetch_add(1, std::memory_order_relaxed);
    Count("2000 upload", up.answered ? up.code : -1);
    if (!up.answered) {
        if (!m_options.serverMayDie)
            Fault("upload of " + Narrow(document) + ": " + up.problem);
        // -2 marks a failed upload, which keeps it apart from -1 (check-in unanswered) and from
        // the server's own codes.
        return -2;
    }
    if (up.code != 0) {
        Fault("upload of " + Narrow(document) + " answered " + std::to_string(up.code));
        return -2;
    }
    const trelString revision = m_options.revisionLabel(revisionIndex);
    // The record is stored with answer -1 before the check-in is sent, so a check-in the server
    // keeps but never answers still counts in IsCandidate.
    const size_t position = AddCheckIn({project, document, revision, content, -1});
    Exchange e = c.Ask(*this, 61, CheckInBody(document, revision, project, c.user), Form::kMessage);
    m_progress.fetch_add(1, std::memory_order_relaxed);
    Count("61 check-in", e.answered ? e.code : -1);
    if (!e.answered) {
        if (!m_options.serverMayDie)
            Fault("61 of " + Narrow(document) + " " + Narrow(revision) + ": " + e.problem);
        return -1;
    }
    SetCheckInAnswer(position, static_cast<int32_t>(e.code));
    // Only check-ins answered 0 become downloadable for this client.
    if (e.code == 0)
        c.downloadable.push_back(position);
    return static_cast<int32_t>(e.code);
}

void trelMixedLoad::OwnCheckIn(Client& c)
{
    // Starts a new document when the client has none, and otherwise on about one call in four.
    if (c.documents.empty() || c.random() % 4 == 0) {
        trelString name =
            trel_Utf8ToUtf16("c" + std::to_string(c.index) + "-" + std::to_string(c.nextDocument++) + ".prt");
        c.documents.push_back({name, 0});
    }
    Client::Own& own = c.documents[c.random() % c.documents.size()];
    // The label index moves on only after an answer of 0, so a refused or unanswered label is
    // proposed again.
    if (CheckIn(c, c.project, own.name, own.revisions) == 0)
        ++own.revisions;
}

void trelMixedLoad::SharedCheckIn(Client& c, bool checkIn)
{
    // Only the constructor adds documents, so the size is stable; the name itself is still read
    // under the lock.
    const size_t which = c.random() % m_shared->documents.size();
    trelString name;
    {
        trelPlainLock guard(m_lock);
        name = m_shared->documents[which].name;
    }
    Exchange take = c.Ask(*this, 8, ArchiveString(name), Form::kBareStatus);
    m_progress.fetch_add(1, std::memory_order_relaxed);
    Count("8 take", take.answered ? take.code : -1);
    if (!take.answered) {
        if (!m_options.serverMayDie)
            Fault("8 of " + Narrow(name) + ": " + take.problem);
        return;
    }
    // A non-zero take is not reported, because another client may hold the name.
    if (take.code != 0)
        return; // another client won the race
    if (checkIn) {
        // Only the owner stages and checks in this name; the next label
        // is taken under the lock so that a label answered 0 is never
        // proposed again.
        int label;
        {
            trelPlainLock guard(m_lock);
            label = m_shared->documents[which].nextLabel++;
        }
        (void)CheckIn(c, m_options.sharedProject, name, label);
    }
    // The release runs whether or not the check-in did, so the name is freed for others. Because
    // this client took the name, a non-zero answer is reported.
    Exchange release = c.Ask(*this, 7, ArchiveString(name), Form::kBareStatus);
    m_progress.fetch_add(1, std::memory_order_relaxed);
    Count("7 release", release.answered ? release.code : -1);
    if (!release.answered) {
        if (!m_options.serverMayDie)
            Fault("7 of " + Narrow(name) + ": " + release.problem);
    } else if (release.code != 0) {
        Fault("7 of " + Narrow(name) + " by the client that took it answered " + std::to_string(release.code));
    }
}

void trelMixedLoad::Download(Client& c)
{
    size_t position;
    trelMixedLoadCheckIn checkIn;
    {
        trelPlainLock guard(m_lock);
        // Prefers this client's own check-ins. With none, it picks any recorded check-in and gives
        // up unless that one was answered 0.
        if (c.downloadable.empty()) {
            // Another client's check-in.
            if (m_checkIns.empty())
                return;
            position = c.random() % m_checkIns.size();
            if (m_checkIns[position].answer != 0)
                return;
        } else {
            position = c.downloadable[c.random() % c.downloadable.size()];
        }
        // Copied under the lock, because other threads append to m_checkIns and may reallocate it.
        checkIn = m_checkIns[position];
    }
    // The request is code 2001, the name as a wide string, then the label and the user as narrow
    // strings.
    Exchange e = c.Data(*this,
                        U32(2001) + WideString(checkIn.document) + AnsiString(Narrow(checkIn.revision)) +
                            AnsiString(Narrow(c.user)),
                        Form::kDownload);
    m_progress.fetch_add(1, std::memory_order_relaxed);
    Count("2001 download", e.answered ? e.code : -1);
    const std::string what = "2001 of " + Narrow(checkIn.document) + " " + Narrow(checkIn.revision);
    if (!e.answered) {
        if (!m_options.serverMayDie)
            Fault(what + ": " + e.problem);
        return;
    }
    if (e.code != 0) {
        // This check-in was answered 0, so a refusal to download it is reported.
        Fault(what + " (answered 0 to its check-in) answered " + std::to_string(e.code));
        return;
    }
    // Any recorded check-in with the same name and label, answered 0 or never answered, may supply
    // the bytes.
    if (!IsCandidate(checkIn.document, checkIn.revision, e.payload))
        Fault(what + ": " + std::to_string(e.payload.size()) + " bytes that no check-in of that label sent");
}

void trelMixedLoad::ClientTree(Client& c)
{
    // The request is a zero u32 and two empty counts; only the answer's shape is checked, not the
    // tree.
    Exchange e = c.Ask(*this, 51, U32(0) + ArchiveCount(0) + ArchiveCount(0), Form::kTreeAnswer);
    m_progress.fetch_add(1, std::memory_order_relaxed);
    Count("51 tree", e.answered ? e.code : -1);
    if (!e.answered && !m_options.serverMayDie)
        Fault("51: " + e.problem);
}

void trelMixedLoad::Report(Client& c)
{
    // ItemName, Rev, Config, StartRange, EndRange, Item Type, no filters,
    // no items, Std Lib Type.
    const std::string body =
        Message(S(c.project) + S(u"") + S(u"") + Int(-1) + Int(-1) + Int(0) + Int(0) + U32(0) + Int(0));
    // Only the message's shape matters here; every code is tallied and none is reported.
    Exchange e = c.Ask(*this, 63, body, Form::kMessage);
    m_progress.fetch_add(1, std::memory_order_relaxed);
    Count("63 report", e.answered ? e.code : -1);
    if (!e.answered && !m_options.serverMayDie)
        Fault("63: " + e.problem);
}

void trelMixedLoad::StatusSet(Client& c)
{
    // Status sets touch only this client's own documents, so a client with none skips the request.
    if (c.documents.empty())
        return;
    const trelString& document = c.documents[c.random() % c.documents.size()].name;
    // The request code, a present set of one item: name, configuration,
    // status, no rows after it.
    const std::string body = Message(U32(67) + U32(1) + U32(1) + S(document) + S(u"") +
                                     S(c.random() % 2 ? u"In Work" : u"Released") + U32(0));
    Exchange e = c.Ask(*this, 67, body, Form::kMessage);
    m_progress.fetch_add(1, std::memory_order_relaxed);
    Count("67 status set", e.answered ? e.code : -1);
    if (!e.answered && !m_options.serverMayDie)
        Fault("67 of " + Narrow(document) + ": " + e.problem);
}

void trelMixedLoad::Find(Client& c)
{
    // Searches for the client's first document name with exact match on, or for "shared-" with
    // exact match off when the client has no documents.
    trelString search = c.documents.empty() ? trelString(u"shared-") : c.documents.front().name;
    // Code, search, start, restriction (name), custom property, ignore
    // case, exact match, forward, offset, display info, user.
    const std::string body = Message(U32(69) + S(search) + S(u"") + Int(1) + S(u"") + Bool(true) +
                                     Bool(!c.documents.empty()) + Bool(true) + Int(0) + Int(0) + S(c.user));
    Exchange e = c.Ask(*this, 69, body, Form::kReport);
    m_progress.fetch_add(1, std::memory_order_relaxed);
    Count("69 find", e.answered ? e.code : -1);
    if (!e.answered && !m_options.serverMayDie)
        Fault("69: " + e.problem);
}

void trelMixedLoad::ReadList(Client& c)
{
    // With no project configured, no request is sent.
    if (m_options.readListProject.empty())
        return;
    // The body goes raw, with its length announced in the frame.
    Exchange e = c.Admin(*this, 1019, ArchiveString(m_options.readListProject) + ArchiveStringArray(m_options.readList),
                         Form::kBareStatus, true);
    m_progress.fetch_add(1, std::memory_order_relaxed);
    Count("1019 read list", e.answered ? e.code : -1);
    if (!e.answered) {
        if (!m_options.serverMayDie)
            Fault("1019: " + e.problem);
    } else if (e.code != 0) {
        Fault("1019 of a list the project holds answered " + std::to_string(e.code));
    }
}

void trelMixedLoad::AddGroup(Client& c)
{
    // The name is built from the client index and its sequence number, so each call asks for a
    // group not made before by this run.
    const trelString name = trel_Utf8ToUtf16("load-" + std::to_string(c.index) + "-" + std::to_string(c.sequence++));
    Exchange e = c.Admin(*this, 1033, ArchiveString(name), Form::kBareStatus);
    m_progress.fetch_add(1, std::memory_order_relaxed);
    Count("1033 add group", e.answered ? e.code : -1);
    if (!e.answered) {
        if (!m_options.serverMayDie)
            Fault("1033: " + e.problem);
    } else if (e.code != 0) {
        Fault("1033 of the new group " + Narrow(name) + " answered " + std::to_string(e.code));
    }
}

void trelMixedLoad::RenameOnce(Client& c)
{
    // Runs once, for the one client that claims it after m_renameAt. The rename is sent whatever
    // the take answered.
    const trelMixedLoadOptions::Rename& r = *m_options.rename;
    Exchange take = c.Ask(*this, 8, ArchiveString(r.document), Form::kBareStatus);
    m_progress.fetch_add(1, std::memory_order_relaxed);
    Exchange e = c.Ask(*this, 70, Message(U32(70) + S(r.project) + S(r.document) + S(r.newName)), Form::kMessage);
    m_progress.fetch_add(1, std::memory_order_relaxed);
    Count("70 rename", e.answered ? e.code : -1);
    // The rename's answer is kept for the test, and is -1 when none came back.
    m_renameAnswer.store(e.answered ? static_cast<int>(e.code) : -1);
    if (!e.answered && !m_options.serverMayDie)
        Fault("70: " + e.problem);
    if (take.answered && take.code == 0) {
        // Releases only when the take succeeded: under the new name if the rename was answered 0,
        // otherwise under the old one.
        Exchange release = c.Ask(*this, 7, ArchiveString(e.code == 0 ? r.newName : r.document), Form::kBareStatus);
        m_progress.fetch_add(1, std::memory_order_relaxed);
        if (!release.answered && !m_options.serverMayDie)
            Fault("7 after the rename: " + release.problem);
    }
}

void trelMixedLoad::ArchiveOnce(Client& c)
{
    // Sent once, to the admin port. The list holds one name, a count given as the string "1", and
    // one label.
    const trelMixedLoadOptions::Archive& a = *m_options.archive;
    // Code, project, no document, no revisions, the list: name, count,
    // labels.
    const std::string body =
        Message(U32(64) + S(a.project) + S(u"") + U32(0) + U32(3) + S(a.document) + S(u"1") + S(a.revision));
    Exchange e = c.Admin(*this, 64, body, Form::kMessage);
    m_progress.fetch_add(1, std::memory_order_relaxed);
    Count("64 archive", e.answered ? e.code : -1);
    // Kept like the rename's answer, and -1 when none came back.
    m_archiveAnswer.store(e.answered ? static_cast<int>(e.code) : -1);
    if (!e.answered && !m_options.serverMayDie)
        Fault("admin 64: " + e.problem);
}

bool trelMixedLoad::Prepare()
{
    // A client of index -1 with the first user checks in label 0 of each shared document and
    // releases it, so the load begins with one stored revision per shared name.
    Client c;
    c.index = -1;
    c.random.seed(m_options.seed);
    c.user = m_options.users.front().first;
    c.password = m_options.users.front().second;
    bool ok = true;
    for (const Shared::Document& d : m_shared->documents) {
        const int32_t code = CheckIn(c, m_options.sharedProject, d.name, 0);
        Exchange release = c.Ask(*this, 7, ArchiveString(d.name), Form::kBareStatus);
        // Any failed check-in or release fails preparation and adds a fault for that name; every
        // name is still tried.
        if (code != 0 || !release.answered || release.code != 0) {
            Fault("preparing " + Narrow(d.name) + ": check-in " + std::to_string(code) + ", release " +
                  std::to_string(release.code));
            ok = false;
        }
    }
    return ok;
}

void trelMixedLoad::Run()
{
    m_start = std::chrono::steady_clock::now();
    // Uses its own generator, so picking the rename and archive moments draws nothing from the
    // clients' sequences.
    std::mt19937 random(m_options.seed ^ 0x5eed);
    const int64_t span = std::max<int64_t>(1, m_options.duration.count());
    // Picks a moment in the middle half of the run, span/4 plus up to span/2; for example, 60000
    // ms gives a moment between 15000 and 45000 ms.
    m_renameAt =
        std::chrono::milliseconds(span / 4 + static_cast<int64_t>(random() % static_cast<uint64_t>(span / 2 + 1)));
    m_archiveAt =
        std::chrono::milliseconds(span / 4 + static_cast<int64_t>(random() % static_cast<uint64_t>(span / 2 + 1)));
    // All threads wait on the latch so they begin together; m_start is set before they start, so
    // time spent starting threads counts against the run.
    std::latch start(m_options.clients);
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(m_options.clients));
    for (int i = 0; i < m_options.clients; ++i)
        threads.emplace_back([this, i, &start] {
            start.arrive_and_wait();
            ClientBody(i);
        });
    for (std::thread& t : threads)
        t.join();
}

void trelMixedLoad::ClientBody(int index)
{
    Client c;
    c.index = index;
    // Each client gets a seed of its own derived from the run's seed, so each client's sequence of
    // choices repeats.
    c.random.seed(m_options.seed * 1000003u + static_cast<uint32_t>(index));
    // Users and projects are dealt round-robin by index; with 2 users, client 3 gets users[1].
    const auto& user = m_options.users[static_cast<size_t>(index) % m_options.users.size()];
    c.user = user.first;
    c.password = user.second;
    c.project = m_options.projects[static_cast<size_t>(index) % m_options.projects.size()];
    std::atomic<int>& adminAtOnce = m_adminAtOnce;
    const auto end = m_start + m_options.duration;
    // Each pause is uniform between 0 and twice the mean.
    std::uniform_int_distribution<int64_t> pause(0, 2 * m_options.meanPause.count());
    while (!m_bStop.load() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(c.random)));
        if (m_bStop.load())
            break;
        const auto elapsed = std::chrono::steady_clock::now() - m_start;
        // exchange lets exactly one client take the rename; the others carry on with ordinary
        // work.
        if (m_options.rename && elapsed >= m_renameAt && !m_bRenameTaken.exchange(true)) {
            RenameOnce(c);
            continue;
        }
        if (m_options.archive && elapsed >= m_archiveAt && !m_bArchiveTaken.exchange(true)) {
            // The counter is raised before the check and lowered after either branch. Over the
            // limit, the archive is handed back so that a later pass can claim it.
            if (adminAtOnce.fetch_add(1) < kMaxAdminAtOnce)
                ArchiveOnce(c);
            else
                m_bArchiveTaken.store(false);
            adminAtOnce.fetch_sub(1);
            continue;
        }
        // Weights out of 100.
        const uint32_t pick = c.random() % 100;
        // Shares: own check-in 28, shared check-in 12, take and release only 6, download 20, tree
        // 6, report 6, status set 6, find 8, and admin 8 (read list 5, add group 3).
        if (pick < 28)
            OwnCheckIn(c);
        else if (pick < 40)
            SharedCheckIn(c, true);
        else if (pick < 46)
            SharedCheckIn(c, false);
        else if (pick < 66)
            Download(c);
        else if (pick < 72)
            ClientTree(c);
        else if (pick < 78)
            Report(c);
        else if (pick < 84)
            StatusSet(c);
        else if (pick < 92)
            Find(c);
        else {
            // Over the limit, this pick is skipped rather than drawn again; the counter is still
            // lowered below.
            if (adminAtOnce.fetch_add(1) < kMaxAdminAtOnce) {
                if (pick < 97)
                    ReadList(c);
                else
                    AddGroup(c);
            }
            adminAtOnce.fetch_sub(1);
        }
    }
}

std::vector<std::string> trelMixedLoad::Verify() const
{
    std::vector<std::string> breaches;
    // Every (document, revision) answered 0, once.
    std::set<std::pair<trelString, trelString>> seen;
    std::vector<trelMixedLoadCheckIn> acknowledged;
    // Only the first record answered 0 for each name and label pair is checked; later duplicates
    // are skipped.
    for (const trelMixedLoadCheckIn& c : CheckIns())
        if (c.answer == 0 && seen.insert({c.document, c.revision}).second)
            acknowledged.push_back(c);
    for (const trelMixedLoadCheckIn& c : acknowledged) {
        const std::string what = Narrow(c.project) + " " + Narrow(c.document) + " " + Narrow(c.revision);
        // The revisions table: projects\<project>\<name with its last dot
        // made '_'>\revisions.trel; each row's first field is a label.
        trelString folder = c.document;
        // For example, "c1-0.prt" gives the folder "c1-0_prt"; a name without a dot is used
        // unchanged.
        const size_t dot = folder.rfind(u'.');
        if (dot != trelString::npos)
            folder[dot] = u'_';
        std::string bytes;
        const trelString path = m_options.vaultRoot + u"projects\\" + c.project + u"\\" + folder + u"\\revisions.trel";
        if (trelFileSystem::ReadFile(path, bytes) != 0) {
            breaches.push_back(what + ": no revisions table");
            continue;
        }
        std::u16string text;
        // Skips the first two bytes, then reads little-endian 16-bit units; an odd final byte is
        // dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(
                static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
        bool found = false;
        // Begins after the first line break, so the first line is never compared; on every later
        // line, the text before the first tab is the label.
        size_t lineStart = text.find(u"\r\n");
        while (lineStart != std::u16string::npos && !found) {
            lineStart += 2;
            const size_t lineEnd = text.find(u"\r\n", lineStart);
            const std::u16string line =
                text.substr(lineStart, lineEnd == std::u16string::npos ? std::u16string::npos : lineEnd - lineStart);
            found = line.substr(0, line.find(u'\t')) == c.revision;
            lineStart = lineEnd;
        }
        if (!found) {
            breaches.push_back(what + ": not a row of revisions.trel");
            continue;
        }
        // A fresh client with the first user downloads the file the same way Download does, and
        // applies the same candidate test.
        Client reader;
        reader.user = m_options.users.front().first;
        Exchange e = reader.Data(*this,
                                 U32(2001) + WideString(c.document) + AnsiString(Narrow(c.revision)) +
                                     AnsiString(Narrow(reader.user)),
                                 Form::kDownload);
        if (!e.answered || e.code != 0)
            breaches.push_back(what + ": download " + (e.answered ? "answered " + std::to_string(e.code) : e.problem));
        else if (!IsCandidate(c.document, c.revision, e.payload))
            breaches.push_back(what + ": the download is none of the contents checked in under its label");
    }
    return breaches;
}
