// The status rules that change statuses: rules that name each other,
// changes of the other revisions, a check-in into a status that moves on,
// and a change of owner.
#include "lifecycle/trelStatusManager.h"

#include "lifecycle/trelDocStatusSetter.h"
#include "lifecycle/trelStatusManagerTestVault.h"
#include "platform/trelFormat.h"
#include "platform/trelTextConvert.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Stands in for the set-status operation: stores the revision's status and
// runs the checks and actions of the new status, as the operation does.
class FakeSetter : public trelDocStatusSetter {
public:
    FakeSetter(std::function<void(const std::string&, const std::string&, const std::string&)> store,
               trelStatusManager& statuses)
        : m_store(std::move(store)), m_statuses(statuses)
    {
    }
    trelError SetDocStatus(trelStringView document, trelStringView revision, trelStringView status, trelStringView user,
                           int32_t reason) override
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        calls.push_back(trel_Utf16ToUtf8(trel_Format(u"%s %s %s %s %d", document, revision, status, user, reason)));
        // Bounded, so that a loop ends the test instead of the stack.
        if (calls.size() > 20)
            return trelError(1);
        m_store(trel_Utf16ToUtf8(document), trel_Utf16ToUtf8(revision), trel_Utf16ToUtf8(status));
        trelStatusChangeInstance change;
        change.m_strDocument.assign(document);
        change.m_strRevision.assign(revision);
        change.m_strUser.assign(user);
        change.m_strStatus.assign(status);
        change.m_nReason = reason;
        const trelError checked = m_statuses.ExecuteStatusChangeChecks(change);
        if (!checked.IsOK())
            return checked;
        return m_statuses.ExecuteStatusChangeActions(change);
    }
    std::vector<std::string> calls;

private:
    std::recursive_mutex m_lock;
    std::function<void(const std::string&, const std::string&, const std::string&)> m_store;
    trelStatusManager& m_statuses;
};

} // namespace

TEST_F(StatusVault, RulesNamingEachOtherChangeEachRevisionOnceAndStop)
{
    // One moves the other revisions in One to Two; Two moves the others in
    // Two back to One.
    trelStatusInfo info;
    info.m_bActive = true;
    AddRule<trelStatusRule>(AddStatus(info, u"One"), 7, u"12,");
    AddRule<trelStatusRule>(AddStatus(info, u"Two"), 7, u"11,");
    Define(info);
    WriteRevisions("a.sldprt", "A\t\t\t\r\nB\t\t\t\r\nC\t\t\t\r\n");
    SetRevisionStatus("a.sldprt", "A", "One");
    SetRevisionStatus("a.sldprt", "B", "Two");
    SetRevisionStatus("a.sldprt", "C", "One");
    auto setter = std::make_shared<FakeSetter>(
        [&](const std::string& doc, const std::string& rev, const std::string& status) {
            SetRevisionStatus(doc.c_str(), rev.c_str(), status);
        },
        Statuses());
    Statuses().SetDocStatusSetter(setter);

    // A client has just set C to One.
    trelStatusChangeInstance change;
    change.m_strDocument = u"a.sldprt";
    change.m_strRevision = u"C";
    change.m_strUser = u"ann";
    change.m_strStatus = u"One";
    EXPECT_EQ(Statuses().ExecuteStatusChangeActions(change).GetCode(), 0);
    EXPECT_EQ(setter->calls, (std::vector<std::string>{"a.sldprt A Two ann 67", "a.sldprt B One ann 67"}));
    EXPECT_EQ(RevisionStatus("a.sldprt", "A"), "Two");
    EXPECT_EQ(RevisionStatus("a.sldprt", "B"), "One");
    EXPECT_EQ(RevisionStatus("a.sldprt", "C"), "One");
    EXPECT_EQ(log.Count("was changed by this request already"), 2u);

    // The next request starts afresh: C, left alone above, moves now.
    setter->calls.clear();
    change.m_strRevision = u"B";
    EXPECT_EQ(Statuses().ExecuteStatusChangeActions(change).GetCode(), 0);
    EXPECT_EQ(setter->calls, (std::vector<std::string>{"a.sldprt C Two ann 67", "a.sldprt A One ann 67"}));
    Statuses().SetDocStatusSetter(nullptr);
}

TEST_F(StatusVault, ChangeOtherRevisionsLeavesTheCauseAndArchivedRevisionsAlone)
{
    trelStatusInfo info;
    info.m_bActive = true;
    AddStatus(info, u"In Work");
    AddRule<trelStatusRule>(AddStatus(info, u"Released"), 7, u"12,");
    AddStatus(info, u"Obsolete");
    Define(info);
    WriteRevisions("a.sldprt", "A\t\t\t\r\nB\tarchive.zip\t\t\r\nC\t\t\t\r\nD\t\t\t\r\n");
    for (const char* revision : {"A", "B", "C", "D"})
        SetRevisionStatus("a.sldprt", revision, "Released");
    SetRevisionStatus("a.sldprt", "C", "In Work");
    auto setter = std::make_shared<FakeSetter>(
        [&](const std::string& doc, const std::string& rev, const std::string& status) {
            SetRevisionStatus(doc.c_str(), rev.c_str(), status);
        },
        Statuses());
    Statuses().SetDocStatusSetter(setter);
    trelStatusChangeInstance change;
    change.m_strDocument = u"a.sldprt";
    change.m_strRevision = u"D";
    change.m_strUser = u"bob";
    change.m_strStatus = u"Released";
    EXPECT_EQ(Statuses().ExecuteCheckInActions(change).GetCode(), 0);
    EXPECT_EQ(setter->calls, std::vector<std::string>{"a.sldprt A Obsolete bob 61"});
    Statuses().SetDocStatusSetter(nullptr);
}

TEST_F(StatusVault, ACheckInIntoAStatusWithAChangeStatusRuleMovesTheDocumentOn)
{
    trelStatusInfo info;
    info.m_bActive = true;
    AddRule<trelStatusRule>(AddStatus(info, u"In Work"), 4, u"12,");
    AddStatus(info, u"Released");
    AddRule<trelStatusRule>(AddStatus(info, u"Last"), 4, u"12,");
    Define(info);
    auto setter =
        std::make_shared<FakeSetter>([](const std::string&, const std::string&, const std::string&) {}, Statuses());
    Statuses().SetDocStatusSetter(setter);
    trelStatusChangeInstance change;
    change.m_strDocument = u"a.sldprt";
    change.m_strRevision = u"A";
    change.m_strUser = u"ann";
    change.m_strStatus = u"In Work";
    EXPECT_EQ(Statuses().ExecuteCheckInActions(change).GetCode(), 0);
    // On the last status the target is the status itself.
    change.m_strStatus = u"Last";
    EXPECT_EQ(Statuses().ExecuteCheckInActions(change).GetCode(), 0);
    EXPECT_EQ(setter->calls, (std::vector<std::string>{"a.sldprt  Released ann 61", "a.sldprt  Last ann 61"}));
    Statuses().SetDocStatusSetter(nullptr);
}

// Entering a status with a change-owner rule: the owner changes (an empty
// one releases the ownership) with a note in the document's history.
TEST_F(StatusVault, AChangeOwnerRuleSetsOrReleasesTheOwnerWithANote)
{
    trelStatusInfo info;
    info.m_bActive = true;
    AddRule<trelStatusRule>(AddStatus(info, u"Released"), 3, u"");
    AddRule<trelStatusRule>(AddStatus(info, u"Review"), 3, u"bob");
    Define(info);
    trelStatusChangeInstance change;
    change.m_strDocument = u"a.sldprt";
    change.m_strUser = u"admin";
    change.m_strStatus = u"Review";
    EXPECT_EQ(Statuses().ExecuteStatusChangeActions(change).GetCode(), 0);
    EXPECT_EQ(v.Om().dpGetOwner(u"a.sldprt"), u"bob");
    change.m_strStatus = u"Released";
    EXPECT_EQ(Statuses().ExecuteCheckInActions(change).GetCode(), 0);
    EXPECT_EQ(v.Om().dpGetOwner(u"a.sldprt"), u"");
    const std::string history = v.Text("projects\\Alpha\\a_sldprt\\history.trel");
    EXPECT_NE(history.find("admin\tStatus Trigger\tChanged ownership to: bob"), std::string::npos) << history;
    EXPECT_NE(history.find("admin\tStatus Trigger\tReleased ownership"), std::string::npos) << history;

    change.m_strDocument = u"gone.sldprt";
    const trelError missing = Statuses().ExecuteStatusChangeActions(change);
    EXPECT_EQ(missing.GetCode(), 22);
    EXPECT_EQ(missing.GetMessage(), u"trelStatusRuleChangeOwner::Execute() [gone.sldprt] not found.");
}
