/*
 * Builds one XML notification document for a vault event and hands its text to the delivery. The
 * constructor reads the global allow setting and creates the document. Each public notify method
 * maps its optional texts to named attributes and calls Notify. Notify checks the allow flag and
 * the required texts, then calls BuildDocument, which adds the root, the header (through
 * BuildHeader) and the event element once per object. Notify then sets the attributes in list
 * order and calls Send, which serialises through GetText. Refusals during building are raised as
 * two local exception types that Notify catches, so every outcome is a bool.
 */
#include "datamgr/trelXMLNotification.h"

#include "datamgr/trelNotification.h"
#include "datamgr/trelNotificationInfo.h"
#include "foundation/trelLog.h"
#include "platform/trelDateTimeText.h"
#include "server/trelObjectManager.h"

#include <atomic>
#include <chrono>

namespace {

// Shared by every object in the process. It is atomic so that SetClockForTest on one thread and
// Now on another do not race. Null selects the system clock.
std::atomic<trelXMLNotification::Clock> g_clock{nullptr};

// Raised when notifications are off for the event; the notify method
// catches it and answers false.
struct SkipSignal {
    int code = 55555;
};

// Raised when the document refuses an element or attribute.
struct BuildFailure {};

// Seconds since the epoch from the injected clock, otherwise from system_clock. duration_cast
// truncates, so 1.9 s of elapsed time counts as 1.
int64_t Now()
{
    if (const trelXMLNotification::Clock clock = g_clock.load())
        return clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Maps a missing text to an empty view, so a missing optional attribute is still written, with an
// empty value, rather than left out.
trelStringView Text(trelOptText text)
{
    return text ? *text : trelStringView();
}

} // namespace

void trelXMLNotification::SetClockForTest(Clock clock)
{
    g_clock.store(clock);
}

// Without an object manager, m_bAllowed stays false and no document is created, so every notify
// method answers false.
trelXMLNotification::trelXMLNotification()
{
    trelObjectManager* om = trel_GetObjectManager();
    if (!om)
        return;
    trelGlobalSettings settings;
    om->GetGlobalSettings(settings);
    // Any non-zero setting allows notifications.
    m_bAllowed = settings.AllowNotifications != 0;
    m_pDocument = trelXmlDocument::Create();
    // The error is logged only when notifications would otherwise be allowed, so a vault that has
    // them off logs nothing. Clearing the flag keeps BuildDocument from ever reaching a null
    // document.
    if (!m_pDocument && m_bAllowed) {
        trel_LogMessage(TREL_LOG_ERRORX, u"Notification failed because MSXML.dll not found. Please ensure that you "
                                         u"have installed the latest Microsoft XML Parser.");
        m_bAllowed = false;
    }
}

trelXMLNotification::~trelXMLNotification() = default;

// Expects m_pRoot to be set already; BuildDocument sets it before calling. A refused element or
// any refused attribute throws BuildFailure.
trelXmlDocument::Element* trelXMLNotification::BuildHeader(trelStringView eventName)
{
    trelXmlDocument::Element* header = m_pDocument->AppendElement(m_pRoot, u"header");
    trelObjectManager* om = trel_GetObjectManager();
    // Either the object manager or the name may be absent; the server attribute is then written
    // empty.
    const std::shared_ptr<const trelString> computer = om ? om->GetServerComputerName() : nullptr;
    if (!header || !m_pDocument->SetAttribute(header, u"type", eventName) ||
        !m_pDocument->SetAttribute(header, u"timestamp", trel_FormatLocalDateTime(Now())) ||
        !m_pDocument->SetAttribute(header, u"server", computer ? trelStringView(*computer) : trelStringView()))
        throw BuildFailure();
    return header;
}

// The skip check comes before the built check, so an event that is off throws even on a repeat
// call. m_bBuilt is set before anything is appended, so a build that fails partway still makes
// later calls on this object return null.
trelXmlDocument::Element* trelXMLNotification::BuildDocument(trelStringView eventName)
{
    if (!m_bAllowed || !trel_IsNotificationEventEnabled(eventName))
        throw SkipSignal();
    if (m_bBuilt)
        return nullptr;
    m_bBuilt = true;
    m_pRoot = m_pDocument->AppendElement(nullptr, u"trelwise_notification");
    if (!m_pRoot)
        throw BuildFailure();
    BuildHeader(eventName);
    // Stored only after the header succeeded; Send uses it as the delivery label.
    m_strLabel.assign(eventName);
    trelXmlDocument::Element* body = m_pDocument->AppendElement(m_pRoot, u"body");
    // The event element is named after the event itself. A name the document refuses as an element
    // ends in BuildFailure.
    trelXmlDocument::Element* event = body ? m_pDocument->AppendElement(body, eventName) : nullptr;
    if (!event)
        throw BuildFailure();
    return event;
}

trelString trelXMLNotification::GetText() const
{
    // Empty when there is no document or nothing has been built yet.
    return m_pDocument && m_bBuilt ? m_pDocument->ToText() : trelString();
}

// A fresh delivery object is made on each call. Its int answer is passed back unchanged.
int trelXMLNotification::Send()
{
    trelNotification notification;
    return notification.Send(m_strLabel, GetText());
}

// A missing required text returns false before any document exists, so m_bBuilt stays false on
// that path. Example: NotifyMoveDoc with a missing destination answers false and sends nothing.
bool trelXMLNotification::Notify(trelStringView eventName, std::initializer_list<trelOptText> required,
                                 std::initializer_list<Attribute> attributes)
{
    if (!m_bAllowed)
        return false;
    for (const trelOptText& text : required)
        if (!text)
            return false;
    try {
        trelXmlDocument::Element* event = BuildDocument(eventName);
        if (!event)
            return false;
        // A refused attribute answers false after the document is built. Nothing is sent, and a
        // later notify method on this object also answers false.
        for (const Attribute& attribute : attributes)
            if (!m_pDocument->SetAttribute(event, attribute.name, attribute.value))
                return false;
        // The event is built and handed on; a delivery the queue refuses is
        // logged there.
        (void)Send();
        return true;
    } catch (const SkipSignal&) {
        return false;
    } catch (const BuildFailure&) {
        return false;
    }
}

bool trelXMLNotification::NotifyCheckIn(trelOptText document, trelOptText revision, trelOptText project,
                                        trelOptText user, trelOptText status, bool isNew)
{
    // Nothing is required here, so every missing text becomes an empty attribute. isNew is written
    // as "1" or "0".
    return Notify(u"checkin", {},
                  {{u"document", Text(document)},
                   {u"revision", Text(revision)},
                   {u"project", Text(project)},
                   {u"user", Text(user)},
                   {u"status", Text(status)},
                   {u"is_new", isNew ? u"1" : u"0"}});
}

// Requires document, source and destination. A missing user is written empty.
bool trelXMLNotification::NotifyMoveDoc(trelOptText document, trelOptText user, trelOptText source,
                                        trelOptText destination)
{
    return Notify(u"movedoc", {document, source, destination},
                  {{u"document", Text(document)},
                   {u"source", Text(source)},
                   {u"destination", Text(destination)},
                   {u"user", Text(user)}});
}

bool trelXMLNotification::NotifyDeleteDoc(trelOptText document, trelOptText project, trelOptText user)
{
    // Only the document is required.
    return Notify(u"deletedoc", {document},
                  {{u"document", Text(document)}, {u"project", Text(project)}, {u"user", Text(user)}});
}

bool trelXMLNotification::NotifyReleaseOwnership(trelOptText document, trelOptText project, trelOptText previousOwner,
                                                 trelOptText user)
{
    // Only the user is required; document, project and previous owner may be missing.
    return Notify(u"releaseownership", {user},
                  {{u"document", Text(document)},
                   {u"project", Text(project)},
                   {u"previous_owner", Text(previousOwner)},
                   {u"user", Text(user)}});
}

bool trelXMLNotification::NotifyTakeOwnership(trelOptText document, trelOptText project, trelOptText previousOwner,
                                              trelOptText newOwner, trelOptText user)
{
    // Requires document, project and new owner. Previous owner and user may be missing.
    return Notify(u"takeownership", {document, project, newOwner},
                  {{u"document", Text(document)},
                   {u"project", Text(project)},
                   {u"previous_owner", Text(previousOwner)},
                   {u"new_owner", Text(newOwner)},
                   {u"user", Text(user)}});
}

// The three project events require only the project name.
bool trelXMLNotification::NotifyCreateProject(trelOptText project, trelOptText user)
{
    return Notify(u"createproject", {project}, {{u"project", Text(project)}, {u"user", Text(user)}});
}

bool trelXMLNotification::NotifyDeleteProject(trelOptText project, trelOptText user)
{
    return Notify(u"deleteproject", {project}, {{u"project", Text(project)}, {u"user", Text(user)}});
}

bool trelXMLNotification::NotifyModifyProject(trelOptText project, trelOptText user)
{
    return Notify(u"modifyproject", {project}, {{u"project", Text(project)}, {u"user", Text(user)}});
}

bool trelXMLNotification::NotifyChangeDocStatus(trelOptText document, trelOptText previousProject,
                                                trelOptText newProject, trelOptText user, trelOptText revision,
                                                trelOptText previousValue, trelOptText newValue)
{
    // Revision is the fifth parameter but is written last; attribute order follows this list, not
    // the parameter order.
    return Notify(u"changedocstatus", {},
                  {{u"document", Text(document)},
                   {u"previous_project", Text(previousProject)},
                   {u"new_project", Text(newProject)},
                   {u"user", Text(user)},
                   {u"previous_value", Text(previousValue)},
                   {u"new_value", Text(newValue)},
                   {u"revision", Text(revision)}});
}

bool trelXMLNotification::NotifyRenameDocument(trelOptText previousDocument, trelOptText newDocument,
                                               trelOptText project, trelOptText user)
{
    return Notify(u"renamedocument", {},
                  {{u"previous_document", Text(previousDocument)},
                   {u"new_document", Text(newDocument)},
                   {u"project", Text(project)},
                   {u"user", Text(user)}});
}

bool trelXMLNotification::NotifyOpenDocument(trelOptText document, trelOptText revision, trelOptText project,
                                             trelOptText user)
{
    return Notify(u"opendocument", {},
                  {{u"document", Text(document)},
                   {u"revision", Text(revision)},
                   {u"project", Text(project)},
                   {u"user", Text(user)}});
}

bool trelXMLNotification::NotifyBumpRevision(trelOptText document, trelOptText previousRevision,
                                             trelOptText newRevision, trelOptText project, trelOptText user)
{
    return Notify(u"bumprevision", {},
                  {{u"document", Text(document)},
                   {u"previous_revision", Text(previousRevision)},
                   {u"new_revision", Text(newRevision)},
                   {u"project", Text(project)},
                   {u"user", Text(user)}});
}

bool trelXMLNotification::NotifyModifyCustomProperty(trelOptText document, trelOptText revision,
                                                     trelOptText configuration, trelOptText project,
                                                     trelOptText propertyName, trelOptText previousValue,
                                                     trelOptText newValue, trelOptText user, bool userChange)
{
    return Notify(u"modifycustomproperty", {},
                  {{u"document", Text(document)},
                   {u"revision", Text(revision)},
                   {u"configuration", Text(configuration)},
                   {u"property_name", Text(propertyName)},
                   {u"previous_value", Text(previousValue)},
                   {u"new_value", Text(newValue)},
                   {u"project", Text(project)},
                   {u"user", Text(user)},
                   {u"user_change", userChange ? u"1" : u"0"}});
}

bool trelXMLNotification::NotifyDetailedModifyProject(trelOptText project, trelOptText user, bool permissionsChanged,
                                                      trelOptText previousDescription, trelOptText newDescription,
                                                      trelOptText previousParent, trelOptText newParent,
                                                      trelOptText copiedFrom)
{
    // A missing or empty copiedFrom both become "NO". For example, nullopt gives an empty view
    // from Text, which becomes "NO", while "Alpha" is kept as is.
    const trelStringView copied = Text(copiedFrom).empty() ? trelStringView(u"NO") : Text(copiedFrom);
    // This event writes its flag as "YES"/"NO", unlike the "1"/"0" flags of check-in and custom
    // properties.
    return Notify(u"detailedmodifyproject", {},
                  {{u"project", Text(project)},
                   {u"user", Text(user)},
                   {u"permissions_changed", permissionsChanged ? u"YES" : u"NO"},
                   {u"previous_project_description", Text(previousDescription)},
                   {u"new_project_description", Text(newDescription)},
                   {u"previous_parent", Text(previousParent)},
                   {u"new_parent", Text(newParent)},
                   {u"copied_from_project", copied}});
}
