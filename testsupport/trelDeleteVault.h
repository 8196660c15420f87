#pragma once
// A small vault for deleting documents and projects, written table by table
// and loaded by the server's own start-up. Projects (all unrestricted):
// Pump, its sub-project Sub, Std, and Tools with its sub-project Jigs (both
// without documents). The administrator adm; latest copies on (Shaft's is
// there); owners may delete their documents.
//
//   Pump  Shaft.mbfasm    revision A, owner ann. References Bracket A,
//                         and the reference-only parts Bolt, Nut and
//                         Washer. Used by Frame A.
//         Bracket.mbfprt  revisions A and B, owner ann; A used by Shaft.
//         Bolt.mbfprt     outside revision management; used by Shaft only.
//   Std   Nut.mbfprt      outside revision management; used by Shaft and
//                         Frame.
//         Washer.mbfprt   outside revision management; used by Shaft only.
//   Sub   Frame.mbfasm    revision A, nobody owns it. References Shaft A and
//                         Nut.
//
// The references queue holds (in memory) a row of Shaft (configuration
// "Default") waiting for Missing.mbfprt and a row of Frame waiting for a
// configuration of Bolt. Each project's custom-property table has a row per document.
// History rows and dated folder names are made at kDeleteTime, 3 July 2006
// 14:05:09 (the tests run in UTC). Header only.
#include "foundation/trelFS.h"
#include "foundation/trelFileData.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelHistoryData.h"
#include "records/trelRefQueueEntry.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFolderSnapshot.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestVaultGenerator.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class trelDeleteVault {
public:
    static constexpr int64_t kDeleteTime = 1151935509; // 2006-07-03 14:05:09 UTC
    static constexpr int64_t kFileTime = 1140000000;
    using Rows = std::vector<std::vector<trelString>>;
    static constexpr char16_t kOutside[] = u"Not Revision Managed";

    trelDeleteVault()
    {
        trel_InstallObjectManager(m_om.get());
        Write(u"tvxrc\\globals.trel", trel_TableFileBytes("#D2\t2\r\nUSE_LATEST_FOLDER\t1\r\nUSER_DELETE_DOCS\t0\r\n"));
        Write(u"tvxrc\\admin.trel", trel_TableFileBytes("#D1\t3\r\nadm\tU\t+\r\n"));
        Table(u"tvxrc\\projects.trel",
              {{u"0", u"Pump", u"Pump desc"},
               {u"1", u"Sub", u"Sub desc"},
               {u"0", u"Std", u"Std desc"},
               {u"0", u"Tools", u"Tools desc"},
               {u"1", u"Jigs", u"Jigs desc"}},
              3);
        Project(u"Pump", u"");
        Project(u"Sub", u"Pump");
        Project(u"Std", u"");
        Project(u"Tools", u"");
        Project(u"Jigs", u"Tools");
        for (const char16_t* empty : {u"Tools", u"Jigs"}) {
            Table(u"projects\\" + trelString(empty) + u"\\tvxrc\\treeinfo.trel", {}, 10, 0);
            Table(u"projects\\" + trelString(empty) + u"\\tvxrc\\tree.trel", {}, 3);
        }
        Table(u"projects\\Pump\\tvxrc\\treeinfo.trel",
              {Info(u"Shaft.mbfasm", u"A", u"ann"), Info(u"Bracket.mbfprt", u"B", u"ann"),
               Info(u"Bolt.mbfprt", kOutside, u"")},
              10, 0);
        Table(u"projects\\Std\\tvxrc\\treeinfo.trel",
              {Info(u"Nut.mbfprt", kOutside, u""), Info(u"Washer.mbfprt", kOutside, u"")}, 10, 0);
        Table(u"projects\\Sub\\tvxrc\\treeinfo.trel", {Info(u"Frame.mbfasm", u"A", u"")}, 10, 0);
        Table(u"projects\\Pump\\tvxrc\\tree.trel",
              {{u"0", u"Shaft.mbfasm", u"1"}, {u"1", u"Bracket.mbfprt", u"1"}, {u"1", u"Bolt.mbfprt", u"1"}}, 3);
        Table(u"projects\\Std\\tvxrc\\tree.trel", {{u"0", u"Nut.mbfprt", u"1"}, {u"0", u"Washer.mbfprt", u"1"}}, 3);
        Table(u"projects\\Sub\\tvxrc\\tree.trel", {{u"0", u"Frame.mbfasm", u"1"}}, 3);
        Table(u"projects\\Pump\\tvxrc\\custom_properties.trel",
              {{u""}, {u"shaft.mbfasm"}, {u"bracket.mbfprt"}, {u"bolt.mbfprt"}}, 1);
        Table(u"projects\\Std\\tvxrc\\custom_properties.trel", {{u""}, {u"nut.mbfprt"}, {u"washer.mbfprt"}}, 1);
        Table(u"projects\\Sub\\tvxrc\\custom_properties.trel", {{u""}, {u"frame.mbfasm"}}, 1);

        Document(u"Pump", u"Shaft.mbfasm", {u"A"});
        Document(u"Pump", u"Bracket.mbfprt", {u"A", u"B"});
        Document(u"Pump", u"Bolt.mbfprt", {kOutside});
        Document(u"Std", u"Nut.mbfprt", {kOutside});
        Document(u"Std", u"Washer.mbfprt", {kOutside});
        Document(u"Sub", u"Frame.mbfasm", {u"A"});
        Items(u"Pump", u"Shaft.mbfasm", u"A", u"references.trel",
              {Link(u"Bracket.mbfprt", u"A"), Link(u"Bolt.mbfprt", kOutside), Link(u"Nut.mbfprt", kOutside),
               Link(u"Washer.mbfprt", kOutside)});
        Items(u"Pump", u"Shaft.mbfasm", u"A", u"whereused.trel", {Link(u"Frame.mbfasm", u"A")});
        Items(u"Pump", u"Bracket.mbfprt", u"A", u"whereused.trel", {Link(u"Shaft.mbfasm", u"A")});
        Items(u"Pump", u"Bolt.mbfprt", kOutside, u"whereused.trel", {Link(u"Shaft.mbfasm", u"A")});
        Items(u"Std", u"Nut.mbfprt", kOutside, u"whereused.trel",
              {Link(u"Shaft.mbfasm", u"A"), Link(u"Frame.mbfasm", u"A")});
        Items(u"Std", u"Washer.mbfprt", kOutside, u"whereused.trel", {Link(u"Shaft.mbfasm", u"A")});
        Items(u"Sub", u"Frame.mbfasm", u"A", u"references.trel",
              {Link(u"Shaft.mbfasm", u"A"), Link(u"Nut.mbfprt", kOutside)});
        Write(u"projects\\Pump\\latest\\Shaft.mbfasm", "Shaft latest");
        EXPECT_EQ(trelFileSystem::CreateDirectories(Sub(u"_temp\\_transactions")), 0u);

        trelHistoryData::SetClock(&DeleteClock);
        trel_SetDatedNameClock(&DeleteClock);
        EXPECT_TRUE(m_om->Init(false));
        // Rows as check-ins leave them (the start-up would resolve the
        // second, its document being there).
        EXPECT_TRUE(m_om->GetReferencesQueue()->Add(
            trelRefQueueEntry(u"Shaft.mbfasm", u"A", u"Default", u"Missing.mbfprt", u"", 0), true));
        EXPECT_TRUE(m_om->GetReferencesQueue()->Add(
            trelRefQueueEntry(u"Frame.mbfasm", u"A", u"", u"Bolt.mbfprt", u"Cfg", 0), true));
    }
    ~trelDeleteVault()
    {
        trelHistoryData::SetClock(nullptr);
        trel_SetDatedNameClock(nullptr);
        trelMemTreeManager::GetInstance()->Reset();
        trel_UninstallObjectManager(m_om.get());
    }
    trelDeleteVault(const trelDeleteVault&) = delete;
    trelDeleteVault& operator=(const trelDeleteVault&) = delete;

    trelObjectManager& Om() { return *m_om; }
    const trelString& Root() const { return m_vault.Root(); }
    trelString Sub(trelStringView relative) const { return m_vault.Sub(relative); }

    // Relative paths: a document's folder, one of its revision's files.
    static trelString Folder(trelStringView project, trelStringView document)
    {
        trelString folder(document);
        folder[folder.rfind(u'.')] = u'_';
        return u"projects\\" + trelString(project) + u"\\" + folder;
    }
    static trelString RevisionFile(trelStringView project, trelStringView document, trelStringView revision,
                                   trelStringView file)
    {
        return Folder(project, document) + u"\\" + trelString(revision) + u"\\" + trelString(file);
    }

    // Every cell of every row of a table file; no rows for a file not there.
    Rows Cells(trelStringView relative) const
    {
        Rows rows;
        if (!trelFileSystem::Exists(Sub(relative)))
            return rows;
        trelFileData table;
        EXPECT_TRUE(table.Use(Sub(relative), trelUse::Compact));
        for (int r = 0; r < table.GetRowCount(); ++r) {
            rows.emplace_back();
            for (int c = 0; c < table.GetColCount(); ++c)
                rows.back().push_back(table.GetCellString(r, c));
        }
        return rows;
    }
    // Column 0 of every row of a table file.
    std::vector<trelString> Names(trelStringView relative) const
    {
        std::vector<trelString> names;
        for (const auto& row : Cells(relative))
            names.push_back(row.empty() ? trelString() : row[0]);
        return names;
    }

    // A snapshot without what the operations write beside their commit: the
    // server log, the settings file the indexer flags, the project list the
    // server rebuilds from the projects' attributes after a project is
    // deleted, and the memory tree's own files, which catch up at their
    // next flush.
    static trelFolderSnapshot WithoutDerived(trelFolderSnapshot s)
    {
        s.Remove(u"server.log");
        s.Remove(u"tvxrc\\globals.trel");
        s.Remove(u"tvxrc\\projects.trel");
        for (const char16_t* project : {u"Pump", u"Std", u"Sub", u"Tools", u"Jigs"})
            s.Remove(u"projects\\" + trelString(project) + u"\\tvxrc\\tree.trel");
        return s;
    }

    // A row of an item table: name, revision, its configuration, quantity,
    // the parent configuration, state, not a library document, an ordinary
    // link.
    static std::vector<trelString> Link(trelStringView name, trelStringView revision, trelStringView parent = u"",
                                        trelStringView state = u"1")
    {
        return {trelString(name), trelString(revision), u"", u"1", trelString(parent), trelString(state), u"0", u"0"};
    }

    void Write(trelStringView relative, const std::string& bytes)
    {
        EXPECT_TRUE(trel_WriteTestFile(Sub(relative), bytes));
    }
    void Table(trelStringView relative, const Rows& rows, int columns, int indexColumn = -1)
    {
        Write(relative, trel_TestTableBytes(rows, columns, indexColumn));
    }

private:
    static int64_t DeleteClock() { return kDeleteTime; }
    static trelString Decimal(int64_t value) { return trel_Format(u"%d", static_cast<int>(value)); }
    static std::vector<trelString> Info(trelStringView name, trelStringView latest, trelStringView owner)
    {
        return {trelString(name),
                u"",
                u"",
                trelString(latest),
                trelString(owner),
                u"",
                Decimal(kFileTime - 100),
                Decimal(kFileTime),
                u"0",
                latest == kOutside ? u"1" : u"0"};
    }
    void Project(trelStringView name, trelStringView parent)
    {
        Table(u"projects\\" + trelString(name) + u"\\tvxrc\\attributes.trel",
              {{trelString(name) + u" desc"}, {trelString(parent)}, {u"0"}, {u""}}, 1, 2);
    }
    void Items(trelStringView project, trelStringView document, trelStringView revision, trelStringView file,
               const Rows& rows)
    {
        Table(RevisionFile(project, document, revision, file), rows, 8, 4);
    }
    void Document(trelStringView project, trelStringView name, const std::vector<trelString>& revisions)
    {
        Rows rows;
        for (const trelString& revision : revisions)
            rows.push_back({revision, u"", Decimal(kFileTime), Decimal(kFileTime - 100)});
        Table(Folder(project, name) + u"\\revisions.trel", rows, 4);
        for (const trelString& revision : revisions) {
            const trelString stored =
                Sub(RevisionFile(project, name, revision, u"_" + trelString(name.substr(name.rfind(u'.') + 1))));
            EXPECT_TRUE(trel_WriteTestFile(stored, "stored"));
            EXPECT_EQ(trelFileSystem::SetModifiedTime(stored, kFileTime), 0u);
        }
    }

    trelTempVault m_vault;
    std::unique_ptr<trelObjectManager> m_om = std::make_unique<trelObjectManager>();
};
