#pragma once
// The notification settings that the administration client reads (1048) and
// stores (1049): one on/off flag per event and the queue's format name.
//
// Message form: the 14 flags in the order of TREL_NOTIFICATION_EVENTS, each
// an int 0 or 1 (reading keeps the low byte: 0x100 reads as off), then
// "FormatName" string.
//
// Registry: each flag is a DWORD named after its event under the server
// key's "Notifications" subkey (absent = on); the format name is the server
// value "MSMQ Format Name".
#include "foundation/trelError.h"
#include "records/trelRecord.h"

#include <array>
#include <cstdint>

// One event: its element and registry value name, and its record key.
struct trelNotificationEvent {
    const char16_t* element;
    const char16_t* recordKey;
};
inline constexpr size_t TREL_NOTIFICATION_EVENT_COUNT = 14;
extern const std::array<trelNotificationEvent, TREL_NOTIFICATION_EVENT_COUNT> TREL_NOTIFICATION_EVENTS;

inline constexpr char16_t TREL_REG_MSMQ_FORMAT_NAME[] = u"MSMQ Format Name";
inline constexpr char16_t TREL_REG_LOG_NOTIFICATIONS[] = u"Log Notifications";
inline constexpr char16_t TREL_REG_MESSAGE_QUEUE_FOLDER[] = u"Message Queue Folder";

// "<server key>\Notifications".
trelString trel_GetNotificationsRegKey();
// Whether the event's flag is on (not 0, or absent).
bool trel_IsNotificationEventEnabled(trelStringView eventName);

class trelNotificationInfo : public trelRecord {
public:
    trelNotificationInfo();

    void DescribeFields(trelFieldVisitor& v) override;
    [[nodiscard]] bool Read(XMLStore& store) override;

    bool GetFlag(size_t event) const { return event < m_flags.size() && m_flags[event] != 0; }
    void SetFlag(size_t event, bool on)
    {
        if (event < m_flags.size())
            m_flags[event] = on ? 1 : 0;
    }
    const trelString& GetFormatName() const { return m_strFormatName; }
    void SetFormatName(trelStringView name) { m_strFormatName.assign(name); }

    // Every flag and the format name from the registry; 0.
    [[nodiscard]] trelError LoadFromRegistry();
    // Writes every flag (0 or 1, creating the key) and the format name; 0,
    // or 1 when the registry could not be written.
    [[nodiscard]] trelError SaveToRegistry();
    static bool ReadEventFlag(trelStringView eventName);
    [[nodiscard]] static bool WriteEventFlag(trelStringView eventName, bool on);

private:
    std::array<int32_t, TREL_NOTIFICATION_EVENT_COUNT> m_flags{};
    trelString m_strFormatName;
};
