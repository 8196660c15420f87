/*
 * Reads and edits the custom properties, code page, thumbnail and creation time kept in a compound
 * file's two property-set streams, and copies streams out of its Contents storage. OpenFile locks
 * the file, parses it whole into a trelCompoundFile and keeps raw pointers to the sections it
 * needs inside the parsed sets. Edits change only the in-memory user-defined section and set
 * m_bChanged. Close then serializes the document summary stream and rewrites the file, and Release
 * drops the pointers, the container and the lock.
 */
#include "datamgr/trelStorageFile.h"

#include "platform/trelCodePage.h"
#include "platform/trelCompoundFile.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "platform/trelPropertySet.h"
#include "platform/trelShareLock.h"

namespace {

constexpr uint32_t kPropCodePage = 1;
constexpr uint32_t kPropCreateTime = 12;
constexpr uint32_t kPropThumbnail = 17;
constexpr uint64_t kFileTimeEpoch = 116444736000000000ull; // 1970 in 100 ns since 1601

// The four named errors get their own codes. Any other error keeps its low 16 bits under 0x8007,
// so 112 becomes 0x80070070, which is negative as int32_t.
int32_t StatusOf(trelWinError e)
{
    switch (e) {
    case kWinErrorSuccess:
        return TREL_STG_OK;
    case kWinErrorFileNotFound:
        return TREL_STG_E_FILENOTFOUND;
    case kWinErrorPathNotFound:
        return TREL_STG_E_PATHNOTFOUND;
    case kWinErrorAccessDenied:
        return TREL_STG_E_ACCESSDENIED;
    case kWinErrorSharingViolation:
        return TREL_STG_E_SHAREVIOLATION;
    default:
        return static_cast<int32_t>(0x80070000u | (e & 0xFFFF));
    }
}

uint32_t Le32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// The two branches keep the unsigned subtraction from wrapping for times before 1970, and both
// truncate toward zero. For example, kFileTimeEpoch + 100000000 gives 10, and a zero time gives
// -11644473600.
int64_t FileTimeToSeconds(uint64_t ft)
{
    if (ft < kFileTimeEpoch)
        return -static_cast<int64_t>((kFileTimeEpoch - ft) / 10000000ull);
    return static_cast<int64_t>((ft - kFileTimeEpoch) / 10000000ull);
}

} // namespace

trelStorageFile::trelStorageFile() = default;

trelStorageFile::~trelStorageFile()
{
    // A file still open here was only read, or its owner gave up on its
    // changes: nobody is left to tell of a failed write.
    if (m_pRoot)
        (void)Close();
}

// Section pointers are cleared before the streams that own them, and the lock is freed only after
// the container. m_nLastResult and m_nStringType are kept, so GetLastResult still reports what
// Close found.
void trelStorageFile::Release()
{
    m_pUserDefined = nullptr;
    m_pSummary = nullptr;
    m_pDocSummary.reset();
    m_pSummaryStream.reset();
    m_pRoot.reset();
    if (m_pLock)
        m_pLock->Unlock();
    m_bChanged = false;
    m_bReadOnly = false;
    m_strPath.clear();
}

// The lock, container and path are stored only after the parse succeeds, so any failure leaves the
// object closed with m_nLastResult set.
bool trelStorageFile::OpenFile(trelStringView path, bool exclusive)
{
    Release();
    m_nStringType = 0;
    auto lock = std::make_unique<trelShareLock>();
    if (trelWinError e = lock->Lock(path, exclusive)) {
        m_nLastResult = StatusOf(e);
        return false;
    }
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    if (trelWinError e = trelCompoundFile::ReadWhole(path, bytes, size)) {
        m_nLastResult = StatusOf(e);
        return false;
    }
    // The streams stay views of the file's bytes until Close copies them.
    auto root = std::make_unique<trelCompoundFile>();
    const bool parsed = root->ParseKeeping(std::move(bytes), size);
    if (!parsed) {
        m_nLastResult = TREL_STG_E_NOTSTORAGE;
        return false;
    }
    m_pLock = std::move(lock);
    m_pRoot = std::move(root);
    m_strPath = trelString(path);
    m_nLastResult = TREL_STG_OK;

    // Both property streams are optional. A stream that fails to parse sets READFAULT, but the
    // open still returns true, so GetLastResult can be negative after a successful open.
    if (trelCompoundEntry* s = m_pRoot->Root().FindStream(TREL_STREAM_DOC_SUMMARY)) {
        auto set = std::make_unique<trelPropertySetStream>();
        if (set->Parse(s->data)) {
            m_pDocSummary = std::move(set);
            m_pUserDefined = m_pDocSummary->FindSection(kFmtIdUserDefinedProperties);
        } else {
            m_nLastResult = TREL_STG_E_READFAULT;
        }
    }
    if (trelCompoundEntry* s = m_pRoot->Root().FindStream(TREL_STREAM_SUMMARY)) {
        auto set = std::make_unique<trelPropertySetStream>();
        if (set->Parse(s->data)) {
            m_pSummaryStream = std::move(set);
            m_pSummary = m_pSummaryStream->FindSection(kFmtIdSummaryInformation);
        } else {
            m_nLastResult = TREL_STG_E_READFAULT;
        }
    }
    return true;
}

bool trelStorageFile::Open(trelStringView path)
{
    // An empty path still closes the current file and writes its pending changes, but it leaves
    // m_nLastResult unchanged.
    if (path.empty()) {
        (void)Close(); // the file held before is let go, as by any Open
        return false;
    }
    return OpenFile(path, true);
}

bool trelStorageFile::OpenForReading(trelStringView path)
{
    if (path.empty()) {
        (void)Close(); // the file held before is let go, as by any Open
        return false;
    }
    if (!OpenFile(path, false))
        return false;
    // This is set after OpenFile because the Release inside OpenFile clears it.
    m_bReadOnly = true;
    return true;
}

bool trelStorageFile::Close()
{
    bool ok = true;
    // Writes only for a file that is open, changed and writable. Only the document summary stream
    // is serialized again, because nothing else is edited.
    if (m_pRoot && m_bChanged && !m_bReadOnly) {
        trelCompoundEntry& root = m_pRoot->Root();
        if (m_pDocSummary) {
            if (trelCompoundEntry* s = root.MakeStream(TREL_STREAM_DOC_SUMMARY))
                s->data = m_pDocSummary->Serialize();
        }
        // The new container goes straight into the new file.
        bool made = false;
        // When made is false, the old file was not replaced and the status is WRITEFAULT; when
        // made is true but an error came back, that error is the status. Either way Close returns
        // false, and Release below still drops the unsaved changes.
        const trelWinError e = m_pRoot->WriteReplacing(m_strPath, made);
        if (!made || e) {
            m_nLastResult = !made ? TREL_STG_E_WRITEFAULT : StatusOf(e);
            ok = false;
        }
    }
    Release();
    return ok;
}

// 16-bit types are read unsigned, so an I2 holding 65001 returns 65001, while a Bool is
// sign-extended, so 0xFFFF gives -1. A value that is missing, empty or not an integer, such as
// 8-bit text, gives 65001.
int32_t trelStorageFile::GetCodePage()
{
    if (!m_pUserDefined)
        return 0;
    const trelPropertyValue* v = m_pUserDefined->Find(kPropCodePage);
    int64_t n = 0;
    if (!v || v->type == 0 || !trelPropertySection::ToInteger(*v, n))
        return 65001;
    switch (v->type) {
    case kVtI2:
    case kVtUI2:
        return static_cast<int32_t>(uint16_t(n));
    case kVtBool:
        return static_cast<int32_t>(int16_t(n));
    default:
        return static_cast<int32_t>(n);
    }
}

// Without a user-defined set, value is left as it was; otherwise it is cleared before the lookup.
bool trelStorageFile::GetCustomProperty(trelStringView name, trelString& value)
{
    if (!m_pUserDefined)
        return false;
    value.clear();
    uint32_t id = 0;
    const trelPropertyValue* v = m_pUserDefined->FindName(name, id) ? m_pUserDefined->Find(id) : nullptr;
    if (!v || v->type == 0)
        return false;
    // Text comes only from a 32-bit integer in decimal, 8-bit text in this set's code page, or
    // UTF-16. Any other type returns true with empty text.
    switch (v->type) {
    case kVtI4: {
        int64_t n = 0;
        if (trelPropertySection::ToInteger(*v, n))
            value = trel_Format(u"%d", static_cast<int32_t>(n));
        break;
    }
    case kVtLpstr:
        if (!trelPropertySection::ToText(*v, static_cast<uint32_t>(GetCodePage()), value)) {
            value.clear();
            return false;
        }
        break;
    case kVtLpwstr:
        if (!trelPropertySection::ToText(*v, 0, value)) {
            value.clear();
            return false;
        }
        // Reading a UTF-16 value fixes UTF-16 as the write type for the rest of this open.
        if (m_nStringType == 0)
            m_nStringType = kVtLpwstr;
        break;
    default:
        break;
    }
    return true;
}

bool trelStorageFile::GetCustomPropertyType(trelStringView name, int32_t& type)
{
    uint32_t id = 0;
    const trelPropertyValue* v =
        m_pUserDefined && m_pUserDefined->FindName(name, id) ? m_pUserDefined->Find(id) : nullptr;
    if (!v || v->type == 0)
        return false;
    type = v->type;
    return true;
}

// Refuses when a document summary stream exists but did not parse, so that stream is left as it
// is. A new stream starts with a first section that holds only code page 1252, and an empty parsed
// stream gets an empty first section, so the user-defined section is never the first one. Marking
// the file changed is left to the caller.
bool trelStorageFile::CreateUserDefinedSet()
{
    if (!m_pRoot)
        return false;
    if (!m_pDocSummary) {
        if (m_pRoot->Root().Find(TREL_STREAM_DOC_SUMMARY)) { // there but unreadable: keep it as it is
            m_nLastResult = TREL_STG_E_READFAULT;
            return false;
        }
        m_pDocSummary = std::make_unique<trelPropertySetStream>();
        trelPropertySection first;
        first.fmtId = kFmtIdDocSummaryInformation;
        first.Set(kPropCodePage, trelPropertySection::MakeI2(static_cast<int16_t>(1252)));
        m_pDocSummary->sections.push_back(std::move(first));
    }
    trelPropertySection set;
    set.fmtId = kFmtIdUserDefinedProperties;
    set.Set(kPropCodePage, trelPropertySection::MakeI2(static_cast<int16_t>(1252)));
    if (m_pDocSummary->sections.empty()) {
        trelPropertySection first;
        first.fmtId = kFmtIdDocSummaryInformation;
        m_pDocSummary->sections.push_back(std::move(first));
    }
    m_pDocSummary->sections.push_back(std::move(set));
    m_pUserDefined = &m_pDocSummary->sections.back();
    return true;
}

bool trelStorageFile::SetCustomProperty(trelStringView name, trelStringView value)
{
    if (!m_pRoot) {
        m_nLastResult = TREL_STG_E_INVALIDPARAMETER;
        return false;
    }
    if (!m_pUserDefined && !CreateUserDefinedSet())
        return false;
    uint32_t id = 0;
    bool exists = m_pUserDefined->FindName(name, id);
    // When no text type is fixed yet, an existing string property with this name fixes it.
    if (m_nStringType == 0 && exists) {
        if (const trelPropertyValue* old = m_pUserDefined->Find(id))
            if (old->type == kVtLpstr || old->type == kVtLpwstr)
                m_nStringType = old->type;
    }
    trelPropertyValue v;
    if (m_nStringType == kVtLpwstr) {
        v = trelPropertySection::MakeLpwstr(value);
    } else {
        // A set without a code page is written as 1252. Code page 1200 is accepted without asking
        // the converter, and any other unknown page fails before anything changes. Text the page
        // cannot encode is stored as UTF-16.
        uint32_t codePage = m_pUserDefined->CodePage();
        if (codePage == 0)
            codePage = 1252;
        if (codePage != 1200 && !trel_CodePageKnown(codePage)) {
            m_nLastResult = TREL_STG_E_CODEPAGE;
            return false;
        }
        if (!trelPropertySection::MakeLpstr(value, codePage, v))
            v = trelPropertySection::MakeLpwstr(value); // the code page cannot hold it
    }
    if (!exists) {
        id = m_pUserDefined->NewId();
        m_pUserDefined->SetName(id, name);
    }
    m_pUserDefined->Set(id, std::move(v));
    m_bChanged = true;
    m_nLastResult = TREL_STG_OK;
    return true;
}

// Returns true whenever a user-defined set exists, whether or not the name was found. Only an
// actual removal marks the file changed.
bool trelStorageFile::DeleteCustomProperty(trelStringView name)
{
    if (!m_pUserDefined)
        return false;
    uint32_t id = 0;
    if (m_pUserDefined->FindName(name, id) && m_pUserDefined->Remove(id))
        m_bChanged = true;
    return true;
}

int trelStorageFile::GetCustomPropertyNames(trelStringArray& names)
{
    names.clear();
    if (m_pUserDefined)
        for (auto& [id, name] : m_pUserDefined->Names())
            names.push_back(name);
    return static_cast<int>(names.size());
}

// Accepts a clipboard value with its size at offset 0, format 0xFFFFFFFF at 4 and tag 3 at 8, and
// takes size - 16 picture bytes starting at offset 20. The checks size >= 16 and size <=
// data.size() - 4 keep the picture inside the data; for example, 28 bytes of data with size 24
// give 8 picture bytes.
int32_t trelStorageFile::GetThumbnail(std::vector<uint8_t>& buffer)
{
    buffer.clear();
    if (!m_pSummary)
        return 0;
    const trelPropertyValue* v = m_pSummary->Find(kPropThumbnail);
    if (!v || v->type != kVtCf || v->data.size() < 12)
        return 0;
    uint32_t size = Le32(v->data, 0);
    uint32_t format = Le32(v->data, 4);
    if (format != 0xFFFFFFFFu || uint8_t(v->data[8]) != 3 || size < 16 || size > v->data.size() - 4)
        return 0;
    uint32_t count = size - 16;
    buffer.assign(v->data.begin() + 20, v->data.begin() + 20 + count);
    return static_cast<int32_t>(count);
}

// Closing first writes any pending changes of the current file. A file without a summary section
// fails. A creation time that is absent, of another type or zero falls back to the root entry's
// time, and the file is released on every path.
bool trelStorageFile::GetCreationTime(trelStringView path, int64_t& time)
{
    (void)Close(); // the file held before is let go, as by any Open
    if (path.empty())
        return false;
    if (!OpenFile(path, false) || !m_pSummary) {
        Release();
        return false;
    }
    const trelPropertyValue* v = m_pSummary->Find(kPropCreateTime);
    uint64_t ft = 0;
    if (v && v->type == kVtFiletime && v->data.size() >= 8)
        ft = uint64_t(Le32(v->data, 0)) | uint64_t(Le32(v->data, 4)) << 32;
    if (ft == 0)
        ft = m_pRoot->GetRootCreationTime();
    time = FileTimeToSeconds(ft);
    Release();
    return true;
}

// A missing storage, a missing stream and an empty stream all give 0.
int32_t trelStorageFile::ReadContentsStream(trelStringView name, std::vector<uint8_t>& buffer)
{
    buffer.clear();
    if (!m_pRoot)
        return 0;
    trelCompoundEntry* contents = m_pRoot->Root().FindStorage(u"Contents");
    trelCompoundEntry* stream = contents ? contents->FindStream(name) : nullptr;
    if (!stream)
        return 0;
    buffer.assign(stream->data.begin(), stream->data.end());
    return static_cast<int32_t>(buffer.size());
}

int64_t trel_GetFileModifiedTime(trelStringView path)
{
    trelFileInfo info;
    if (trelFileSystem::GetInfo(path, info) != kWinErrorSuccess)
        return -1;
    return info.modifiedTime;
}

bool trel_TryGetFileModifiedTime(trelStringView path, int64_t& time)
{
    time = trel_GetFileModifiedTime(path);
    return time != -1;
}
