// The readers of the request port's raw-style bodies.
#include "network/trelRequestBodies.h"

size_t trelLimitedSocketSource::Read(void* data, size_t size)
{
    if (size > m_nLimit - m_nReceived)
        throw trelArchiveException(trelArchiveException::kBadData);
    char* out = static_cast<char*>(data);
    size_t total = 0;
    while (total < size) {
        const size_t got = m_file.Read(out + total, size - total);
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
    static const std::vector<int32_t> codes = {3,  5,  7,  8,   11,  14,  16,  17,  18,  21,  24,  30, 31, 32,
                                               33, 36, 37, 38,  39,  41,  43,  44,  45,  50,  51,  53, 59, 87,
                                               88, 89, 90, 114, 116, 119, 121, 123, 124, 125, 126, 127};
    return codes;
}

namespace {

template <typename Body>
bool ReadAs(trelMfcArchive& ar, Body body)
{
    body.Read(ar);
    return true;
}

} // namespace

bool trel_ReadRequestBody(int32_t code, trelMfcArchive& ar)
{
    switch (code) {
    case 31:
    case 33:
        return ReadAs(ar, trelProjectInfoBody());
    case 3:
    case 5:
    case 7:
    case 8:
    case 14:
    case 16:
    case 32:
    case 87:
    case 123:
    case 124:
    case 125:
    case 126:
        return ReadAs(ar, trelNameBody());
    case 36:
    case 37:
    case 90:
        return ReadAs(ar, trelIgnoredValueBody());
    case 38:
    case 43:
    case 44:
    case 114:
    case 116:
        return ReadAs(ar, trelNameListBody());
    case 39:
    case 41:
        return ReadAs(ar, trelDocumentListBody());
    case 17:
        return ReadAs(ar, trelPasswordBody());
    case 24:
        return ReadAs(ar, trelRevisionListBody());
    case 30:
        return ReadAs(ar, trelDocumentPairBody());
    case 88:
    case 89:
        return ReadAs(ar, trelTierReferencesBody());
    case 127:
        return ReadAs(ar, trelPreviewBody());
    case 18:
        return ReadAs(ar, trelNoteBody());
    case 21:
        return ReadAs(ar, trelMoveBody());
    case 45:
        return ReadAs(ar, trelMoveListBody());
    case 11:
    case 50:
        return ReadAs(ar, trelRevisionBody());
    case 51:
        return ReadAs(ar, trelClientTreeBody());
    case 53:
        return ReadAs(ar, trelRevisionTimesBody(false));
    case 59:
        return ReadAs(ar, trelTreeBranchBody());
    case 119:
        return ReadAs(ar, trelRevisionStatusBody());
    case 121:
        return ReadAs(ar, trelRevisionTimesBody(true));
    default:
        return false;
    }
}
