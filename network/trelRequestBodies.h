#pragma once
// The bodies of the request port's raw-style requests: what a client sends
// after the acknowledgement, read from a loading archive in the order the
// request defines (archive forms: a u32 is 4 bytes; a text is the archive
// text; a text array the archive count and its texts; an object the
// class's own Serialize). Each body has one reader, used by its handler
// and by the fuzz target over every reader (trel_ReadRequestBody).
//
// A short or malformed body throws trelArchiveException (or the socket
// file's trelFileException when the connection fails); the handler ends
// without a reply and the worker logs it. Nothing is reserved for a count
// beyond what the bytes received can hold: text arrays grow as their texts
// arrive. A body is read under its code's limit (trelRequestBodyLimits):
// one that runs past it is refused there, unanswered.
//
// Which code reads which body is its row of the request port's code table
// (trelRequestPortWorker::Codes): a raw-body row names its handler's reader
// (trel_ReadBody<the body>), and the handler reads through it
// (trelRequestPortWorker::ReceiveBody), so that the two cannot differ.
//
// Thread-safety: plain records; one thread at a time.
#include "network/trelRawSocketFile.h"
#include "platform/trelMfcArchive.h"
#include "platform/trelSocket.h"
#include "platform/trelString.h"
#include "records/trelProjectInfo.h"
#include "records/trelProjectRange.h"

#include <cstdint>
#include <vector>

struct trelNameBody {
    trelString name;
    void Read(trelMfcArchive& ar);
};

struct trelIgnoredValueBody {
    uint32_t value = 0;
    void Read(trelMfcArchive& ar);
};

struct trelNameListBody {
    trelStringArray names;
    void Read(trelMfcArchive& ar);
};

struct trelNoteBody {
    trelString document;
    trelString action;
    trelString note;
    void Read(trelMfcArchive& ar);
};

struct trelMoveBody {
    trelString document;
    trelString target;
    void Read(trelMfcArchive& ar);
};

struct trelMoveListBody {
    trelStringArray documents;
    trelString target;
    void Read(trelMfcArchive& ar);
};

struct trelDocumentListBody {
    trelStringArray documents;
    trelStringArray revisions;
    void Read(trelMfcArchive& ar);
    // The revision that goes with document i: empty (the latest) where the
    // client sent fewer revisions than documents.
    trelString RevisionAt(size_t i) const { return i < revisions.size() ? revisions[i] : trelString(); }
};

struct trelRevisionBody {
    trelString document;
    trelString revision;
    void Read(trelMfcArchive& ar);
};

struct trelRevisionStatusBody {
    trelString document;
    trelString revision;
    trelString status;
    void Read(trelMfcArchive& ar);
};

struct trelRevisionTimesBody {
    explicit trelRevisionTimesBody(bool withRevisions) : m_bWithRevisions(withRevisions) {}
    int32_t mode = 0;
    trelStringArray documents;
    // One per document after reading: the sent list cut or padded with
    // empty revisions (every document of 53 has the empty revision).
    trelStringArray revisions;
    void Read(trelMfcArchive& ar);

private:
    bool m_bWithRevisions;
};

// The times of documents' latest revisions (53), and of given revisions
// (121).
struct trelDocumentTimesBody : trelRevisionTimesBody {
    trelDocumentTimesBody() : trelRevisionTimesBody(false) {}
};
struct trelGivenRevisionTimesBody : trelRevisionTimesBody {
    trelGivenRevisionTimesBody() : trelRevisionTimesBody(true) {}
};

struct trelProjectInfoBody {
    trelString project;
    trelProjectInfo info;
    void Read(trelMfcArchive& ar);
};

struct trelClientTreeBody {
    int32_t time = 0;
    trelStringArray excludedProjects;
    trelStringArray propertyNames;
    void Read(trelMfcArchive& ar);
};

struct trelTreeBranchBody {
    trelStringArray excludedProjects;
    trelStringArray propertyNames;
    trelString item;
    trelString secondName;
    uint32_t flag = 0;
    uint32_t ignored = 0;
    trelProjectRange range;
    void Read(trelMfcArchive& ar);
};

struct trelPasswordBody {
    trelString oldPassword;
    trelString newPassword;
    void Read(trelMfcArchive& ar);
};

struct trelRevisionListBody {
    trelString document;
    uint32_t withTimes = 0;
    void Read(trelMfcArchive& ar);
};

struct trelDocumentPairBody {
    trelString first;
    trelString second;
    void Read(trelMfcArchive& ar);
};

struct trelTierReferencesBody {
    trelString document;
    trelString revision;
    uint32_t includeDrawings = 0;
    uint32_t includeAttachments = 0;
    void Read(trelMfcArchive& ar);
};

struct trelPreviewBody {
    trelString document;
    trelString revision;
    trelString configuration;
    void Read(trelMfcArchive& ar);
};

// Reads a body of the type from the archive (and drops it): the reader a
// raw-body row names.
using trelBodyReader = void (*)(trelMfcArchive& ar);
template <typename Body>
void trel_ReadBody(trelMfcArchive& ar)
{
    Body body;
    body.Read(ar);
}

// The codes whose rows read a raw-style body, in ascending order.
const std::vector<int32_t>& trel_RequestBodyCodes();
// Reads the body of the code from the archive through its row's reader;
// false for a code without one. Throws as the readers do.
[[nodiscard]] bool trel_ReadRequestBody(int32_t code, trelMfcArchive& ar);

// The bytes of a body as they arrive on the connection (one receive per
// read, so that nothing past the body is taken), refused past a limit: a
// read that would take the body over it throws trelArchiveException
// (kBadData) before those bytes are received.
class trelLimitedSocketSource : public trelByteSource {
public:
    trelLimitedSocketSource(trelSocketHandle s, uint32_t limit) : m_file(s, 1), m_nLimit(limit) {}
    size_t Read(void* data, size_t size) override;
    uint64_t GetReceived() const { return m_nReceived; }

private:
    trelRawSocketFile m_file;
    uint64_t m_nLimit;
    uint64_t m_nReceived = 0;
};

// Reads a body of at most limit bytes from the connection.
template <typename Body>
void trel_ReceiveRequestBody(trelSocketHandle s, Body& body, uint32_t limit)
{
    trelLimitedSocketSource source(s, limit);
    trelMfcArchive in(source);
    body.Read(in);
}
