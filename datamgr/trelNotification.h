#pragma once
// Delivery of one notification: the message goes to the message queue named
// by the server value "MSMQ Format Name" (label: the event name, body: the
// notification document's text) and, when the server value "Log
// Notifications" is not 0, the same text to "notify.log" in the vault root.
//
// A notification never fails the operation that sends it: Send answers 0
// and logs when the queue refuses. "notify.log" has one writer at a time:
// the senders of this process take turns, so only another process holding
// the file makes an entry go missing (with a line in the server log).
//
// Thread-safety: one object per send; any number of threads may send.
#include "foundation/trelError.h"
#include "foundation/trelLog.h"
#include "platform/trelString.h"

#include <cstdint>

// The queue's error number given by the administration's queue test.
inline constexpr int32_t TREL_ERR_MQ_TEST_FAILED = 750;

// The symbolic name of a message-queue error number; "UNKNOWN ERROR" for a
// number without one.
trelString trel_MQErrorName(uint32_t code);

class trelNotification {
public:
    // Reads the format name.
    trelNotification();
    virtual ~trelNotification();
    trelNotification(const trelNotification&) = delete;
    trelNotification& operator=(const trelNotification&) = delete;

    // 1 when the queue took the message, 0 when it refused it (logged).
    [[nodiscard]] int Send(trelStringView label, trelStringView body);
    // Sends "Test Message" / "This is a test message." (no "notify.log"
    // entry): 0, or 750 "MSMQ Error: <name> (0x<code>)".
    [[nodiscard]] trelError Test();

    // The clock of the "notify.log" time stamps (nullptr: the system clock).
    static void SetLogClockForTest(trelLogClock clock);

private:
    // The queue's answer: 0 or its error number.
    [[nodiscard]] uint32_t Deliver(trelStringView label, trelStringView body) const;
    void WriteNotifyLog(trelStringView label, trelStringView body) const;

    trelString m_strFormatName;
};
