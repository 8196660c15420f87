/*
 * Tests trelTransaction with scripted actions that append a letter and their name to a shared log:
 * P when performed, U when undone, D when a backup is deleted. Scripts make chosen actions fail,
 * leave a change behind, fail to undo or throw, so each test checks the exact order of steps, the
 * failed index and the error reported.
 */
#include "foundation/trelTransaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Script {
    bool failPerform = false;
    bool leaveChange = false; // a failing Perform leaves a change for Undo
    bool failUndo = false;
    bool throwInPerform = false;
};

// An action that writes what happens to it into a shared log.
class trelScriptedAction : public trelAction {
public:
    trelScriptedAction(std::string name, std::vector<std::string>& log, Script script = {})
        : m_name(std::move(name)), m_log(log), m_script(script)
    {
    }

    bool Perform() override
    {
        m_log.push_back("P" + m_name);
        if (m_script.throwInPerform)
            throw 42;
        if (m_script.failPerform) {
            SetError(u"perform " + trelString(m_name.begin(), m_name.end()), 5, 50);
            // A failed Perform leaves the performed flag set only when leaveChange asks, which
            // decides whether Undo later logs anything.
            m_bPerformed = m_script.leaveChange;
            return false;
        }
        m_bPerformed = true;
        return true;
    }
    bool Undo() override
    {
        // An action never performed, already undone or with its backup deleted returns true and
        // logs nothing, so the log shows only real undos.
        if (!m_bPerformed)
            return true;
        m_log.push_back("U" + m_name);
        // A failing Undo keeps the flag set, so a later Undo tries this action again.
        if (m_script.failUndo) {
            SetError(u"undo " + trelString(m_name.begin(), m_name.end()), 32, 7);
            return false;
        }
        m_bPerformed = false;
        return true;
    }
    bool DeleteBackup() override
    {
        if (m_bPerformed)
            m_log.push_back("D" + m_name);
        // Clearing the flag after deleting the backup makes a later Undo a no-op.
        m_bPerformed = false;
        return true;
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
    Script m_script;
};

using Log = std::vector<std::string>;

// Five actions; the script of each by position.
void AddFive(trelTransaction& tx, Log& log, std::vector<Script> scripts = {})
{
    scripts.resize(5);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(tx.AddAction(std::make_unique<trelScriptedAction>(std::to_string(i + 1), log, scripts[i])));
}

TEST(trelTransaction, EmptyTransactionSucceedsAndDeletesNothing)
{
    trelTransaction tx;
    EXPECT_FALSE(tx.AddAction(nullptr));
    EXPECT_EQ(tx.GetCount(), 0);
    EXPECT_TRUE(tx.Perform(true, true));
    EXPECT_EQ(tx.GetFailedIndex(), -1);
    trelString text = u"x";
    uint32_t code = 9;
    // With no error, GetError resets both outputs: text to empty, code to 0.
    EXPECT_EQ(tx.GetError(text, code), 0);
    EXPECT_EQ(text, u"");
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(tx.Undo(-2));
}

TEST(trelTransaction, FirstFailureUndoesThePerformedInReverse)
{
    Log log;
    trelTransaction tx;
    Script fails;
    fails.failPerform = true;
    AddFive(tx, log, {{}, {}, fails});
    EXPECT_FALSE(tx.Perform(true, true));
    // Action 3 left no change, so only 2 and 1 are undone, last first; its failed index is 2,
    // counted from 0.
    EXPECT_EQ(log, (Log{"P1", "P2", "P3", "U2", "U1"}));
    EXPECT_EQ(tx.GetFailedIndex(), 2);
    trelString text;
    uint32_t code = 0;
    // GetError returns the value 50 given to SetError and fills the code with 5 and the text.
    EXPECT_EQ(tx.GetError(text, code), 50);
    EXPECT_EQ(text, u"perform 3");
    EXPECT_EQ(code, 5u);
    trelError error = tx.MakeError();
    EXPECT_EQ(error.GetCode(), 53);
    EXPECT_EQ(error.GetMessage(), u"perform 3");
    // Nothing is left to undo.
    log.clear();
    EXPECT_TRUE(tx.Undo(-2));
    EXPECT_TRUE(log.empty());
}

TEST(trelTransaction, WithoutUndoOnFailureTheCallerUndoes)
{
    Log log;
    trelTransaction tx;
    Script fails;
    fails.failPerform = true;
    AddFive(tx, log, {{}, {}, fails});
    EXPECT_FALSE(tx.Perform(false, true));
    EXPECT_EQ(log, (Log{"P1", "P2", "P3"}));
    // With a failure recorded at index 2, Undo(-1) undoes the actions up to it, giving the same
    // U2, U1 an undoing Perform would have.
    EXPECT_TRUE(tx.Undo(-1));
    EXPECT_EQ(log, (Log{"P1", "P2", "P3", "U2", "U1"}));
}

TEST(trelTransaction, UndoAfterSuccessByCount)
{
    struct Case {
        int upTo;
        Log undone;
        Log rest; // what a later Undo(-2) still undoes
    } cases[] = {
        {-2, {"U5", "U4", "U3", "U2", "U1"}, {}}, // everything, last first
        {-1, {"U5", "U4", "U3", "U2", "U1"}, {}}, // no failure recorded: everything
        {7, {"U5", "U4", "U3", "U2", "U1"}, {}},  {2, {"U2", "U1"}, {"U5", "U4", "U3"}},
        {0, {}, {"U5", "U4", "U3", "U2", "U1"}},
    };
    // -2 and -1 undo everything when no failure is recorded, 7 exceeds the count and also undoes
    // all five, 2 undoes the first two in reverse, and 0 undoes none; a later Undo(-2) takes what
    // is left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upTo);
        Log log;
        trelTransaction tx;
        AddFive(tx, log);
        // The second argument false keeps the backups, so the log has no D entries here.
        ASSERT_TRUE(tx.Perform(true, false));
        log.clear();
        EXPECT_TRUE(tx.Undo(c.upTo));
        EXPECT_EQ(log, c.undone);
        log.clear();
        EXPECT_TRUE(tx.Undo(-2));
        EXPECT_EQ(log, c.rest);
        // Every action is undone now: no backup is left to delete.
        log.clear();
        EXPECT_TRUE(tx.DeleteBackups());
        EXPECT_TRUE(log.empty());
    }
}

TEST(trelTransaction, SuccessDeletesBackupsWhenAsked)
{
    Log log;
    trelTransaction tx;
    AddFive(tx, log);
    ASSERT_TRUE(tx.Perform(true, true));
    EXPECT_EQ(log, (Log{"P1", "P2", "P3", "P4", "P5", "D1", "D2", "D3", "D4", "D5"}));
    // Committed: Undo has nothing left to do.
    log.clear();
    EXPECT_TRUE(tx.Undo(-2));
    EXPECT_TRUE(log.empty());
}

TEST(trelTransaction, FailingUndoGoesOnAndReplacesTheError)
{
    Log log;
    trelTransaction tx;
    Script fails;
    fails.failPerform = true;
    Script undoFails;
    undoFails.failUndo = true;
    AddFive(tx, log, {{}, undoFails, {}, fails});
    EXPECT_FALSE(tx.Perform(true, true));
    EXPECT_EQ(log, (Log{"P1", "P2", "P3", "P4", "U3", "U2", "U1"}));
    EXPECT_EQ(tx.GetFailedIndex(), 3);
    trelString text;
    uint32_t code = 0;
    // The undo's error (7, 32, "undo 2") replaces the perform error of action 4.
    EXPECT_EQ(tx.GetError(text, code), 7);
    EXPECT_EQ(text, u"undo 2");
    EXPECT_EQ(code, 32u);
    EXPECT_EQ(tx.MakeError().GetMessage(), u"undo 2");
    // The action whose Undo failed can be undone once more.
    log.clear();
    EXPECT_FALSE(tx.Undo(-2));
    // Only action 2 still counts as performed, so it alone is tried, fails again, and Undo returns
    // false.
    EXPECT_EQ(log, Log{"U2"});
}

TEST(trelTransaction, FailingActionThatLeftAChangeIsUndoneToo)
{
    Log log;
    trelTransaction tx;
    Script fails;
    fails.failPerform = true;
    fails.leaveChange = true;
    AddFive(tx, log, {{}, fails});
    EXPECT_FALSE(tx.Perform(true, true));
    // leaveChange keeps the failing action's flag set, so it is undone as well, before action 1.
    EXPECT_EQ(log, (Log{"P1", "P2", "U2", "U1"}));
    EXPECT_EQ(tx.GetFailedIndex(), 1);
}

TEST(trelTransaction, ActionThatThrowsIsUndoneAndTheExceptionGoesOn)
{
    Log log;
    trelTransaction tx;
    Script throws;
    throws.throwInPerform = true;
    AddFive(tx, log, {{}, {}, throws});
    EXPECT_THROW(tx.Perform(true, true), int);
    // Action 3 threw before setting its flag, so only 2 and 1 are undone before the int reaches
    // the caller.
    EXPECT_EQ(log, (Log{"P1", "P2", "P3", "U2", "U1"}));
    EXPECT_EQ(tx.GetFailedIndex(), 2);
}

} // namespace
