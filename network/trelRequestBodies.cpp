// The readers of the request port's raw-style bodies.
#include "network/trelRequestBodies.h"

#include "network/trelRequestPortWorker.h"

size_t trelLimitedSocketSource::Read(void* data, size_t size)
{
    // The check comes before any byte is taken. m_nReceived only grows by what was read within the
    // limit, so the subtraction never wraps. With a limit of 100 and 96 bytes received, a request
    // for 8 throws kBadData, while a request for 4 is read.
    if (size > m_nLimit - m_nReceived)
        throw trelArchiveException(trelArchiveException::kBadData);
    char* out = static_cast<char*>(data);
    size_t total = 0;
    while (total < size) {
        const size_t got = m_file.Read(out + total, size - total);
        // A closed peer ends the loop, and the short count goes back to the archive as it is.
        if (got == 0)
            break;
        total += got;
    }
    m_nReceived += total;
    return total;
}

void trelNameBody::Read(trelMfcArchive& ar)
{
    name = ar.ReadString();
}

void trelIgnoredValueBody::Read(trelMfcArchive& ar)
{
    value = ar.ReadUInt32();
}

void trelNameListBody::Read(trelMfcArchive& ar)
{
    ar.ReadStringArray(names);
}

void trelNoteBody::Read(trelMfcArchive& ar)
{
    document = ar.ReadString();
    action = ar.ReadString();
    note = ar.ReadString();
}

void trelMoveBody::Read(trelMfcArchive& ar)
{
    document = ar.ReadString();
    target = ar.ReadString();
}

void trelMoveListBody::Read(trelMfcArchive& ar)
{
    ar.ReadStringArray(documents);
    target = ar.ReadString();
}

void trelDocumentListBody::Read(trelMfcArchive& ar)
{
    ar.ReadStringArray(documents);
    ar.ReadStringArray(revisions);
}

void trelRevisionBody::Read(trelMfcArchive& ar)
{
    document = ar.ReadString();
    revision = ar.ReadString();
}

void trelRevisionStatusBody::Read(trelMfcArchive& ar)
{
    document = ar.ReadString();
    revision = ar.ReadString();
    status = ar.ReadString();
}

void trelRevisionTimesBody::Read(trelMfcArchive& ar)
{
    mode = ar.ReadInt32();
    ar.ReadStringArray(documents);
    // Without revisions on the wire the list is cleared, so a reused body keeps none from an
    // earlier read. After the resize, 3 documents with 1 revision give three revisions, the last
    // two empty; 1 document with 3 revisions keeps only the first.
    if (m_bWithRevisions)
        ar.ReadStringArray(revisions);
    else
        revisions.clear();
    // The lists run in parallel: a document without a revision of its own
    // asks for the latest, and revisions beyond the documents are dropped.
    revisions.resize(documents.size());
}

void trelProjectInfoBody::Read(trelMfcArchive& ar)
{
    project = ar.ReadString();
    // The info object reads its own fields from the archive, after the project name.
    info.Serialize(ar);
}

void trelClientTreeBody::Read(trelMfcArchive& ar)
{
    time = ar.ReadInt32();
    ar.ReadStringArray(excludedProjects);
    ar.ReadStringArray(propertyNames);
}

void trelTreeBranchBody::Read(trelMfcArchive& ar)
{
    ar.ReadStringArray(excludedProjects);
    ar.ReadStringArray(propertyNames);
    item = ar.ReadString();
    secondName = ar.ReadString();
    flag = ar.ReadUInt32();
    ignored = ar.ReadUInt32();
    // The range is read last, by its own Serialize, after both 32-bit values.
    range.Serialize(ar);
}

void trelPasswordBody::Read(trelMfcArchive& ar)
{
    oldPassword = ar.ReadString();
    newPassword = ar.ReadString();
}

void trelRevisionListBody::Read(trelMfcArchive& ar)
{
    document = ar.ReadString();
    withTimes = ar.ReadUInt32();
}

void trelDocumentPairBody::Read(trelMfcArchive& ar)
{
    first = ar.ReadString();
    second = ar.ReadString();
}

void trelTierReferencesBody::Read(trelMfcArchive& ar)
{
    document = ar.ReadString();
    revision = ar.ReadString();
    includeDrawings = ar.ReadUInt32();
    includeAttachments = ar.ReadUInt32();
}

void trelPreviewBody::Read(trelMfcArchive& ar)
{
    document = ar.ReadString();
    revision = ar.ReadString();
    configuration = ar.ReadString();
}

const std::vector<int32_t>& trel_RequestBodyCodes()
{
    // Built once, on the first call: every row of the request port's table that has a reader, in
    // the table's order.
    static const std::vector<int32_t> codes = [] {
        std::vector<int32_t> found;
        for (const trelRequestPortWorker::Code& row : trelRequestPortWorker::Codes())
            if (row.read)
                found.push_back(row.code);
        return found;
    }();
    return codes;
}

bool trel_ReadRequestBody(int32_t code, trelMfcArchive& ar)
{
    const trelRequestPortWorker::Code* row = trelRequestPortWorker::FindCode(code);
    // An unknown code, or a row without a reader, returns false with nothing read. Otherwise the
    // row's reader consumes the body, and any exception it throws reaches the caller.
    if (!row || !row->read)
        return false;
    row->read(ar);
    return true;
}
