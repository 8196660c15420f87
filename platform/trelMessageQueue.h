#pragma once
// The message queue that notifications go to: a durable local spool folder
// per queue, in the maildir manner.
//
// The queue root is a folder (the server value "Message Queue Folder",
// default /var/spool/trelwise). The format name
// "DIRECT=OS:<machine>\private$\<queue>" (machine ".", "localhost" or this
// computer, without regard to case) names the queue folder
// "<root>/private$/<queue>/", which is a queue when it exists. A send writes
// "tmp/<name>", fsyncs it and renames it into "new/"; names sort in send
// order. A consumer reads and removes the files of "new/".
//
// Message file: "TQM1", u32 label length, label, u32 body length, body
// (lengths in UTF-16 units, text UTF-16LE without byte-order mark, numbers
// little-endian).
//
// Errors are the queue's own numbers: empty or malformed format name or
// queue name 0xC00E001E; PUBLIC= and PRIVATE= names 0xC00E0020; another
// machine 0xC00E000D; no queue folder 0xC00E0003; label over 250 units
// 0xC00E005D; a failed write, fsync or rename 0xC00E002A (nothing reaches
// "new/", the temporary file is removed).
//
// Thread-safety: safe from any thread and any process.
#include "platform/trelString.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint32_t TREL_MQ_OK = 0;
inline constexpr uint32_t TREL_MQ_ERROR_QUEUE_NOT_FOUND = 0xC00E0003;
inline constexpr uint32_t TREL_MQ_ERROR_MACHINE_NOT_FOUND = 0xC00E000D;
inline constexpr uint32_t TREL_MQ_ERROR_ILLEGAL_FORMATNAME = 0xC00E001E;
inline constexpr uint32_t TREL_MQ_ERROR_UNSUPPORTED_FORMATNAME_OPERATION = 0xC00E0020;
inline constexpr uint32_t TREL_MQ_ERROR_MESSAGE_STORAGE_FAILED = 0xC00E002A;
inline constexpr uint32_t TREL_MQ_ERROR_LABEL_TOO_LONG = 0xC00E005D;

inline constexpr char TREL_MQ_DEFAULT_ROOT[] = "/var/spool/trelwise";
inline constexpr size_t TREL_MQ_MAX_LABEL = 250;

struct trelQueueMessage {
    trelString label;
    trelString body;
};

class trelMessageQueue {
public:
    // The queue folder (Windows form, ending in '\') that the format name
    // names below the root (a Linux or Windows-form path); TREL_MQ_OK or the
    // format name's error. Does not look at the disk.
    static uint32_t Resolve(trelStringView root, trelStringView formatName, trelString& queueFolder);
    // Sends one message; TREL_MQ_OK or the error.
    static uint32_t Send(trelStringView root, trelStringView formatName, trelStringView label, trelStringView body);

    // The bytes of a message file.
    static std::string Encode(trelStringView label, trelStringView body);
    // Reads a message file's bytes; false for anything that is not exactly
    // one message (lengths are checked against the bytes present before
    // anything is reserved).
    static bool Decode(std::string_view bytes, trelQueueMessage& message);
    // The messages waiting in "new/" of a queue folder, in send order;
    // false when the queue folder is missing, "new/" cannot be listed or a file cannot be read or
    // decoded. Removes nothing.
    static bool ReadWaiting(trelStringView queueFolder, std::vector<trelQueueMessage>& messages);
};
