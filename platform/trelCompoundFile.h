#pragma once
// A compound file (structured storage) held whole in memory: a tree of
// storages and streams below a root storage, with each storage's class id,
// the sector size and the root entry's creation and modification times.
//
// The container format is read and written by libgsf, which opens no file:
// it reads bytes held in memory and writes to bytes in memory or to a file
// opened through the file-system module, so the fault hook reaches every
// step. Parse never allocates beyond what the bytes hold (a
// stream that claims more bytes than the file has makes the file
// unreadable). Serialize writes a new container with every storage and
// stream, the class ids and the sector size, and puts the root entry's two
// times back (libgsf writes zero there).
//
// Writing a changed file goes through ReplaceKeeping or WriteReplacing: a
// new file in the same folder, the old file's mode and created-time attribute copied to it,
// fsync, rename over the old one; never an in-place rewrite.
//
// Thread-safety: one thread at a time per object; Parse and Serialize are
// safe from any thread.
#include "platform/trelString.h"
#include "platform/trelWinError.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// A stream's bytes: held by the stream itself, or a view of the file's
// bytes it was parsed from, kept alive by a share of them (see ParseKeeping).
// Assigning new bytes always makes the stream hold its own.
class trelCompoundBytes {
public:
    trelCompoundBytes() = default;
    trelCompoundBytes(std::string bytes) : m_own(std::move(bytes)) {}
    trelCompoundBytes& operator=(std::string bytes)
    {
        m_own = std::move(bytes);
        m_owner.reset();
        m_view = {};
        return *this;
    }
    // A view of bytes that owner keeps alive.
    static trelCompoundBytes View(std::shared_ptr<const char[]> owner, std::string_view bytes)
    {
        trelCompoundBytes b;
        b.m_owner = std::move(owner);
        b.m_view = bytes;
        return b;
    }

    std::string_view View() const { return m_owner ? m_view : std::string_view(m_own); }
    operator std::string_view() const { return View(); }
    std::string str() const { return std::string(View()); }
    const char* data() const { return View().data(); }
    size_t size() const { return View().size(); }
    bool empty() const { return View().empty(); }
    const char* begin() const { return data(); }
    const char* end() const { return data() + size(); }
    char operator[](size_t at) const { return View()[at]; }
    bool IsView() const { return m_owner != nullptr; }

    friend bool operator==(const trelCompoundBytes& a, std::string_view b) { return a.View() == b; }
    friend bool operator==(const trelCompoundBytes& a, const std::string& b) { return a.View() == b; }
    friend bool operator==(const trelCompoundBytes& a, const char* b) { return a.View() == b; }
    friend std::ostream& operator<<(std::ostream& out, const trelCompoundBytes& b) { return out << b.View(); }

private:
    std::string m_own;
    std::shared_ptr<const char[]> m_owner;
    std::string_view m_view;
};

struct trelCompoundEntry {
    trelString name;
    bool isStorage = false;
    std::array<uint8_t, 16> classId{};                        // storages only; zero when none
    trelCompoundBytes data;                                   // streams only
    std::vector<std::unique_ptr<trelCompoundEntry>> children; // storages only

    // The child of that name (compared without regard to case, as the
    // container does), or null.
    trelCompoundEntry* Find(trelStringView childName) const;
    trelCompoundEntry* FindStream(trelStringView childName) const;
    trelCompoundEntry* FindStorage(trelStringView childName) const;
    // The stream of that name, made (empty) when missing; null when a
    // storage has that name.
    trelCompoundEntry* MakeStream(trelStringView childName);
    bool Remove(trelStringView childName);
};

class trelCompoundFile {
public:
    trelCompoundFile();

    // False when the bytes are no compound file (or one that libgsf cannot
    // read whole); the object is then empty. Every stream copies its bytes.
    bool Parse(std::string_view bytes);
    // The same over bytes the object takes: a stream stored in one run of
    // the file is a view of them (no copy), the others copy theirs. The
    // bytes live as long as the object or a stream refers to them.
    bool ParseKeeping(std::unique_ptr<char[]> bytes, size_t size);
    // The container's bytes.
    std::string Serialize() const;
    // The same without a copy of them: use is called once with the bytes
    // (valid during the call). False, and use not called, when they could
    // not be made.
    bool Serialize(const std::function<void(std::string_view bytes)>& use) const;
    // The whole file at path, for Parse: read through the file-system
    // module into memory that is not filled first. A file that does not
    // start with the compound file signature is read no further than the
    // signature's length: data then holds those first bytes only.
    [[nodiscard]] static trelWinError ReadWhole(trelStringView path, std::unique_ptr<char[]>& data, size_t& size);

    trelCompoundEntry& Root() { return m_root; }
    const trelCompoundEntry& Root() const { return m_root; }
    // Root entry times (Windows file times, 100 ns since 1601).
    uint64_t GetRootCreationTime() const { return m_rootCreated; }
    uint64_t GetRootModifiedTime() const { return m_rootModified; }
    void SetRootCreationTime(uint64_t time) { m_rootCreated = time; }
    uint32_t GetSectorSize() const { return m_sectorSize; }
    void SetSectorSize(uint32_t size) { m_sectorSize = size; }

    // True when the bytes start with the compound file signature.
    static bool HasSignature(std::string_view bytes);

    // Writes the bytes as the new content of the file at path, as said
    // above. On failure the old file is unchanged and no new file is left.
    [[nodiscard]] static trelWinError ReplaceKeeping(trelStringView path, std::string_view bytes);
    // The container (the bytes Serialize makes) as the new content of the
    // file at path, the same way, written straight into the new file in
    // large pieces through the file-system module. made is false when
    // libgsf could not make the container (no file-system call failed).
    [[nodiscard]] trelWinError WriteReplacing(trelStringView path, bool& made) const;

private:
    bool ParseFrom(std::string_view bytes, const std::shared_ptr<const char[]>& owner);

    trelCompoundEntry m_root;
    uint64_t m_rootCreated = 0;
    uint64_t m_rootModified = 0;
    uint32_t m_sectorSize = 512;
};
