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

bool ReadTree(GsfInfile* dir, trelCompoundEntry& entry, uint64_t fileSize, int depth)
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
        GError* err = nullptr;
        GObj<GsfInput> child(gsf_infile_child_by_index(dir, i));
        const char* name = gsf_infile_name_by_index(dir, i);
        if (!child.p || !name)
            return false;
        auto node = std::make_unique<trelCompoundEntry>();
        node->name = trel_Utf8ToUtf16(name);
        if (GSF_IS_INFILE(child.p) && gsf_infile_num_children(GSF_INFILE(child.p)) >= 0) {
            node->isStorage = true;
            if (!ReadTree(GSF_INFILE(child.p), *node, fileSize, depth + 1))
                return false;
        } else {
            gsf_off_t size = gsf_input_size(child.p);
            if (size < 0 || uint64_t(size) > fileSize)
                return false;
            // A large stream's memory asks for huge pages before it is touched.
            node->data.reserve(static_cast<size_t>(size));
            trel_AdviseHugePages(node->data.data(), node->data.capacity());
            node->data.resize(static_cast<size_t>(size));
            if (size > 0 &&
                !gsf_input_read(child.p, size, reinterpret_cast<guint8*>(node->data.data())))
                return false;
        }
        if (err)
            g_error_free(err);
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
                      : (child->data.empty() ||
                         gsf_output_write(out.p, child->data.size(),
                                          reinterpret_cast<const guint8*>(child->data.data())));
        if (!gsf_output_close(out.p) || !ok)
            return false;
    }
    return true;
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
    if (!ReadTree(ole.p, root, bytes.size(), 0))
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
    // One byte more than the file's size: a read that fills it tells that
    // the file grew, and the rest is read in steps.
    size_t capacity = static_cast<size_t>(length) + 1;
    std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(capacity);
    trel_AdviseHugePages(buffer.get(), capacity);
    size_t done = 0;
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
        e = file.Write(bytes);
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
