/*
 * Sends one notification to a message queue and, when the server value for logging notifications
 * is not 0, first writes the same label and body to "notify.log" in the vault root. The queue root
 * and format name come from server values: the root is read at every delivery, and the format name
 * once, when the object is built. Deliver resolves the queue folder, checks its last name
 * component, then sends. Send and Test share Deliver and differ only in logging and in how they
 * report a refusal. Writers of "notify.log" in this process take turns through one static mutex.
 */
#include "datamgr/trelNotification.h"

#include "datamgr/trelNotificationInfo.h"
#include "foundation/trelRegistryAccess.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelVaultRoot.h"
#include "platform/trelMessageQueue.h"
#include "platform/trelTextConvert.h"

#include <atomic>
#include <mutex>

namespace {

// Atomic because the test setter and any number of sending threads read and write it without
// another lock.
std::atomic<trelLogClock> g_logClock{nullptr};

// The senders of this process take turns at "notify.log", so that none of
// them finds it held by another.
std::mutex& NotifyLogTurn()
{
    // A function-local static is built once, even when the first callers come from several threads
    // at the same time.
    static std::mutex turn;
    return turn;
}

trelString QueueRoot()
{
    const trelString configured = trel_GetServerRegString(TREL_REG_MESSAGE_QUEUE_FOLDER);
    // An empty or absent registry value falls back to the built-in default root.
    return configured.empty() ? trel_Utf8ToUtf16(TREL_MQ_DEFAULT_ROOT) : configured;
}

} // namespace

void trelNotification::SetLogClockForTest(trelLogClock clock)
{
    g_logClock.store(clock);
}

// The format name is read once, here, so a registry change after construction is not seen by this
// object.
trelNotification::trelNotification() : m_strFormatName(trel_GetServerRegString(TREL_REG_MSMQ_FORMAT_NAME)) {}

trelNotification::~trelNotification() = default;

uint32_t trelNotification::Deliver(trelStringView label, trelStringView body) const
{
    const trelString root = QueueRoot();
    trelString folder;
    // The folder is resolved from the same root and format name that Send uses next, so the name
    // check applies to the folder that is written.
    if (const uint32_t e = trelMessageQueue::Resolve(root, m_strFormatName, folder); e != TREL_MQ_OK)
        return e;
    // The queue name becomes a folder name: it passes the check of every
    // name from outside.
    const trelStringView withoutEnd = trelStringView(folder).substr(0, folder.size() - 1);
    // The last character is dropped, then the text after the last backslash is checked. For
    // example, "root\private$\trel\" leaves "trel". If there is no backslash, rfind gives npos,
    // and npos + 1 wraps to 0, so the whole string is checked.
    if (!trel_IsSafeName(withoutEnd.substr(withoutEnd.rfind(u'\\') + 1)))
        return TREL_MQ_ERROR_ILLEGAL_FORMATNAME;
    return trelMessageQueue::Send(root, m_strFormatName, label, body);
}

void trelNotification::WriteNotifyLog(trelStringView label, trelStringView body) const
{
    // The lock is held across open, write and close, so two senders in this process never both try
    // to open the file.
    std::lock_guard<std::mutex> turn(NotifyLogTurn());
    trelLog log;
    log.SetClock(g_logClock.load());
    // Open fails when the file is held, for example by another process. The entry is then lost, a
    // line goes to the server log, and the caller still delivers.
    if (!log.Open(trel_GetVaultRoot() + u"notify.log", trelLog::kMaskNotSet)) {
        trel_LogMessage(TREL_LOG_ERRORX, u"notify.log could not be used. May be open.");
        return;
    }
    log.LogMessage(TREL_LOG_NOTIFY,
                   u"----------------------------------\r\n\r\nMSMQ Header: %s\r\n\r\nMSMQ Body:\r\n\r\n%s\r\n", label,
                   body);
    log.Close();
}

int trelNotification::Send(trelStringView label, trelStringView body)
{
    // The log entry is written before delivery, so it exists even when the queue refuses the
    // message.
    if (trel_GetServerRegDWORD(TREL_REG_LOG_NOTIFICATIONS, 0) != 0)
        WriteNotifyLog(label, body);
    const uint32_t e = Deliver(label, body);
    if (e != TREL_MQ_OK) {
        trel_LogMessage(TREL_LOG_ERRORX,
                        u"trelNotification::Send() -- Unable to send notification to: [%s]. MSMQ may not be installed "
                        u"or configured incorrectly. HRESULT Error: %d",
                        m_strFormatName, static_cast<int32_t>(e));
        return 0;
    }
    return 1;
}

trelError trelNotification::Test()
{
    // Test skips the "notify.log" step and goes straight to Deliver.
    const uint32_t e = Deliver(u"Test Message", u"This is a test message.");
    if (e == TREL_MQ_OK)
        return trelError(TREL_ERR_SUCCESS);
    const trelString name = trel_MQErrorName(e);
    trel_LogMessage(TREL_LOG_ERRORX,
                    u"trelNotification::Send() -- Unable to send notification to: [%s]. MSMQ may not be installed or "
                    u"configured incorrectly. HRESULT Error: %s (%d)",
                    m_strFormatName, name, static_cast<int32_t>(e));
    // The returned message shows the symbolic name and the code in hex, while the log line shows
    // it in decimal.
    return trelError(TREL_ERR_MQ_TEST_FAILED, trel_Format(u"MSMQ Error: %s (0x%X)", name, e));
}
