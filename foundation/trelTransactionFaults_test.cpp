// Every file call of a transaction fails in turn: afterwards the vault is
// byte for byte what it was (or, when the transaction succeeded all the same,
// what it should have become), the error is the one the failing step
// reports, and no backup is left behind.
#include "foundation/trelActionCopyFile.h"
#include "foundation/trelActionCreateDirectory.h"
#include "foundation/trelActionDeleteFile.h"
#include "foundation/trelActionFileData.h"
#include "foundation/trelActionMoveFile.h"
#include "foundation/trelErrorText.h"
#include "foundation/trelFileData.h"
#include "foundation/trelTransaction.h"
#include "foundation/trelTransactionSet.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTempFolder.h"
#include "testsupport/trelDoneOrMissing.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using FS = trelFileSystem;

constexpr trelWinError kFault = kWinErrorAccessDenied;

trelString Why(uint32_t code)
{
    return trel_Format(u"%s (%d)", trel_GetErrorText(code), code);
}
std::string Narrow(trelStringView text)
{
    return std::string(text.begin(), text.end());
}

// An error a failing step may report: its text as a wildcard pattern ('*'
// stands for a backup's name) and its kind, both made for the system code
// reported. The code is mostly the injected one; a failed look at the disk
// can make a later step fail with the system's own code instead.
struct Allowed {
    std::function<trelString(uint32_t code)> pattern;
    std::function<int(uint32_t code)> kind;
    bool withoutCode = false; // reports code 0
};

std::function<int(uint32_t)> Kind(int kind)
{
    return [kind](uint32_t) { return kind; };
}

// The vault of every run, made afresh each time.
class Vault {
public:
    Vault()
    {
        trel_MakeTree(Root(), {
                                  {u"projects\\p1\\a.txt", "alpha"},
                                  {u"projects\\p1\\doc_txt\\A\\_txt", "revision A"},
                                  {u"projects\\p1\\doc_txt\\B\\_txt", "revision B"},
                                  {u"projects\\p1\\doc_txt\\B\\empty\\", ""},
                                  {u"projects\\p2\\b.txt", "beta"},
                                  {u"_temp\\_transactions\\", ""},
                                  {u"tvxrc\\", ""},
                              });
        WriteTable(u"tvxrc\\users.trel", u"old users");
        WriteTable(u"tvxrc\\groups.trel", u"old groups");
    }
    trelString Root() const { return m_tmp.Sub(u"vault\\"); }
    trelString V(trelStringView relative) const { return Root() + trelString(relative); }
    trelString Backups() const { return V(u"_temp\\_transactions"); }
    trelFolderSnapshot Snap() const { return trelFolderSnapshot::Take(Root()); }
    const trelTempFolder& Temp() const { return m_tmp; }

private:
    // A table file as the vault holds them, written by the table's writer.
    void WriteTable(trelStringView relative, trelStringView cell)
    {
        trelFileData table;
        table.AddRowFromArray({trelString(cell), u"0"});
        ASSERT_TRUE(table.Flush(V(relative), true, false));
        ASSERT_EQ(FS::SetModifiedTime(V(relative), 1000000000), kWinErrorSuccess);
    }

    trelTempFolder m_tmp;
};

// The bytes a table's own writer makes of it.
std::string BytesOf(trelFileData& table, const trelTempFolder& scratch)
{
    const trelString path = scratch.Sub(u"reference.trel");
    EXPECT_TRUE(table.Flush(path, true, false));
    std::string bytes;
    EXPECT_EQ(0u, FS::ReadFile(path, bytes));
    EXPECT_TRUE(trel_DoneOrMissing(FS::DeleteFile(path)));
    return bytes;
}

// What one run builds: the transaction's actions, the tables they write (and
// a set of tables to commit after them), and the expected vault on success.
struct FaultRun {
    Vault vault;
    std::vector<std::unique_ptr<trelFileData>> tables;
    trelTransaction tx;
    std::unique_ptr<trelTransactionSet> set;
    trelFolderSnapshot before;
    trelFolderSnapshot after;
    std::vector<Allowed> allowed;
    // A folder outside the vault (on another file system) that the run
    // moves into, and what it should hold afterwards; empty when unused.
    trelString elsewhere;
    trelFolderSnapshot elsewhereAfter;

    ~FaultRun()
    {
        // A scratch folder outside the vault; the test root goes at the end.
        if (!elsewhere.empty())
            (void)FS::DeleteTree(elsewhere);
    }

    trelFileData* Table(trelStringView relative, trelStringView cell)
    {
        tables.push_back(std::make_unique<trelFileData>());
        trelFileData* table = tables.back().get();
        table->SetFilePath(vault.V(relative));
        table->AddRowFromArray({trelString(cell), u"1"});
        return table;
    }
    trelFileData* SetTable(trelStringView relative, trelStringView cell)
    {
        auto* table = new trelFileData;
        table->SetFilePath(vault.V(relative));
        table->AddRowFromArray({trelString(cell), u"2"});
        after.SetFile(relative, BytesOf(*table, vault.Temp()));
        if (!set)
            set = std::make_unique<trelTransactionSet>(true);
        EXPECT_GT(set->Add(table), 0);
        return table;
    }

    void Move(trelStringView from, trelStringView to)
    {
        tx.AddAction(std::make_unique<trelActionMoveFile>(vault.V(from), vault.V(to)));
        after.Move(from, to);
        const trelString f = vault.V(from), t = vault.V(to);
        allowed.push_back({[=](uint32_t code) {
                               return trel_Format(u"trelActionMoveFile::Perform() -- MoveFile(%s, %s) error: %s", f, t,
                                                  Why(code));
                           },
                           Kind(50)});
    }
    void Delete(trelStringView path)
    {
        tx.AddAction(std::make_unique<trelActionDeleteFile>(vault.V(path), vault.Backups()));
        after.Remove(path);
        const trelString p = vault.V(path), b = vault.Backups();
        allowed.push_back(
            {[=](uint32_t code) {
                 return trel_Format(
                     u"trelActionDeleteFile::Perform() -- MoveFile(%s, %s\\trelTransact_*) failed with: %s", p, b,
                     Why(code));
             },
             Kind(0)});
    }
    void Copy(trelStringView from, trelStringView to)
    {
        tx.AddAction(std::make_unique<trelActionCopyFile>(vault.V(from), vault.V(to), vault.Backups()));
        after.SetFile(to, after.Entries().at(trelString(from)).bytes,
                      after.Entries().at(trelString(from)).modifiedTime);
        const trelString f = vault.V(from), t = vault.V(to), b = vault.Backups();
        allowed.push_back({[=](uint32_t code) {
                               return trel_Format(
                                   u"trelActionCopyFile::Perform() -- MoveFile(%s, %s\\trelTransact_*) failed with: %s",
                                   t, b, Why(code));
                           },
                           trel_GetErrorKind});
        allowed.push_back({[=](uint32_t code) {
                               return trel_Format(u"trelActionCopyFile::Perform() -- CopyFile(%s, %s) failed with: %s",
                                                  f, t, Why(code));
                           },
                           trel_GetErrorKind});
    }
    void CreateFolder(trelStringView path)
    {
        tx.AddAction(std::make_unique<trelActionCreateDirectory>(vault.V(path)));
        after.AddFolder(path);
        const trelString p = vault.V(path);
        allowed.push_back(
            {[=](uint32_t code) { return trel_Format(u"Could not create directory: %s; %s", p, Why(code)); }, Kind(1)});
    }
    void WriteTable(trelStringView relative, trelStringView cell)
    {
        trelFileData* table = Table(relative, cell);
        tx.AddAction(std::make_unique<trelActionFileData>(table, vault.Backups(), u""));
        after.SetFile(relative, BytesOf(*table, vault.Temp()));
        const trelString p = vault.V(relative), b = vault.Backups();
        allowed.push_back({[=](uint32_t code) {
                               return trel_Format(
                                   u"trelActionFileData::Perform() -- CopyFile(%s, %s\\trelTransact_*) failed with: %s",
                                   p, b, Why(code));
                           },
                           Kind(50)});
        allowed.push_back(
            {[=](uint32_t) { return trel_Format(u"trelActionFileData::Perform() -- m_pFileData->Flush(%s)", p); },
             Kind(0), true});
    }
    void MoveAway(trelStringView relative, trelStringView folder, trelStringView name)
    {
        elsewhere = trelString(folder);
        ASSERT_TRUE(trel_DoneOrMissing(FS::DeleteTree(elsewhere)));
        ASSERT_EQ(0u, FS::CreateDirectory(elsewhere));
        const trelString to = elsewhere + u"\\" + trelString(name);
        tx.AddAction(std::make_unique<trelActionMoveFile>(vault.V(relative), to));
        trelFolderSnapshot moved = before;
        moved.Move(relative, u"*away\\" + trelString(name));
        elsewhereAfter = moved.Below(u"*away");
        after.Remove(relative);
        const trelString from = vault.V(relative);
        allowed.push_back({[=](uint32_t code) {
                               return trel_Format(u"trelActionMoveFile::Perform() -- MoveFile(%s, %s) error: %s", from,
                                                  to, Why(code));
                           },
                           Kind(50)});
    }
    // A folder copied because the system would not move it, whose source
    // then could not be deleted whole: the action reports only the code.
    void AllowSilentSourceFailure()
    {
        allowed.push_back({[](uint32_t) { return trelString(); }, Kind(0)});
    }
};

struct Scenario {
    const char* name;
    std::function<void(FaultRun&)> build;
    // Faults armed for the whole run, ahead of the one that moves on.
    std::function<void(trelFaultScope&)> standing;
};

// Runs the scenario once per file call, making that call fail.
void FailEachCallInTurn(const Scenario& scenario)
{
    SCOPED_TRACE(scenario.name);
    int successes = 0;
    for (uint32_t n = 1;; ++n) {
        ASSERT_LT(n, 5000u) << "the run never ends";
        SCOPED_TRACE("call " + std::to_string(n));
        FaultRun run;
        run.before = run.vault.Snap();
        run.after = run.before;
        scenario.build(run);

        trelFaultScope faults;
        if (scenario.standing)
            scenario.standing(faults);
        const int id = faults.Fail(trelFsCall::Any, kFault, {}, n);
        bool ok = run.tx.Perform(true, false);
        if (ok && run.set)
            ok = run.set->Commit(false);
        if (!ok)
            run.tx.Undo(-2);
        const bool fired = faults.Fired(id) > 0;
        trel_FaultClearAll();

        if (ok) {
            ++successes;
            ASSERT_TRUE(run.tx.DeleteBackups()) << "without a journal there is no mark to fail";
        } else {
            ASSERT_TRUE(fired) << "failed without a fault";
            if (run.tx.GetFailedIndex() >= 0) {
                trelString text;
                uint32_t code = 0;
                const int kind = run.tx.GetError(text, code);
                bool known = false;
                for (const Allowed& a : run.allowed) {
                    const trelString pattern = a.pattern(code);
                    known = known || (a.kind(code) == kind && (code == 0) == a.withoutCode &&
                                      (pattern.empty() ? text.empty() : trel_WildcardMatchNoCase(pattern, text)));
                }
                EXPECT_TRUE(known) << "unexpected error: kind " << kind << ", code " << code << ", text "
                                   << Narrow(text);
            }
        }
        run.set.reset(); // the tables' own backups go with them
        run.tables.clear();
        EXPECT_TRUE(trel_SameSnapshot(ok ? run.after : run.before, run.vault.Snap()));
        if (!run.elsewhere.empty()) {
            EXPECT_TRUE(trel_SameSnapshot(ok ? run.elsewhereAfter : trelFolderSnapshot(),
                                          trelFolderSnapshot::Take(run.elsewhere)));
        }
        if (!fired)
            break;
    }
    EXPECT_GT(successes, 0);
}

// The system refuses every move of the entries that match.
void Refuse(trelFaultScope& faults, const char16_t* pattern)
{
    faults.FailAlways(trelFsCall::Move, kFault, pattern);
}

TEST(trelTransactionFaults, EachActionKind)
{
    const Scenario scenarios[] = {
        {"move a file", [](FaultRun& r) { r.Move(u"projects\\p1\\a.txt", u"projects\\p2\\a.txt"); }, nullptr},
        {"move a folder", [](FaultRun& r) { r.Move(u"projects\\p1\\doc_txt", u"projects\\p2\\doc_txt"); }, nullptr},
        {"move a folder the system will not move",
         [](FaultRun& r) {
             r.Move(u"projects\\p1\\doc_txt", u"projects\\p2\\doc_txt");
             r.AllowSilentSourceFailure();
         },
         [](trelFaultScope& f) { Refuse(f, u"*\\doc_txt"); }},
        {"delete a file", [](FaultRun& r) { r.Delete(u"projects\\p1\\a.txt"); }, nullptr},
        {"delete a folder", [](FaultRun& r) { r.Delete(u"projects\\p1\\doc_txt"); }, nullptr},
        {"delete a folder the system will not move",
         [](FaultRun& r) {
             r.Delete(u"projects\\p1\\doc_txt");
             r.AllowSilentSourceFailure();
         },
         [](trelFaultScope& f) { Refuse(f, u"*\\trelTransact_*"); }},
        {"copy over a file", [](FaultRun& r) { r.Copy(u"projects\\p1\\a.txt", u"projects\\p2\\b.txt"); }, nullptr},
        {"copy to a new file", [](FaultRun& r) { r.Copy(u"projects\\p1\\a.txt", u"projects\\p2\\a.txt"); }, nullptr},
        {"create a folder", [](FaultRun& r) { r.CreateFolder(u"projects\\p3"); }, nullptr},
        {"write a table", [](FaultRun& r) { r.WriteTable(u"tvxrc\\users.trel", u"admin"); }, nullptr},
        {"write a new table", [](FaultRun& r) { r.WriteTable(u"tvxrc\\admin.trel", u"admin"); }, nullptr},
        {"commit tables",
         [](FaultRun& r) {
             r.SetTable(u"tvxrc\\users.trel", u"admin");
             r.SetTable(u"tvxrc\\admin.trel", u"admin");
             r.SetTable(u"tvxrc\\groups.trel", u"staff");
         },
         nullptr},
    };
    for (const Scenario& s : scenarios)
        FailEachCallInTurn(s);
}

// One operation's worth: folders, moves, copies, deletes and tables in one
// transaction, then a set of tables committed after it; a failure anywhere
// undoes all of it.
TEST(trelTransactionFaults, TransactionOfSeveralActionsAndTables)
{
    FailEachCallInTurn({"several actions and tables",
                        [](FaultRun& r) {
                            r.CreateFolder(u"projects\\p3");
                            r.Move(u"projects\\p1\\a.txt", u"projects\\p3\\a.txt");
                            r.Copy(u"projects\\p2\\b.txt", u"projects\\p3\\b.txt");
                            r.Copy(u"projects\\p2\\b.txt", u"projects\\p1\\doc_txt\\A\\_txt");
                            r.Delete(u"projects\\p1\\doc_txt\\B");
                            r.WriteTable(u"tvxrc\\users.trel", u"admin");
                            r.WriteTable(u"projects\\p3\\tree.trel", u"a.txt");
                            r.SetTable(u"tvxrc\\groups.trel", u"staff");
                            r.SetTable(u"projects\\p3\\attributes.trel", u"Project 3");
                        },
                        nullptr});
}

// A move to another file system copies and deletes, inside the file-system
// module or, for a folder it will not move, in the action itself.
TEST(trelTransactionFaults, MoveToAnotherFileSystem)
{
    trelTempFolder here;
    const std::string other = here.OtherFileSystem();
    if (other.empty())
        GTEST_SKIP() << "no second file system";
    const trelString away = FS::FromNative(other + "/trel_txn_faults_" + std::to_string(::getpid()));
    FailEachCallInTurn({"a file to another file system",
                        [&](FaultRun& r) { r.MoveAway(u"projects\\p1\\a.txt", away, u"a.txt"); }, nullptr});
    FailEachCallInTurn({"a folder to another file system",
                        [&](FaultRun& r) { r.MoveAway(u"projects\\p1\\doc_txt", away, u"doc_txt"); }, nullptr});
    FailEachCallInTurn({"a folder to another file system the system will not move",
                        [&](FaultRun& r) {
                            r.MoveAway(u"projects\\p1\\doc_txt", away, u"doc_txt");
                            r.AllowSilentSourceFailure();
                        },
                        [](trelFaultScope& f) { Refuse(f, u"*\\doc_txt"); }});
}

} // namespace
