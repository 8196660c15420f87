#pragma once
// Property access to a compound file (structured storage): the custom
// properties of the user-defined property set (the second section of the
// "\005DocumentSummaryInformation" stream), its code page, the thumbnail and
// creation time of the summary-information set, and the streams of the
// sub-storage "Contents".
//
// Open takes the file exclusively (a write lock on it, trelShareLock): a
// second Open of the same file, in this process or another, fails until
// Close. The file is read whole into memory; changes are kept there and
// written at Close as a new file beside the old one (every storage and
// stream copied, the property streams replaced, mode, created-time
// attribute, class ids, sector size and root creation time kept), fsync,
// rename. Close reports a rewrite that failed (false; the old file intact).
// The destructor closes a file left open.
//
// Text values: a file's custom properties keep the text type the file
// already uses (8-bit in the set's code page, or UTF-16). A new set is
// 8-bit text in code page 1252. 8-bit values are written in the set's code
// page; a value that code page cannot hold is written as UTF-16, and a code
// page the converter does not know fails the write.
//
// No operation throws; GetLastResult gives the status of the last failing
// step (below zero).
//
// Thread-safety: one thread at a time; build it on the stack for one
// operation.
#include "platform/trelString.h"

#include <cstdint>
#include <memory>
#include <vector>

class trelCompoundFile;
class trelPropertySection;
class trelPropertySetStream;
class trelShareLock;

// Statuses of the storage calls.
inline constexpr int32_t TREL_STG_OK = 0;
inline constexpr int32_t TREL_STG_E_FILENOTFOUND = static_cast<int32_t>(0x80030002);
inline constexpr int32_t TREL_STG_E_PATHNOTFOUND = static_cast<int32_t>(0x80030003);
inline constexpr int32_t TREL_STG_E_ACCESSDENIED = static_cast<int32_t>(0x80030005);
inline constexpr int32_t TREL_STG_E_WRITEFAULT = static_cast<int32_t>(0x8003001D);
inline constexpr int32_t TREL_STG_E_READFAULT = static_cast<int32_t>(0x8003001E);
inline constexpr int32_t TREL_STG_E_SHAREVIOLATION = static_cast<int32_t>(0x80030020);
inline constexpr int32_t TREL_STG_E_NOTSTORAGE = static_cast<int32_t>(0x800300FB);
inline constexpr int32_t TREL_STG_E_INVALIDPARAMETER = static_cast<int32_t>(0x80030057);
inline constexpr int32_t TREL_STG_E_CODEPAGE = static_cast<int32_t>(0x80030070);

// Names of the property streams.
inline constexpr char16_t TREL_STREAM_SUMMARY[] = u"\x0005SummaryInformation";
inline constexpr char16_t TREL_STREAM_DOC_SUMMARY[] = u"\x0005DocumentSummaryInformation";

class trelStorageFile {
public:
    trelStorageFile();
    virtual ~trelStorageFile();
    trelStorageFile(const trelStorageFile&) = delete;
    trelStorageFile& operator=(const trelStorageFile&) = delete;

    // True when the file is open (exclusively, read-write). The two property
    // sets are optional.
    [[nodiscard]] bool Open(trelStringView path);
    // Opens the file shared and read-only, for reading: other readers may
    // hold it at the same time, and Close never writes it (a change made
    // meanwhile is dropped).
    [[nodiscard]] bool OpenForReading(trelStringView path);
    // Writes the changes (when there are any) and releases the file. False
    // when the rewrite failed: the old file is unchanged.
    [[nodiscard]] bool Close();

    // True and the value as text; false and empty when there is no such
    // property (or no user-defined set).
    bool GetCustomProperty(trelStringView name, trelString& value);
    // True and the type when the property exists with a non-empty value.
    bool GetCustomPropertyType(trelStringView name, int32_t& type);
    [[nodiscard]] bool SetCustomProperty(trelStringView name, trelStringView value);
    [[nodiscard]] bool DeleteCustomProperty(trelStringView name);
    // The names of every named property of the user-defined set, in its
    // order; returns the count.
    int GetCustomPropertyNames(trelStringArray& names);
    // 0 without a user-defined set; 65001 when the code page cannot be read.
    int32_t GetCodePage();
    // The metafile picture of the summary thumbnail; 0 (buffer empty) when
    // there is none.
    int32_t GetThumbnail(std::vector<uint8_t>& buffer);
    // Opens the file shared and read-only, reads the summary set's creation
    // time (seconds since 1970), else the root entry's; closes it.
    [[nodiscard]] bool GetCreationTime(trelStringView path, int64_t& time);
    // A stream of the sub-storage "Contents"; 0 when missing.
    int32_t ReadContentsStream(trelStringView name, std::vector<uint8_t>& buffer);
    int32_t ReadModelStream(std::vector<uint8_t>& buffer) { return ReadContentsStream(u"eModel", buffer); }

    int32_t GetLastResult() const { return m_nLastResult; }

private:
    // Opens (exclusive or shared read-only) and reads the file and its two
    // property sets.
    [[nodiscard]] bool OpenFile(trelStringView path, bool exclusive);
    [[nodiscard]] bool CreateUserDefinedSet();
    void Release();

    int32_t m_nLastResult = 0;
    std::unique_ptr<trelCompoundFile> m_pRoot;
    std::unique_ptr<trelPropertySetStream> m_pDocSummary; // holds the user-defined set
    trelPropertySection* m_pUserDefined = nullptr;
    std::unique_ptr<trelPropertySetStream> m_pSummaryStream;
    trelPropertySection* m_pSummary = nullptr;
    int32_t m_nStringType = 0;
    std::unique_ptr<trelShareLock> m_pLock;
    trelString m_strPath;
    bool m_bChanged = false;
    bool m_bReadOnly = false;
};

// The file's last-write time in seconds since 1970; -1 when its attributes
// cannot be read.
int64_t trel_GetFileModifiedTime(trelStringView path);
[[nodiscard]] bool trel_TryGetFileModifiedTime(trelStringView path, int64_t& time);
