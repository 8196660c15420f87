// Attaching and removing attachments over a real temporary vault (the
// small revision vault: asm.mbfasm B-01 used by the drawing w.mbfdrw, the
// parts p.mbfprt and q.mbfprt, the non-model document o.pdf): the links in
// both documents' tables, the history and tree rows, refusals as tables,
// and every changing file call failing in turn.
#include "lifecycle/trelAttachments.h"

#include "foundation/trelFileData.h"
#include "foundation/trelTransactionRecovery.h"
#include "platform/trelFileSystem.h"
#include "records/trelHistoryData.h"
#include "records/trelTreeInfoData.h"
#include "server/trelSvrDoc.h"
#include "testsupport/trelFaultScope.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelRevisionVault.h"
#include "testsupport/trelVaultOutcome.h"
#include "tree/trelMemTreeItem.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<trelString>>;
constexpr char16_t kAsm[] = u"asm.mbfasm";
constexpr char16_t kPdf[] = u"o.pdf";
constexpr char16_t kTreeInfo[] = u"projects\\prj\\tvxrc\\treeinfo.trel";
// Written outside the commit: the indexer's flag and the memory tree's own
// file, which catches up at its next flush.
constexpr char16_t kIndexerFlagFile[] = u"tvxrc\\globals.trel";
constexpr char16_t kTreeFile[] = u"projects\\prj\\tvxrc\\tree.trel";

// Every cell of every row of a table file; no rows for a file not there.
Rows Cells(trelRevisionVault& v, trelStringView relative)
{
    Rows rows;
    if (!trelFileSystem::Exists(v.Sub(relative)))
        return rows;
    trelFileData table;
    EXPECT_TRUE(table.Use(v.Sub(relative), trelUse::Compact));
    for (int r = 0; r < table.GetRowCount(); ++r) {
        rows.emplace_back();
        for (int c = 0; c < table.GetColCount(); ++c)
            rows.back().push_back(table.GetCellString(r, c));
    }
    return rows;
}

trelString Items(trelStringView document, trelStringView revision, trelStringView file)
{
    return trelRevisionVault::RevisionFolder(document, revision) + u"\\" + trelString(file);
}

// An item-table row: name, revision, its configuration, quantity, parent
// configuration, state, library document, link type.
std::vector<trelString> Row(trelStringView name, trelStringView revision, trelStringView linkType,
                            trelStringView quantity = u"1")
{
    return {trelString(name), trelString(revision), u"", trelString(quantity), u"", u"1", u"0", trelString(linkType)};
}

Rows HistoryActions(trelRevisionVault& v, trelStringView document)
{
    Rows actions;
    for (const auto& row : Cells(v, trelRevisionVault::Folder(document) + u"\\history.trel"))
        actions.push_back({row.at(1), row.at(2)});
    return actions;
}

bool TreeParentIs(trelStringView document, trelStringView parent)
{
    trelMemTreeItem* item = trelMemTreeManager::GetInstance()->FindItem(document);
    if (!item)
        return false;
    trelMemTreeItemList parents;
    item->GetParents(parents);
    for (trelMemTreeItem* p : parents)
        if (p->GetName() == parent)
            return true;
    return false;
}

// o.pdf attached to asm.mbfasm, as the vault's tables hold it.
void ExpectPdfAttachedToAsm(trelRevisionVault& v)
{
    EXPECT_EQ(Cells(v, Items(kPdf, u"A", u"references.trel")), (Rows{Row(kAsm, u"B-01", u"1")}));
    EXPECT_EQ(Cells(v, Items(kAsm, u"B-01", u"whereused.trel")),
              (Rows{Row(u"w.mbfdrw", u"A", u"0"), Row(kPdf, u"A", u"1")}));
    EXPECT_EQ(HistoryActions(v, kAsm), (Rows{{u"ann", u"Adding Attachment: o.pdf"}}));
}

TEST(trelAttachments, AnAttachedDocumentReferencesItsTargetsAndEachTargetNamesItOnce)
{
    trelRevisionVault v;
    const Rows treeBefore = Cells(v, kTreeInfo);
    // A document outside revision management is never a target.
    ASSERT_TRUE(v.Om().dpAdd(u"free.mbfprt", u"prj", TREL_NOT_REVISION_MANAGED, u"", u"", u"", u"", 0, 0));
    trelAddAttachment attach;
    // Whatever the case, each target is linked once; the unknown one, the
    // one outside revision management and the document itself are skipped.
    ASSERT_EQ(attach.Execute(u"ann", u"O.PDF", {u"free.mbfprt", u"ASM.mbfasm", u"nothing.mbfprt", u"o.pdf"}).GetCode(),
              0);
    ExpectPdfAttachedToAsm(v);
    EXPECT_FALSE(trelFileSystem::Exists(v.Sub(trelRevisionVault::Folder(u"free.mbfprt"))));
    EXPECT_TRUE(TreeParentIs(kPdf, kAsm));

    // Attaching again adds a second link on o.pdf's side only (read back
    // as one link of quantity 2 when the next target is attached).
    trelAddAttachment again;
    ASSERT_EQ(again.Execute(u"bob", kPdf, {kAsm, u"p.mbfprt"}).GetCode(), 0);
    EXPECT_EQ(Cells(v, Items(kPdf, u"A", u"references.trel")),
              (Rows{Row(kAsm, u"B-01", u"1", u"2"), Row(u"p.mbfprt", u"A", u"1")}));
    EXPECT_EQ(Cells(v, Items(kAsm, u"B-01", u"whereused.trel")),
              (Rows{Row(u"w.mbfdrw", u"A", u"0"), Row(kPdf, u"A", u"1")}));
    EXPECT_EQ(Cells(v, Items(u"p.mbfprt", u"A", u"whereused.trel")),
              (Rows{Row(kAsm, u"B-01", u"0"), Row(kPdf, u"A", u"1")}));
    EXPECT_EQ(HistoryActions(v, kAsm),
              (Rows{{u"ann", u"Adding Attachment: o.pdf"}, {u"bob", u"Adding Attachment: o.pdf"}}));

    // o.pdf's tree row keeps its number, description, owner and created
    // time; the other rows do not change.
    const Rows treeAfter = Cells(v, kTreeInfo);
    ASSERT_EQ(treeAfter.size(), treeBefore.size());
    for (size_t r = 0; r < treeAfter.size(); ++r)
        EXPECT_EQ(treeAfter[r], treeBefore[r]);
}

TEST(trelAttachments, AnAttachedPartIsLinkedInTheTablesButStaysWhereTheMemoryTreeHadIt)
{
    trelRevisionVault v;
    trelAddAttachment attach;
    ASSERT_EQ(attach.Execute(u"ann", u"p.mbfprt", {u"w.mbfdrw"}).GetCode(), 0);
    EXPECT_EQ(Cells(v, Items(u"p.mbfprt", u"A", u"references.trel")), (Rows{Row(u"w.mbfdrw", u"A", u"1")}));
    EXPECT_EQ(Cells(v, Items(u"w.mbfdrw", u"A", u"whereused.trel")), (Rows{Row(u"p.mbfprt", u"A", u"1")}));
    // The drawing is among the part's tree children, which only the log
    // shows: the part stays below the assembly that uses it.
    EXPECT_TRUE(TreeParentIs(u"p.mbfprt", kAsm));
    EXPECT_FALSE(TreeParentIs(u"p.mbfprt", u"w.mbfdrw"));
    EXPECT_FALSE(TreeParentIs(u"w.mbfdrw", u"p.mbfprt"));
}

TEST(trelAttachments, RefusalsAnswerTheirCodeAndLeaveTheVaultAsItWas)
{
    struct Case {
        const char* name;
        bool attach;
        trelString document;
        trelStringArray targets;
        int32_t code;
        trelString message;
    };
    const Case cases[] = {
        {"an unknown document cannot be attached", true, u"nothing.pdf", {kAsm}, 116, u""},
        {"an empty name cannot be attached", true, u"", {kAsm}, 116, u""},
        {"a document is not attached to itself or to unknown ones", true, kPdf, {u"O.pdf", u"x.mbfprt", u""}, 0, u""},
        {"removing between documents not linked succeeds", false, kPdf, {kAsm}, 0, u""},
        {"removing from an unknown document names it",
         false,
         kPdf,
         {u"x.mbfprt"},
         22,
         u"Document: [x.mbfprt] not found."},
        {"removing an unknown document names it", false, u"y.pdf", {kAsm}, 22, u"Document: [y.pdf] not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trelRevisionVault v;
        trelFolderSnapshot before = trelFolderSnapshot::Take(v.Root());
        trelError result;
        if (c.attach) {
            trelAddAttachment operation;
            result = operation.Execute(u"ann", c.document, c.targets);
        } else {
            trelRemoveAttachment operation;
            result = operation.Execute(u"ann", c.document, c.targets.front());
        }
        EXPECT_EQ(result.GetCode(), c.code);
        EXPECT_EQ(result.GetMessage(), c.message);
        trelFolderSnapshot now = trelFolderSnapshot::Take(v.Root());
        for (trelFolderSnapshot* s : {&before, &now})
            s->Remove(kIndexerFlagFile);
        // The memory tree may write a project's tree file again with the same
        // bytes (its time then moves on): only its bytes must stay.
        const trelString treeFile = u"\\tree.trel";
        const std::map<trelString, trelFolderSnapshot::Entry> entries = before.Entries();
        for (const auto& [path, entry] : entries)
            if (!entry.isDirectory && path.size() >= treeFile.size() &&
                path.compare(path.size() - treeFile.size(), treeFile.size(), treeFile) == 0)
                before.SetFile(path, entry.bytes);
        trel_DropCommittedJournals(now);
        EXPECT_TRUE(trel_SameSnapshot(before, now));
    }
}

TEST(trelAttachments, RemovingUnlinksBothSidesInEveryRevisionWhateverTheLinkType)
{
    trelRevisionVault v;
    trelAddAttachment attach;
    ASSERT_EQ(attach.Execute(u"ann", kPdf, {kAsm}).GetCode(), 0);

    trelRemoveAttachment remove;
    ASSERT_EQ(remove.Execute(u"ann", u"O.pdf", u"Asm.mbfasm").GetCode(), 0);
    EXPECT_EQ(Cells(v, Items(kPdf, u"A", u"references.trel")), Rows{});
    EXPECT_EQ(Cells(v, Items(kAsm, u"B-01", u"whereused.trel")), (Rows{Row(u"w.mbfdrw", u"A", u"0")}));
    EXPECT_FALSE(TreeParentIs(kPdf, kAsm));
    // Removal writes no history row.
    EXPECT_EQ(HistoryActions(v, kAsm), (Rows{{u"ann", u"Adding Attachment: o.pdf"}}));

    // An ordinary reference goes too, in each revision that holds it.
    trelRemoveAttachment removeReference;
    ASSERT_EQ(removeReference.Execute(u"ann", kAsm, u"p.mbfprt").GetCode(), 0);
    EXPECT_EQ(Cells(v, Items(kAsm, u"A-02", u"references.trel")), Rows{});
    EXPECT_EQ(Cells(v, Items(kAsm, u"B-01", u"references.trel")), (Rows{Row(u"q.mbfprt", u"B", u"0")}));
    EXPECT_EQ(Cells(v, Items(u"p.mbfprt", u"A", u"whereused.trel")), Rows{});
}

TEST(trelAttachments, ATargetWhoseCommitFailsIsSkippedAndLeavesNoTraceInTheNextTargetsLinks)
{
    trelRevisionVault v;
    {
        trelFaultScope faults;
        // Every change below asm.mbfasm's folder fails: its history is the
        // first table its commit writes.
        for (trelFsCall call : {trelFsCall::Write, trelFsCall::Move, trelFsCall::Replace, trelFsCall::Copy})
            faults.FailAlways(call, kWinErrorAccessDenied, v.Sub(trelRevisionVault::Folder(kAsm)) + u"*");
        trelAddAttachment attach;
        ASSERT_EQ(attach.Execute(u"ann", kPdf, {kAsm, u"q.mbfprt"}).GetCode(), 0);
    }
    EXPECT_EQ(Cells(v, Items(kPdf, u"A", u"references.trel")), (Rows{Row(u"q.mbfprt", u"B", u"1")}));
    EXPECT_EQ(Cells(v, Items(kAsm, u"B-01", u"whereused.trel")), (Rows{Row(u"w.mbfdrw", u"A", u"0")}));
    EXPECT_EQ(HistoryActions(v, kAsm), Rows{});
    EXPECT_EQ(Cells(v, Items(u"q.mbfprt", u"B", u"whereused.trel")),
              (Rows{Row(kAsm, u"B-01", u"0"), Row(kPdf, u"A", u"1")}));
    EXPECT_FALSE(TreeParentIs(kPdf, kAsm));
    EXPECT_TRUE(TreeParentIs(kPdf, u"q.mbfprt"));
}

// The calls that change the vault (a failing read is a missing table the
// operation skips).
const trelFsCall kChangingCalls[] = {trelFsCall::Write,           trelFsCall::Sync,   trelFsCall::CreateDirectory,
                                     trelFsCall::DeleteFile,      trelFsCall::Move,   trelFsCall::Copy,
                                     trelFsCall::RemoveDirectory, trelFsCall::Replace};

TEST(trelAttachments, EachFailingFileCallLeavesTheVaultAndTreeBeforeOrAfterAnAttach)
{
    trelVaultOutcome outcome;
    {
        trelRevisionVault reference;
        const trelFolderSnapshot before = trelFolderSnapshot::Take(reference.Root());
        trelAddAttachment operation;
        ASSERT_EQ(operation.Execute(u"ann", kPdf, {kAsm}).GetCode(), 0);
        outcome = trelVaultOutcome::Between(before, trelFolderSnapshot::Take(reference.Root()),
                                            {kIndexerFlagFile, kTreeFile});
    }
    ASSERT_FALSE(outcome.changed.empty());

    for (trelFsCall call : kChangingCalls) {
        bool finished = false;
        for (uint32_t nth = 1; !finished && nth < 100; ++nth) {
            SCOPED_TRACE("call kind " + std::to_string(static_cast<int>(call)) + ", call " + std::to_string(nth));
            trelRevisionVault v;
            trelFolderSnapshot before = trelFolderSnapshot::Take(v.Root());
            int32_t code = -1;
            {
                trelFaultScope faults;
                const int rule = faults.Fail(call, kWinErrorAccessDenied, v.Root() + u"*", nth);
                trelAddAttachment operation;
                code = operation.Execute(u"ann", kPdf, {kAsm}).GetCode();
                finished = faults.Fired(rule) == 0;
            }
            // A failed commit is skipped, not reported.
            EXPECT_EQ(code, 0);
            (void)trel_RecoverTransactions(v.Root());
            trelFolderSnapshot now = trelFolderSnapshot::Take(v.Root());
            trel_DropCommittedJournals(now);
            for (trelFolderSnapshot* s : {&before, &now}) {
                s->Remove(kIndexerFlagFile);
                s->Remove(kTreeFile);
            }
            if (static_cast<bool>(trel_SameSnapshot(before, now))) {
                EXPECT_FALSE(TreeParentIs(kPdf, kAsm));
            } else {
                // The tree-info table is written again with the row it held.
                trelFolderSnapshot expected = outcome.Apply(before);
                if (now.Has(kTreeInfo))
                    expected.SetFile(kTreeInfo, now.Entries().at(kTreeInfo).bytes, trelFolderSnapshot::kAnyTime);
                ASSERT_TRUE(trel_SameSnapshot(expected, now));
                EXPECT_TRUE(TreeParentIs(kPdf, kAsm));
            }
        }
        EXPECT_TRUE(finished);
    }
}

} // namespace
