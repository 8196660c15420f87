/*
 * Exercises the XML notification object end to end: each Notify call builds one document with a
 * header and one event element, and the test compares its text and label with a hand-written copy.
 * It then reads the same documents back from a file-backed message queue. The fixture installs an
 * object manager whose global settings come from a vault table, points the queue registry settings
 * at a temporary folder, and pins the notification clock so header timestamps are fixed. Further
 * tests cover escaping and dropped characters, the midnight timestamp, and events switched off
 * globally or one by one. They also cover arguments that are absent rather than empty, and a
 * failing XML document factory.
 */
#include "datamgr/trelXMLNotification.h"

#include "datamgr/trelNotificationInfo.h"
#include "foundation/trelLog.h"
#include "foundation/trelRegistryAccess.h"
#include "platform/trelFileSystem.h"
#include "platform/trelMessageQueue.h"
#include "platform/trelTextConvert.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelTempRegistry.h"
#include "testsupport/trelTempVault.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Pinned clock installed by the fixture; Document's default timestamp is this instant in the
// 12-hour form the header uses.
int64_t FixedClock()
{
    return 1700000000; // 11/14/2023 22:13:20 UTC
}

// Clock for the midnight test, so the hour-zero case can be checked.
int64_t Midnight()
{
    return 1700006400; // 11/15/2023 00:00:00 UTC
}

// An installed object manager whose vault allows notifications, and a queue
// that receives them.
struct XmlFixture {
    trelTempRegistry registry;
    trelTempVault vault;
    trelTempFolder logFolder;
    trelTempFolder queueRoot;
    // Declared last so it is destroyed before the registry, vault and folders it was set up from.
    trelObjectManager om;

    // allow is written into the vault's globals table as ALLOW_NOTIFICATIONS 1 or 0; false lets a
    // test check that nothing is sent while notifications are off.
    explicit XmlFixture(bool allow = true)
    {
        // Written before InitGlobalSettings runs, so that call sees the ALLOW_NOTIFICATIONS row.
        trel_WriteTestFile(
            vault.Sub(u"tvxrc\\globals.trel"),
            trel_TableFileBytes(std::string("#D1\t2\r\nALLOW_NOTIFICATIONS\t") + (allow ? "1" : "0") + "\r\n"));
        trel_InstallObjectManager(&om);
        om.InitGlobalSettings();
        trel_GetServerLog().Open(logFolder.Sub(u"server.log"), trelLog::kMaskNotSet);
        // The directory created below is the queueRoot sub-path matching the private$\events part
        // of the format name, so sent messages land in the folder Waiting reads.
        trel_SetServerRegString(TREL_REG_MESSAGE_QUEUE_FOLDER, trel_Utf8ToUtf16(queueRoot.NativePath()));
        trel_SetServerRegString(TREL_REG_MSMQ_FORMAT_NAME, u"DIRECT=OS:.\\private$\\events");
        EXPECT_EQ(0u, trelFileSystem::CreateDirectories(queueRoot.Sub(u"private$\\events")));
        // Every header timestamp in these tests comes from FixedClock unless a test installs
        // another clock.
        trelXMLNotification::SetClockForTest(&FixedClock);
    }
    ~XmlFixture()
    {
        // Resetting the clock keeps the pinned clock from reaching later tests; the log is closed
        // and the object manager uninstalled, undoing the constructor.
        trelXMLNotification::SetClockForTest(nullptr);
        trel_GetServerLog().Close();
        trel_UninstallObjectManager(&om);
    }
    // Reads every message waiting in the queue folder, in the order sent, as the first test relies
    // on; a failed read fails the test but still returns whatever was collected.
    std::vector<trelQueueMessage> Waiting() const
    {
        std::vector<trelQueueMessage> messages;
        EXPECT_TRUE(trelMessageQueue::ReadWaiting(queueRoot.Sub(u"private$\\events\\"), messages));
        return messages;
    }
    // The whole document around one event element, written out by hand.
    std::string Document(const std::string& event, const std::string& element,
                         const std::string& timestamp = "11/14/2023 10:13:20 PM") const
    {
        // The server attribute is the object manager's computer name, so the expected text follows
        // whichever machine runs the test; the declaration says UTF-16 while the compared text is
        // converted to UTF-8.
        return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<trelwise_notification><header type=\"" + event +
               "\" timestamp=\"" + timestamp + "\" server=\"" + trel_Utf16ToUtf8(*om.GetServerComputerName()) +
               "\"/><body>" + element + "</body></trelwise_notification>\n";
    }
    // Reads the file written by the server log the constructor opened.
    std::string ServerLog() const { return trel_ReadTestFile(logFolder.Sub(u"server.log")); }
};

// One event: its name, which is both the element name and the expected label; the call that raises
// it; and the expected element text.
struct EventCase {
    const char* event;
    std::function<bool(trelXMLNotification&)> notify;
    const char* element;
};

// Each case gets a fresh trelXMLNotification because one object sends only one event; the queue
// must then hold exactly one message per case, in case order.
TEST(trelXMLNotification, EveryEventsDocument)
{
    const std::vector<EventCase> cases = {
        {"checkin",
         [](trelXMLNotification& n) { return n.NotifyCheckIn(u"a.prt", u"A", u"P1", u"ann", u"Released", true); },
         "<checkin document=\"a.prt\" revision=\"A\" project=\"P1\" user=\"ann\" status=\"Released\" is_new=\"1\"/>"},
        {"movedoc", [](trelXMLNotification& n) { return n.NotifyMoveDoc(u"a.prt", u"ann", u"P1", u"P2"); },
         "<movedoc document=\"a.prt\" source=\"P1\" destination=\"P2\" user=\"ann\"/>"},
        {"deletedoc", [](trelXMLNotification& n) { return n.NotifyDeleteDoc(u"a.prt", u"P1", u"ann"); },
         "<deletedoc document=\"a.prt\" project=\"P1\" user=\"ann\"/>"},
        {"releaseownership",
         [](trelXMLNotification& n) { return n.NotifyReleaseOwnership(u"a.prt", u"P1", u"bob", u"ann"); },
         "<releaseownership document=\"a.prt\" project=\"P1\" previous_owner=\"bob\" user=\"ann\"/>"},
        {"takeownership",
         [](trelXMLNotification& n) { return n.NotifyTakeOwnership(u"a.prt", u"P1", u"bob", u"ann", u"admin"); },
         "<takeownership document=\"a.prt\" project=\"P1\" previous_owner=\"bob\" new_owner=\"ann\" user=\"admin\"/>"},
        {"createproject", [](trelXMLNotification& n) { return n.NotifyCreateProject(u"P1", u"ann"); },
         "<createproject project=\"P1\" user=\"ann\"/>"},
        {"deleteproject", [](trelXMLNotification& n) { return n.NotifyDeleteProject(u"P1", u"ann"); },
         "<deleteproject project=\"P1\" user=\"ann\"/>"},
        {"modifyproject", [](trelXMLNotification& n) { return n.NotifyModifyProject(u"P1", u"ann"); },
         "<modifyproject project=\"P1\" user=\"ann\"/>"},
        {"changedocstatus",
         [](trelXMLNotification& n) {
             // The revision argument comes fifth but is written as the last attribute.
             return n.NotifyChangeDocStatus(u"a.prt", u"P1", u"P2", u"ann", u"B", u"WIP", u"Released");
         },
         "<changedocstatus document=\"a.prt\" previous_project=\"P1\" new_project=\"P2\" user=\"ann\" "
         "previous_value=\"WIP\" new_value=\"Released\" revision=\"B\"/>"},
        {"renamedocument",
         [](trelXMLNotification& n) { return n.NotifyRenameDocument(u"a.prt", u"b.prt", u"P1", u"ann"); },
         "<renamedocument previous_document=\"a.prt\" new_document=\"b.prt\" project=\"P1\" user=\"ann\"/>"},
        {"opendocument", [](trelXMLNotification& n) { return n.NotifyOpenDocument(u"a.prt", u"A", u"P1", u"ann"); },
         "<opendocument document=\"a.prt\" revision=\"A\" project=\"P1\" user=\"ann\"/>"},
        {"bumprevision",
         [](trelXMLNotification& n) { return n.NotifyBumpRevision(u"a.prt", u"A", u"B", u"P1", u"ann"); },
         "<bumprevision document=\"a.prt\" previous_revision=\"A\" new_revision=\"B\" project=\"P1\" user=\"ann\"/>"},
        {"modifycustomproperty",
         [](trelXMLNotification& n) {
             // false comes out as user_change "0", as true gives is_new "1" in the checkin case.
             return n.NotifyModifyCustomProperty(u"a.prt", u"A", u"Default", u"P1", u"Cost", u"1", u"2", u"ann", false);
         },
         "<modifycustomproperty document=\"a.prt\" revision=\"A\" configuration=\"Default\" property_name=\"Cost\" "
         "previous_value=\"1\" new_value=\"2\" project=\"P1\" user=\"ann\" user_change=\"0\"/>"},
        {"detailedmodifyproject",
         [](trelXMLNotification& n) {
             // false gives permissions_changed "NO"; an empty copied-from argument gives
             // copied_from_project "NO", while an empty parent stays an empty attribute.
             return n.NotifyDetailedModifyProject(u"P1", u"ann", false, u"Old", u"New", u"", u"P0", u"");
         },
         "<detailedmodifyproject project=\"P1\" user=\"ann\" permissions_changed=\"NO\" "
         "previous_project_description=\"Old\" new_project_description=\"New\" previous_parent=\"\" "
         "new_parent=\"P0\" copied_from_project=\"NO\"/>"},
    };
    XmlFixture f;
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.event);
        trelXMLNotification n;
        // ASSERT stops the loop at the first event that is not sent, since the comparisons after
        // it would have nothing to compare.
        ASSERT_TRUE(c.notify(n));
        const std::string expected = f.Document(c.event, c.element);
        EXPECT_EQ(expected, trel_Utf16ToUtf8(n.GetText()));
        // The label is the event name and is also what the queue message carries as its label.
        EXPECT_EQ(trel_Utf8ToUtf16(c.event), n.GetLabel());
        // A second event on the same object sends nothing.
        EXPECT_FALSE(n.NotifyCreateProject(u"P9", u"ann"));
    }
    // All cases ran against one fixture, so the queue holds every case's message; the refused
    // second events added none.
    const std::vector<trelQueueMessage> messages = f.Waiting();
    ASSERT_EQ(cases.size(), messages.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(trel_Utf8ToUtf16(cases[i].event), messages[i].label);
        EXPECT_EQ(f.Document(cases[i].event, cases[i].element), trel_Utf16ToUtf8(messages[i].body));
    }
}

TEST(trelXMLNotification, ValuesAreEscapedAndCharactersXmlCannotHoldAreDropped)
{
    XmlFixture f;
    trelXMLNotification n;
    // &, <, > and quotes become entities, a tab becomes &#9;, the vertical tab and U+0001 are
    // removed, and a character outside the basic plane survives as its four UTF-8 bytes; true
    // gives permissions_changed YES and a non-empty copied-from value is written as is.
    ASSERT_TRUE(n.NotifyDetailedModifyProject(u"R&D <1>", u"\"ann\"", true, u"a\tb", u"c\u000bd", u"P\u0001",
                                              u"\U0001F600", u"Base"));
    EXPECT_EQ(f.Document("detailedmodifyproject",
                         "<detailedmodifyproject project=\"R&amp;D &lt;1&gt;\" user=\"&quot;ann&quot;\" "
                         "permissions_changed=\"YES\" previous_project_description=\"a&#9;b\" "
                         "new_project_description=\"cd\" previous_parent=\"P\" new_parent=\"\xF0\x9F\x98\x80\" "
                         "copied_from_project=\"Base\"/>"),
              trel_Utf16ToUtf8(n.GetText()));
}

TEST(trelXMLNotification, MidnightShowsTheTime)
{
    XmlFixture f;
    // Installed after the fixture's constructor, so it replaces FixedClock for this test; the
    // fixture's destructor still resets it.
    trelXMLNotification::SetClockForTest(&Midnight);
    trelXMLNotification n;
    ASSERT_TRUE(n.NotifyCreateProject(u"P1", u""));
    // Hour zero is written as 12 with AM and the all-zero time is kept; an empty user gives an
    // empty attribute.
    EXPECT_EQ(f.Document("createproject", "<createproject project=\"P1\" user=\"\"/>", "11/15/2023 12:00:00 AM"),
              trel_Utf16ToUtf8(n.GetText()));
}

TEST(trelXMLNotification, NothingIsSentWhenNotificationsAreOffOrATextIsMissing)
{
    {
        // Notifications are off in the globals table: the call is refused and the queue stays
        // empty.
        XmlFixture f(false);
        trelXMLNotification n;
        EXPECT_FALSE(n.NotifyCheckIn(u"a.prt", u"A", u"P1", u"ann", u"", false));
        EXPECT_TRUE(f.Waiting().empty());
    }
    XmlFixture f;
    // Turns off only the checkin event; the bumprevision call below is still sent.
    ASSERT_TRUE(trelNotificationInfo::WriteEventFlag(u"checkin", false));
    {
        trelXMLNotification n;
        EXPECT_FALSE(n.NotifyCheckIn(u"a.prt", u"A", u"P1", u"ann", u"", false));
    }
    {
        trelXMLNotification n;
        EXPECT_TRUE(n.NotifyBumpRevision(u"a.prt", u"A", u"B", u"P1", u"ann"));
    }
    // Missing texts refuse; empty ones do not.
    const std::vector<std::function<bool(trelXMLNotification&)>> missing = {
        [](trelXMLNotification& n) { return n.NotifyMoveDoc(std::nullopt, u"ann", u"P1", u"P2"); },
        [](trelXMLNotification& n) { return n.NotifyMoveDoc(u"a.prt", u"ann", u"P1", std::nullopt); },
        [](trelXMLNotification& n) { return n.NotifyDeleteDoc(std::nullopt, u"P1", u"ann"); },
        [](trelXMLNotification& n) { return n.NotifyReleaseOwnership(u"a.prt", u"P1", u"", std::nullopt); },
        [](trelXMLNotification& n) { return n.NotifyTakeOwnership(u"a.prt", u"P1", u"", std::nullopt, u"ann"); },
        [](trelXMLNotification& n) { return n.NotifyCreateProject(std::nullopt, u"ann"); },
        [](trelXMLNotification& n) { return n.NotifyDeleteProject(std::nullopt, u"ann"); },
        [](trelXMLNotification& n) { return n.NotifyModifyProject(std::nullopt, u"ann"); },
    };
    // Each call has one absent argument in a position that call requires, so each must be refused
    // and send nothing.
    for (const auto& notify : missing) {
        trelXMLNotification n;
        EXPECT_FALSE(notify(n));
    }
    {
        trelXMLNotification n;
        // An empty document name is accepted, and a delete may leave project and user absent.
        EXPECT_TRUE(n.NotifyDeleteDoc(u"", std::nullopt, std::nullopt));
    }
    const std::vector<trelQueueMessage> messages = f.Waiting();
    // Only bumprevision and the empty-named delete reached the queue, in that order.
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(u"bumprevision", messages[0].label);
    EXPECT_EQ(u"deletedoc", messages[1].label);
}

TEST(trelXMLNotification, MissingXmlLibraryIsLoggedOnceAndSendsNothing)
{
    XmlFixture f;
    // Makes the XML document factory fail so the library appears missing; it is switched back
    // right after the block so later documents can be built.
    trelXmlDocument::SetFactoryFailsForTest(true);
    {
        trelXMLNotification n;
        EXPECT_FALSE(n.NotifyCreateProject(u"P1", u"ann"));
    }
    trelXmlDocument::SetFactoryFailsForTest(false);
    // The failure is reported in the server log with this exact line.
    EXPECT_NE(std::string::npos,
              f.ServerLog().find("Notification failed because MSXML.dll not found. Please ensure that you have "
                                 "installed the latest Microsoft XML Parser."));
    EXPECT_TRUE(f.Waiting().empty());
}

} // namespace
