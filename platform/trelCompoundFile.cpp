#include "platform/trelCompoundFile.h"

#include "platform/trelCaseFold.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "platform/trelHugePages.h"
#include "platform/trelTextConvert.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

void InitGsf()
{
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

uint32_t Le32(std::string_view b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

uint64_t Le64(std::string_view b, size_t at)
{
    return uint64_t(Le32(b, at)) | uint64_t(Le32(b, at + 4)) << 32;
}

void Put32(char* b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

void Put64(char* b, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[at + i] = char(v >> (8 * i));
}

// Offset of the root directory entry in the bytes, or npos.
size_t RootEntryOffset(std::string_view bytes)
{
    if (bytes.size() < 512)
        return std::string_view::npos;
    uint32_t shift = uint8_t(bytes[0x1E]) | uint32_t(uint8_t(bytes[0x1F])) << 8;
    if (shift < 7 || shift > 16)
        return std::string_view::npos;
    uint64_t sectorSize = uint64_t(1) << shift;
    uint64_t firstDir = Le32(bytes, 0x30);
    uint64_t at = (firstDir + 1) * sectorSize;
    if (firstDir >= 0xFFFFFFFA || at + 128 > bytes.size())
        return std::string_view::npos;
    return static_cast<size_t>(at);
}

// libgsf counts the allocation table's sectors as if the header took 512
// bytes whatever the sector size: with larger sectors it may list one table
// sector more than it wrote, lying past the end of the file, and the file
// then reads back as damaged. The three 32-bit values that drop it (the
// header's count, the header's last list entry, the table's mark for that
// sector), as offsets and values; none when the count is right or when the
// list goes on outside the header.
struct TablePatch {
    uint64_t at;
    uint32_t value;
};

std::vector<TablePatch> TableCountPatches(std::string_view header, uint64_t size)
{
    std::vector<TablePatch> patches;
    if (header.size() < 512)
        return patches;
    const uint32_t shift = uint8_t(header[0x1E]) | uint32_t(uint8_t(header[0x1F])) << 8;
    const uint32_t count = Le32(header, 0x2C);
    if (shift <= 9 || shift > 16 || count < 2 || count > 109 || Le32(header, 0x48) != 0)
        return patches;
    const uint64_t sectorSize = uint64_t(1) << shift;
    const uint32_t last = Le32(header, 0x4C + 4 * (count - 1));
    if ((uint64_t(last) + 1) * sectorSize < size)
        return patches; // the last table sector is there
    const uint32_t perSector = static_cast<uint32_t>(sectorSize / 4);
    const uint32_t holder = last / perSector; // the table sector holding its mark
    if (holder >= count - 1)
        return patches;
    const uint64_t markAt = (uint64_t(Le32(header, 0x4C + 4 * holder)) + 1) * sectorSize + 4 * (last % perSector);
    if (markAt + 4 > size)
        return patches;
    patches.push_back({0x2C, count - 1});
    patches.push_back({0x4C + 4 * (count - 1), 0xFFFFFFFFu});
    patches.push_back({markAt, 0xFFFFFFFFu}); // a free sector
    return patches;
}

template <typename T>
struct GObj {
    T* p = nullptr;
    explicit GObj(T* q = nullptr) : p(q) {}
    ~GObj()
    {
        if (p)
            g_object_unref(p);
    }
    GObj(const GObj&) = delete;
    GObj& operator=(const GObj&) = delete;
};

// Reads the tree below dir. With an owner, base/fileSize are the file's
// bytes that owner keeps: a stream that libgsf can hand over as one run of
// them becomes a view; any other stream copies its bytes.
bool ReadTree(GsfInfile* dir, trelCompoundEntry& entry, const char* base, uint64_t fileSize,
              const std::shared_ptr<const char[]>& owner, int depth)
{
    if (depth > 64)
        return false;
    if (GSF_IS_INFILE_MSOLE(dir)) {
        guint8 id[16];
        if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(dir), id))
            std::memcpy(entry.classId.data(), id, 16);
    }
    int n = gsf_infile_num_children(dir);
    for (int i = 0; i < n; ++i) {
        GObj<GsfInput> child(gsf_infile_child_by_index(dir, i));
        const char* name = gsf_infile_name_by_index(dir, i);
        if (!child.p || !name)
            return false;
        auto node = std::make_unique<trelCompoundEntry>();
        node->name = trel_Utf8ToUtf16(name);
        if (GSF_IS_INFILE(child.p) && gsf_infile_num_children(GSF_INFILE(child.p)) >= 0) {
            node->isStorage = true;
            if (!ReadTree(GSF_INFILE(child.p), *node, base, fileSize, owner, depth + 1))
                return false;
        } else {
            gsf_off_t size = gsf_input_size(child.p);
            if (size < 0 || uint64_t(size) > fileSize)
                return false;
            const size_t length = static_cast<size_t>(size);
            if (length > 0 && owner) {
                // libgsf answers with a pointer into the file's bytes when the
                // stream lies in one run of them, else with its own copy.
                const char* at = reinterpret_cast<const char*>(gsf_input_read(child.p, size, nullptr));
                if (!at)
                    return false;
                if (at >= base && uint64_t(at - base) + length <= fileSize) {
                    node->data = trelCompoundBytes::View(owner, std::string_view(at, length));
                } else {
                    std::string copy;
                    copy.reserve(length);
                    trel_AdviseHugePages(copy.data(), copy.capacity());
                    copy.assign(at, length);
                    node->data = std::move(copy);
                }
            } else if (length > 0) {
                // A large stream's memory asks for huge pages before it is touched.
                std::string copy;
                copy.reserve(length);
                trel_AdviseHugePages(copy.data(), copy.capacity());
                copy.resize(length);
                if (!gsf_input_read(child.p, size, reinterpret_cast<guint8*>(copy.data())))
                    return false;
                node->data = std::move(copy);
            }
        }
        entry.children.push_back(std::move(node));
    }
    return true;
}

bool WriteTree(GsfOutfile* dir, const trelCompoundEntry& entry)
{
    static const std::array<uint8_t, 16> kZero{};
    if (entry.classId != kZero && GSF_IS_OUTFILE_MSOLE(dir))
        gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(dir), entry.classId.data());
    for (const auto& child : entry.children) {
        std::string name = trel_Utf16ToUtf8(child->name);
        GObj<GsfOutput> out(gsf_outfile_new_child(dir, name.c_str(), child->isStorage));
        if (!out.p)
            return false;
        bool ok = child->isStorage
                      ? WriteTree(GSF_OUTFILE(out.p), *child)
                      : (child->data.empty() || gsf_output_write(out.p, child->data.size(),
                                                                 reinterpret_cast<const guint8*>(child->data.data())));
        if (!gsf_output_close(out.p) || !ok)
            return false;
    }
    return true;
}

// Where a container written by libgsf goes: a file opened through the
// file-system module. Small writes gather in a buffer that is written out at
// each 2 MiB boundary of the file (and before any write elsewhere); a large
// write goes to the file straight from the caller's memory. The first failure
// is kept and every later write refused, so the container's writer (which
// does not look at every result) cannot go on past it unnoticed.
class FileSink {
public:
    explicit FileSink(trelFile& file) : m_file(file) {}

    bool Write(uint64_t at, const char* data, size_t size)
    {
        if (m_error)
            return false;
        if (at < sizeof(m_header)) // the header is kept to find the root entry
            std::memcpy(m_header + at, data, static_cast<size_t>(std::min<uint64_t>(size, sizeof(m_header) - at)));
        if (!m_pending.empty() && at != m_pendingAt + m_pending.size() && !Flush())
            return false;
        if (m_pending.empty())
            m_pendingAt = at;
        while (size > 0) {
            const uint64_t end = m_pendingAt + m_pending.size();
            const size_t room = static_cast<size_t>(kPiece - end % kPiece); // up to the next boundary
            if (m_pending.empty() && size >= room) {
                const size_t whole = room + (size - room) / kPiece * kPiece;
                if (!WriteAt(end, data, whole))
                    return false;
                data += whole;
                size -= whole;
                m_pendingAt = end + whole;
                continue;
            }
            const size_t part = std::min(size, room);
            m_pending.append(data, part);
            data += part;
            size -= part;
            if (part == room && !Flush())
                return false;
        }
        return true;
    }

    bool Flush()
    {
        if (m_pending.empty() || m_error)
            return !m_error;
        const bool ok = WriteAt(m_pendingAt, m_pending.data(), m_pending.size());
        m_pendingAt += m_pending.size();
        m_pending.clear();
        return ok;
    }

    trelWinError Error() const { return m_error; }
    std::string_view Header() const { return std::string_view(m_header, sizeof(m_header)); }

private:
    static constexpr uint64_t kPiece = 2u << 20;

    bool WriteAt(uint64_t at, const char* data, size_t size)
    {
        if (m_filePos != at) {
            if ((m_error = m_file.Seek(static_cast<int64_t>(at), SEEK_SET)))
                return false;
            m_filePos = at;
        }
        if ((m_error = m_file.Write(data, size)))
            return false;
        m_filePos += size;
        return true;
    }

    trelFile& m_file;
    trelWinError m_error = kWinErrorSuccess;
    std::string m_pending;
    uint64_t m_pendingAt = 0;
    uint64_t m_filePos = 0;
    char m_header[512] = {};
};

// The sink as a libgsf output (a GObject class of our own): libgsf keeps the
// position and size, and calls Seek only to move (no file call is made until
// the next write).
struct SinkOutput {
    GsfOutput base;
    FileSink* sink;
};
struct SinkOutputClass {
    GsfOutputClass base;
};

gboolean SinkWrite(GsfOutput* output, size_t size, const guint8* data)
{
    FileSink* sink = reinterpret_cast<SinkOutput*>(output)->sink;
    if (sink->Write(static_cast<uint64_t>(output->cur_offset), reinterpret_cast<const char*>(data), size))
        return TRUE;
    return gsf_output_set_error(output, 0, "write failed");
}

gboolean SinkSeek(GsfOutput*, gsf_off_t, GSeekType)
{
    return TRUE; // the new position (never before the start) is libgsf's to keep
}

gboolean SinkClose(GsfOutput* output)
{
    return reinterpret_cast<SinkOutput*>(output)->sink->Flush();
}

void SinkClassInit(gpointer klass, gpointer)
{
    GsfOutputClass* output = static_cast<GsfOutputClass*>(klass);
    output->Write = SinkWrite;
    output->Seek = SinkSeek;
    output->Close = SinkClose;
}

GType SinkOutputType()
{
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(SinkOutputClass);
        info.class_init = SinkClassInit;
        info.instance_size = sizeof(SinkOutput);
        return g_type_register_static(GSF_OUTPUT_TYPE, "trelCompoundFileSink", &info, GTypeFlags(0));
    }();
    return type;
}

// Writes a file's new content to temp (created here) and moves it over path,
// keeping the old file's mode and created-time attribute; fill writes the
// content. On failure temp is removed and the old file stays as it was.
trelWinError ReplaceWith(trelStringView path, const std::function<trelWinError(trelFile&)>& fill)
{
    static std::atomic<unsigned> counter{0};
    trelString folder;
    size_t slash = path.rfind(u'\\');
    if (slash != trelStringView::npos)
        folder = trelString(path.substr(0, slash + 1));
    trelString temp = folder + u".trel~cf" + trel_Utf8ToUtf16(std::to_string(::getpid())) + u"_" +
                      trel_Utf8ToUtf16(std::to_string(counter++)) + u".tmp";

    // What the new file keeps of the old one.
    struct stat st {};
    bool haveMode = ::stat(trelFileSystem::ToNative(path).c_str(), &st) == 0;
    std::string created;
    bool haveCreated = trelFileSystem::GetAttribute(path, "user.trel.created", created) == kWinErrorSuccess;

    trelWinError e = kWinErrorSuccess;
    {
        trelFile file;
        e = file.Open(temp, trelFile::ModeWrite | trelFile::ModeCreate | trelFile::ModeExclusive);
        if (e)
            return e;
        e = fill(file);
        if (!e)
            e = file.Sync();
        file.Close();
    }
    if (!e && haveMode) {
        e = trel_FaultCheck(trelFsCall::Attribute, temp);
        if (!e && ::chmod(trelFileSystem::ToNative(temp).c_str(), st.st_mode & 07777) != 0)
            e = trel_WinErrorFromErrno(errno);
    }
    if (!e && haveCreated)
        e = trelFileSystem::SetAttribute(temp, "user.trel.created", created);
    if (!e)
        e = trelFileSystem::Move(temp, path, true);
    if (e)
        (void)trelFileSystem::DeleteFile(temp); // the old file stays as it was
    return e;
}

} // namespace

trelCompoundEntry* trelCompoundEntry::Find(trelStringView childName) const
{
    trelString key = trel_FoldCase(childName);
    for (const auto& child : children)
        if (trel_FoldCase(child->name) == key)
            return child.get();
    return nullptr;
}

trelCompoundEntry* trelCompoundEntry::FindStream(trelStringView childName) const
{
    trelCompoundEntry* e = Find(childName);
    return e && !e->isStorage ? e : nullptr;
}

trelCompoundEntry* trelCompoundEntry::FindStorage(trelStringView childName) const
{
    trelCompoundEntry* e = Find(childName);
    return e && e->isStorage ? e : nullptr;
}

trelCompoundEntry* trelCompoundEntry::MakeStream(trelStringView childName)
{
    if (trelCompoundEntry* e = Find(childName))
        return e->isStorage ? nullptr : e;
    auto node = std::make_unique<trelCompoundEntry>();
    node->name = trelString(childName);
    children.push_back(std::move(node));
    return children.back().get();
}

bool trelCompoundEntry::Remove(trelStringView childName)
{
    trelString key = trel_FoldCase(childName);
    for (auto it = children.begin(); it != children.end(); ++it)
        if (trel_FoldCase((*it)->name) == key) {
            children.erase(it);
            return true;
        }
    return false;
}

trelCompoundFile::trelCompoundFile()
{
    m_root.isStorage = true;
    m_root.name = u"Root Entry";
}

bool trelCompoundFile::HasSignature(std::string_view bytes)
{
    return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

bool trelCompoundFile::Parse(std::string_view bytes)
{
    return ParseFrom(bytes, nullptr);
}

bool trelCompoundFile::ParseKeeping(std::unique_ptr<char[]> bytes, size_t size)
{
    const std::string_view view(bytes.get(), bytes ? size : 0);
    return ParseFrom(view, std::shared_ptr<const char[]>(std::move(bytes)));
}

bool trelCompoundFile::ParseFrom(std::string_view bytes, const std::shared_ptr<const char[]>& owner)
{
    *this = trelCompoundFile();
    if (!HasSignature(bytes) || bytes.size() < 512)
        return false;
    InitGsf();
    GObj<GsfInput> input(gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()),
                                              static_cast<gsf_off_t>(bytes.size()), FALSE));
    if (!input.p)
        return false;
    GError* err = nullptr;
    GObj<GsfInfile> ole(gsf_infile_msole_new(input.p, &err));
    if (err)
        g_error_free(err);
    if (!ole.p)
        return false;
    trelCompoundEntry root;
    root.isStorage = true;
    root.name = m_root.name;
    if (!ReadTree(ole.p, root, bytes.data(), bytes.size(), owner, 0))
        return false;
    m_root = std::move(root);
    uint32_t shift = uint8_t(bytes[0x1E]) | uint32_t(uint8_t(bytes[0x1F])) << 8;
    m_sectorSize = shift == 12 ? 4096 : 512;
    size_t at = RootEntryOffset(bytes);
    if (at != std::string_view::npos) {
        m_rootCreated = Le64(bytes, at + 0x64);
        m_rootModified = Le64(bytes, at + 0x6C);
    }
    return true;
}

std::string trelCompoundFile::Serialize() const
{
    std::string bytes;
    Serialize([&](std::string_view made) { bytes.assign(made); });
    return bytes;
}

bool trelCompoundFile::Serialize(const std::function<void(std::string_view bytes)>& use) const
{
    InitGsf();
    GObj<GsfOutput> sink(gsf_output_memory_new());
    {
        GObj<GsfOutfile> ole(gsf_outfile_msole_new_full(sink.p, m_sectorSize, 64));
        if (!ole.p)
            return false;
        bool ok = WriteTree(ole.p, m_root);
        if (!gsf_output_close(GSF_OUTPUT(ole.p)) || !ok)
            return false;
    }
    // The memory sink's block is ours until the sink goes: the root entry's
    // times are put back in place there.
    char* data = reinterpret_cast<char*>(const_cast<guint8*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.p))));
    gsf_off_t size = gsf_output_size(sink.p);
    if (!data || size <= 0)
        return false;
    const std::string_view bytes(data, static_cast<size_t>(size));
    for (const TablePatch& patch : TableCountPatches(bytes, bytes.size()))
        Put32(data, static_cast<size_t>(patch.at), patch.value);
    size_t at = RootEntryOffset(bytes);
    if (at != std::string_view::npos) {
        Put64(data, at + 0x64, m_rootCreated);
        Put64(data, at + 0x6C, m_rootModified);
    }
    use(bytes);
    return true;
}

trelWinError trelCompoundFile::ReadWhole(trelStringView path, std::unique_ptr<char[]>& data, size_t& size)
{
    data.reset();
    size = 0;
    trelFile file;
    if (trelWinError e = file.Open(path, trelFile::ModeRead))
        return e;
    uint64_t length = 0;
    if (trelWinError e = file.GetSize(&length))
        return e;
    // The signature first: a file that does not start with it is no
    // compound file whatever follows, and only its first bytes are read.
    char head[sizeof kSignature];
    size_t headSize = 0;
    while (headSize < sizeof head) {
        size_t got = 0;
        if (trelWinError e = file.Read(head + headSize, sizeof head - headSize, &got))
            return e;
        if (got == 0)
            break;
        headSize += got;
    }
    if (!HasSignature(std::string_view(head, headSize))) {
        data = std::make_unique_for_overwrite<char[]>(headSize);
        std::memcpy(data.get(), head, headSize);
        size = headSize;
        return kWinErrorSuccess;
    }
    // One byte more than the file's size: a read that fills it tells that
    // the file grew, and the rest is read in steps.
    size_t capacity = std::max(static_cast<size_t>(length), headSize) + 1;
    std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(capacity);
    trel_AdviseHugePages(buffer.get(), capacity);
    std::memcpy(buffer.get(), head, headSize);
    size_t done = headSize;
    for (;;) {
        if (done == capacity) {
            const size_t grown = capacity + std::max<size_t>(4096, capacity / 2);
            std::unique_ptr<char[]> bigger = std::make_unique_for_overwrite<char[]>(grown);
            std::memcpy(bigger.get(), buffer.get(), done);
            buffer = std::move(bigger);
            capacity = grown;
        }
        size_t got = 0;
        if (trelWinError e = file.Read(buffer.get() + done, capacity - done, &got))
            return e;
        if (got == 0)
            break;
        done += got;
    }
    data = std::move(buffer);
    size = done;
    return kWinErrorSuccess;
}

trelWinError trelCompoundFile::ReplaceKeeping(trelStringView path, std::string_view bytes)
{
    return ReplaceWith(path, [&](trelFile& file) { return file.Write(bytes); });
}

trelWinError trelCompoundFile::WriteReplacing(trelStringView path, bool& made) const
{
    made = true;
    InitGsf();
    return ReplaceWith(path, [&](trelFile& file) -> trelWinError {
        FileSink sink(file); // outlives every libgsf object below
        bool ok = false;
        gsf_off_t size = 0;
        {
            GObj<GsfOutput> output(static_cast<GsfOutput*>(g_object_new(SinkOutputType(), nullptr)));
            reinterpret_cast<SinkOutput*>(output.p)->sink = &sink;
            {
                GObj<GsfOutfile> ole(gsf_outfile_msole_new_full(output.p, m_sectorSize, 64));
                if (ole.p) {
                    ok = WriteTree(ole.p, m_root);
                    ok = gsf_output_close(GSF_OUTPUT(ole.p)) && ok;
                }
            }
            size = gsf_output_size(output.p);
            if (!gsf_output_is_closed(output.p))
                ok = gsf_output_close(output.p) && ok;
        }
        if (sink.Error())
            return sink.Error();
        if (!ok || size <= 0) {
            made = false;
            return kWinErrorWriteFault;
        }
        std::string header(sink.Header());
        for (const TablePatch& patch : TableCountPatches(header, uint64_t(size))) {
            char value[4];
            Put32(value, 0, patch.value);
            if (!sink.Write(patch.at, value, sizeof(value)))
                return sink.Error();
        }
        // The root entry's times, which libgsf wrote as zero.
        const uint32_t shift = uint8_t(header[0x1E]) | uint32_t(uint8_t(header[0x1F])) << 8;
        const uint64_t firstDir = Le32(header, 0x30);
        if (shift >= 7 && shift <= 16 && firstDir < 0xFFFFFFFA && ((firstDir + 1) << shift) + 128 <= uint64_t(size)) {
            char times[16];
            Put64(times, 0, m_rootCreated);
            Put64(times, 8, m_rootModified);
            if (!sink.Write(((firstDir + 1) << shift) + 0x64, times, sizeof(times)))
                return sink.Error();
        }
        if (!sink.Flush())
            return sink.Error();
        return kWinErrorSuccess;
    });
}
