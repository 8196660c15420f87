/*
 * Implements the spool-folder queue. Resolve turns a DIRECT=OS format name into a queue folder
 * below the root. Send writes an encoded message into "tmp" under a fresh name and then moves it
 * into "new"; ReadWaiting decodes every file in "new". Encode and Decode define the file bytes,
 * and GetText checks each length against the bytes still present. Message names join a microsecond
 * time, a per-process counter and the process id.
 */
#include "platform/trelMessageQueue.h"

#include "platform/trelCaseFold.h"
#include "platform/trelComputerName.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "platform/trelTextConvert.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <unistd.h>

namespace {

// Both sides are case-folded before comparing, so "direct=os:" matches "DIRECT=OS:".
bool StartsWithNoCase(trelStringView text, trelStringView prefix)
{
    return text.size() >= prefix.size() && trel_FoldCase(text.substr(0, prefix.size())) == trel_FoldCase(prefix);
}

// A queue name that can stand as one folder name below the root.
bool IsQueueName(trelStringView name)
{
    // "." and ".." would name the private$ folder or its parent instead of a queue. Control
    // characters, DEL, both slashes and ':' are refused so that the name stays one folder level
    // deep.
    if (name.empty() || name == u"." || name == u"..")
        return false;
    for (char16_t c : name)
        if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == u':')
            return false;
    return true;
}

bool IsThisMachine(trelStringView machine)
{
    const trelString folded = trel_FoldCase(machine);
    return folded == u"." || folded == u"localhost" || folded == trel_FoldCase(trel_GetComputerName());
}

// A file name that sorts in send order within this process and does not
// meet another process's.
trelString NextMessageName()
{
    // The static lock, time and counter are shared by all sends in the process. last never goes
    // backwards, so a clock that steps back still gives a non-decreasing first field, and the
    // counter separates sends within one microsecond. Both numbers are fixed-width zero-padded
    // hex, so text order matches numeric order.
    static std::mutex lock;
    static int64_t last = 0;
    static uint64_t counter = 0;
    std::lock_guard<std::mutex> guard(lock);
    const int64_t now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    last = std::max(now, last);
    ++counter;
    return trel_Format(u"%016llx.%08llx.%d.msg", static_cast<unsigned long long>(last),
                       static_cast<unsigned long long>(counter), static_cast<int>(::getpid()));
}

// Little-endian byte order: 0x00000102 becomes the bytes 02 01 00 00.
void PutU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The length counts UTF-16 units, not bytes, and each unit is written low byte first. For example,
// "ab" becomes 02 00 00 00 61 00 62 00.
void PutText(std::string& out, trelStringView text)
{
    PutU32(out, static_cast<uint32_t>(text.size()));
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
}

bool GetText(std::string_view& in, trelString& text)
{
    if (in.size() < 4)
        return false;
    uint32_t units = 0;
    for (int i = 0; i < 4; ++i)
        units |= static_cast<uint32_t>(static_cast<uint8_t>(in[static_cast<size_t>(i)])) << (8 * i);
    in.remove_prefix(4);
    // The length is checked against the remaining bytes before resize, so a length like 0xFFFFFFFF
    // in a short file is refused without allocating. Dividing by 2 rounds down, so an odd trailing
    // byte cannot count as a unit.
    if (units > in.size() / 2)
        return false;
    text.resize(units);
    for (uint32_t i = 0; i < units; ++i)
        text[i] = static_cast<char16_t>(static_cast<uint8_t>(in[2 * i]) | (static_cast<uint8_t>(in[2 * i + 1]) << 8));
    in.remove_prefix(static_cast<size_t>(units) * 2);
    return true;
}

} // namespace

uint32_t trelMessageQueue::Resolve(trelStringView root, trelStringView formatName, trelString& queueFolder)
{
    queueFolder.clear();
    if (formatName.empty())
        return TREL_MQ_ERROR_ILLEGAL_FORMATNAME;
    if (StartsWithNoCase(formatName, u"PUBLIC=") || StartsWithNoCase(formatName, u"PRIVATE="))
        return TREL_MQ_ERROR_UNSUPPORTED_FORMATNAME_OPERATION;
    if (!StartsWithNoCase(formatName, u"DIRECT=OS:"))
        return TREL_MQ_ERROR_ILLEGAL_FORMATNAME;
    // 10 is the length of "DIRECT=OS:". For example, "DIRECT=OS:.\private$\q" leaves
    // ".\private$\q", which splits into machine ".", kind "private$" and queue "q".
    const trelStringView path = formatName.substr(10);
    const size_t first = path.find(u'\\');
    if (first == trelStringView::npos)
        return TREL_MQ_ERROR_ILLEGAL_FORMATNAME;
    const size_t second = path.find(u'\\', first + 1);
    if (second == trelStringView::npos)
        return TREL_MQ_ERROR_ILLEGAL_FORMATNAME;
    const trelStringView machine = path.substr(0, first);
    const trelStringView kind = path.substr(first + 1, second - first - 1);
    // The queue is everything after the second backslash, so "a\b" keeps its backslash and
    // IsQueueName refuses it.
    const trelStringView queue = path.substr(second + 1);
    if (machine.empty() || trel_FoldCase(kind) != u"private$" || !IsQueueName(queue))
        return TREL_MQ_ERROR_ILLEGAL_FORMATNAME;
    if (!IsThisMachine(machine))
        return TREL_MQ_ERROR_MACHINE_NOT_FOUND;
    // A root that starts with '/' is converted from the Linux form; any other root is used as it
    // stands. For example, root "/var/spool/trelwise" and queue "q" give
    // "\var\spool\trelwise\private$\q\".
    trelString base =
        !root.empty() && root.front() == u'/' ? trelFileSystem::FromNative(trel_Utf16ToUtf8(root)) : trelString(root);
    if (base.empty())
        return TREL_MQ_ERROR_QUEUE_NOT_FOUND;
    if (base.back() != u'\\')
        base += u'\\';
    queueFolder = base + u"private$\\" + trelString(queue) + u"\\";
    return TREL_MQ_OK;
}

std::string trelMessageQueue::Encode(trelStringView label, trelStringView body)
{
    std::string out("TQM1");
    // "TQM1" plus two 4-byte lengths make the 12 fixed bytes; each UTF-16 unit adds two more.
    out.reserve(12 + 2 * (label.size() + body.size()));
    PutText(out, label);
    PutText(out, body);
    return out;
}

bool trelMessageQueue::Decode(std::string_view bytes, trelQueueMessage& message)
{
    // substr clamps its range, so input shorter than four bytes fails this comparison instead of
    // throwing.
    if (bytes.substr(0, 4) != "TQM1")
        return false;
    bytes.remove_prefix(4);
    // Fields are read into a local and moved out only on success, so message is left untouched on
    // any failure. Leftover bytes after the body also fail, so only exactly one message is
    // accepted.
    trelQueueMessage read;
    if (!GetText(bytes, read.label) || !GetText(bytes, read.body) || !bytes.empty())
        return false;
    message = std::move(read);
    return true;
}

uint32_t trelMessageQueue::Send(trelStringView root, trelStringView formatName, trelStringView label,
                                trelStringView body)
{
    trelString folder;
    if (const uint32_t e = Resolve(root, formatName, folder); e != TREL_MQ_OK)
        return e;
    // The label limit is checked before anything touches the disk.
    if (label.size() > TREL_MQ_MAX_LABEL)
        return TREL_MQ_ERROR_LABEL_TOO_LONG;
    if (!trelFileSystem::IsDirectory(folder))
        return TREL_MQ_ERROR_QUEUE_NOT_FOUND;
    const trelString tmpFolder = folder + u"tmp";
    const trelString newFolder = folder + u"new";
    // "tmp" and "new" are created on demand, so an existing queue folder that was never sent to
    // still works.
    if (trelFileSystem::CreateDirectories(tmpFolder) != kWinErrorSuccess ||
        trelFileSystem::CreateDirectories(newFolder) != kWinErrorSuccess)
        return TREL_MQ_ERROR_MESSAGE_STORAGE_FAILED;
    const trelString name = NextMessageName();
    const trelString tmpPath = tmpFolder + u"\\" + name;
    const std::string bytes = Encode(label, body);
    bool written = false;
    {
        trelFile file;
        // ModeExclusive makes the open fail rather than overwrite a file of the same name. Sync
        // runs before the move, so the bytes are on disk before the file can appear in "new". The
        // inner scope closes the file before it is moved.
        written = file.Open(tmpPath, trelFile::ModeWrite | trelFile::ModeCreate | trelFile::ModeExclusive) ==
                      kWinErrorSuccess &&
                  file.Write(bytes) == kWinErrorSuccess && file.Sync() == kWinErrorSuccess;
    }
    // The move into "new" happens only after a complete write, so a reader never sees a partial
    // file. Any failure removes the temporary file, so "tmp" is left empty.
    if (!written || trelFileSystem::Move(tmpPath, newFolder + u"\\" + name) != kWinErrorSuccess) {
        (void)trelFileSystem::DeleteFile(tmpPath); // may not exist; nothing else to undo
        return TREL_MQ_ERROR_MESSAGE_STORAGE_FAILED;
    }
    return TREL_MQ_OK;
}

bool trelMessageQueue::ReadWaiting(trelStringView queueFolder, std::vector<trelQueueMessage>& messages)
{
    messages.clear();
    trelString folder(queueFolder);
    if (!folder.empty() && folder.back() != u'\\')
        folder += u'\\';
    if (!trelFileSystem::IsDirectory(folder))
        return false;
    folder += u"new";
    // A missing queue folder is an error, but a queue folder without "new" just has no messages.
    if (!trelFileSystem::IsDirectory(folder))
        return true; // nothing was ever sent
    std::vector<trelFileInfo> entries;
    if (trelFileSystem::ListDirectory(folder, entries) != kWinErrorSuccess)
        return false;
    // Subfolders are skipped. One unreadable or undecodable file fails the whole call, and the
    // messages gathered before it stay in the vector.
    for (const trelFileInfo& entry : entries) {
        if (entry.isDirectory)
            continue;
        std::string bytes;
        trelQueueMessage message;
        if (trelFileSystem::ReadFile(folder + u"\\" + entry.name, bytes) != kWinErrorSuccess || !Decode(bytes, message))
            return false;
        messages.push_back(std::move(message));
    }
    return true;
}
