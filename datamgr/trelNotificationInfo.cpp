/*
 * Keeps the notification settings: one on/off flag for each event in a fixed table, plus the queue
 * format name. The table's order sets the flag index, the record key used in the message form, and
 * the registry value name. Read and DescribeFields move the flags through the record machinery.
 * LoadFromRegistry and SaveToRegistry move them through the "Notifications" subkey under the
 * server key.
 */
#include "datamgr/trelNotificationInfo.h"

#include "foundation/trelRegistryAccess.h"

// Position in this table is the flag index used by GetFlag and SetFlag. For example, index 1 is
// "checkin".
const std::array<trelNotificationEvent, TREL_NOTIFICATION_EVENT_COUNT> TREL_NOTIFICATION_EVENTS = {{
    {u"changedocstatus", u"ChangeDocStatusNotify"},
    {u"checkin", u"CheckInNotify"},
    {u"createproject", u"CreateProjectNotify"},
    {u"deletedoc", u"DeleteDocNotify"},
    {u"deleteproject", u"DeleteProjectNotify"},
    {u"modifyproject", u"ModifyProjectNotify"},
    {u"movedoc", u"MoveDocNotify"},
    {u"releaseownership", u"ReleaseOwnershipNotify"},
    {u"takeownership", u"TakeOwnershipNotify"},
    {u"modifycustomproperty", u"ModifyCustomPropertyNotify"},
    {u"opendocument", u"OpenDocumentNotify"},
    {u"bumprevision", u"BumpRevisionNotify"},
    {u"renamedocument", u"RenameDocumentNotify"},
    {u"detailedmodifyproject", u"DetailedModifyProjectNotify"},
}};

trelString trel_GetNotificationsRegKey()
{
    return trel_GetServerRegKey() + u"\\Notifications";
}

// Reads the registry each time; it does not go through a trelNotificationInfo object.
bool trel_IsNotificationEventEnabled(trelStringView eventName)
{
    return trelNotificationInfo::ReadEventFlag(eventName);
}

trelNotificationInfo::trelNotificationInfo()
{
    // Every flag starts on, which matches a registry where nothing is stored.
    m_flags.fill(1);
}

void trelNotificationInfo::DescribeFields(trelFieldVisitor& v)
{
    // Fields are described in table order, then the format name. That order is the order of the
    // message form.
    for (size_t i = 0; i < m_flags.size(); ++i)
        v.Int(TREL_NOTIFICATION_EVENTS[i].recordKey, m_flags[i]);
    v.String(u"FormatName", m_strFormatName);
}

bool trelNotificationInfo::Read(XMLStore& store)
{
    const bool read = trelRecord::Read(store);
    for (int32_t& flag : m_flags)
        flag = (flag & 0xFF) != 0 ? 1 : 0;
    return read;
}

bool trelNotificationInfo::ReadEventFlag(trelStringView eventName)
{
    // A missing value reads as 1, so an event never configured counts as enabled.
    return trel_GetRegDWORD(HKEY_LOCAL_MACHINE, trel_GetNotificationsRegKey(), eventName, 1) != 0;
}

bool trelNotificationInfo::WriteEventFlag(trelStringView eventName, bool on)
{
    return trel_SetRegDWORD(trel_GetNotificationsRegKey(), eventName, on ? 1 : 0);
}

trelError trelNotificationInfo::LoadFromRegistry()
{
    // Always reports success, because each read falls back to a default instead of failing.
    for (size_t i = 0; i < m_flags.size(); ++i)
        m_flags[i] = ReadEventFlag(TREL_NOTIFICATION_EVENTS[i].element) ? 1 : 0;
    m_strFormatName = trel_GetServerRegString(TREL_REG_MSMQ_FORMAT_NAME);
    return trelError(TREL_ERR_SUCCESS);
}

trelError trelNotificationInfo::SaveToRegistry()
{
    bool written = true;
    // The call comes before "&& written", so a failed write does not short-circuit the writes
    // after it. Every flag is still attempted.
    for (size_t i = 0; i < m_flags.size(); ++i)
        written = WriteEventFlag(TREL_NOTIFICATION_EVENTS[i].element, m_flags[i] != 0) && written;
    // The format name is written even if some flag write failed, and a failure here also makes the
    // result an error.
    written = trel_SetServerRegString(TREL_REG_MSMQ_FORMAT_NAME, m_strFormatName) && written;
    // A registry that cannot be written is no success.
    return trelError(written ? TREL_ERR_SUCCESS : TREL_ERR_GENERAL);
}
