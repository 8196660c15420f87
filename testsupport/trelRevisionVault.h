#pragma once
// A small vault written table by table for the operations on stored
// revisions (replace file, rollback), loaded by the server's own start-up.
// Project "prj" (unrestricted), the administrator adm, and four documents:
//
//   asm.mbfasm  revisions, B-01 (latest), owner ann; statuses
//               "In Work", "Released", "In Work"; description "asm <rev>".
//               A-01 references q.mbfprt A; A-02 and B-01 reference
//               p.mbfprt A; B-01 also references q.mbfprt B. B-01's
//               where-used lists w.mbfdrw A.
//   p.mbfprt    revision A; used by asm.mbfasm B-01.
//   q.mbfprt    revisions A, B; A used by asm.mbfasm A-01, B by B-01.
//   w.mbfdrw    revision A, owner ann; shows asm.mbfasm B-01.
//   o.pdf       revision A, owner ann; neither part, assembly nor drawing.
//
// Every stored file holds "<document> <revision>" and has fixed times
// (modified kFileTime, created 100 seconds before, as its revisions row says);
// history rows and dated folder names are made at kNoteTime. Header only,
// for the test programs that link the core library.
#include "datamgr/trelDataManager.h"
#include "foundation/trelFS.h"
#include "platform/trelFileSystem.h"
#include "platform/trelFormat.h"
#include "records/trelGlobalSettings.h"
#include "records/trelHistoryData.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelTestVaultGenerator.h"
#include "tree/trelMemTreeManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class trelRevisionVault {
public:
    static constexpr int64_t kFileTime = 1400000000;
    static constexpr int64_t kNoteTime = 1500000000;
    using Rows = std::vector<std::vector<trelString>>;

    trelRevisionVault()
    {
        trel_InstallObjectManager(m_om.get());
        Table(u"tvxrc\\projects.trel", {{u"0", u"prj", u"Project prj"}}, 3);
        Table(u"projects\\prj\\tvxrc\\attributes.trel", {{u"Project prj"}, {u""}, {u"0"}, {u""}}, 1, 2);
        Table(u"projects\\prj\\tvxrc\\treeinfo.trel",
              {Info(u"asm.mbfasm", u"B-01", u"ann", u"In Work"), Info(u"p.mbfprt", u"A", u"", u""),
               Info(u"q.mbfprt", u"B", u"", u""), Info(u"w.mbfdrw", u"A", u"ann", u""),
               Info(u"o.pdf", u"A", u"ann", u"")},
              10, 0);
        Table(u"projects\\prj\\tvxrc\\tree.trel",
              {{u"0", u"asm.mbfasm", u"1"},
               {u"1", u"w.mbfdrw", u"1"},
               {u"1", u"p.mbfprt", u"1"},
               {u"1", u"q.mbfprt", u"1"},
               {u"0", u"o.pdf", u"1"}},
              3);
        EXPECT_TRUE(trel_WriteTestFile(Sub(u"tvxrc\\admin.trel"), trel_TableFileBytes("#D1\t3\r\nadm\tU\t+\r\n")));

        Document(u"asm.mbfasm", {u"A-01", u"A-02", u"B-01"}, {u"In Work", u"Released", u"In Work"});
        Document(u"p.mbfprt", {u"A"}, {u""});
        Document(u"q.mbfprt", {u"A", u"B"}, {u"", u""});
        Document(u"w.mbfdrw", {u"A"}, {u""});
        Document(u"o.pdf", {u"A"}, {u""});
        Items(u"asm.mbfasm", u"A-01", u"references.trel", {Link(u"q.mbfprt", u"A")});
        Items(u"asm.mbfasm", u"A-02", u"references.trel", {Link(u"p.mbfprt", u"A")});
        Items(u"asm.mbfasm", u"B-01", u"references.trel", {Link(u"p.mbfprt", u"A"), Link(u"q.mbfprt", u"B")});
        Items(u"asm.mbfasm", u"B-01", u"whereused.trel", {Link(u"w.mbfdrw", u"A")});
        Items(u"p.mbfprt", u"A", u"whereused.trel", {Link(u"asm.mbfasm", u"B-01")});
        Items(u"q.mbfprt", u"A", u"whereused.trel", {Link(u"asm.mbfasm", u"A-01")});
        Items(u"q.mbfprt", u"B", u"whereused.trel", {Link(u"asm.mbfasm", u"B-01")});
        Items(u"w.mbfdrw", u"A", u"references.trel", {Link(u"asm.mbfasm", u"B-01")});
        EXPECT_EQ(trelFileSystem::CreateDirectories(Sub(u"_temp\\_transactions")), 0u);

        trelHistoryData::SetClock(&NoteClock);
        trel_SetDatedNameClock(&NoteClock);
        EXPECT_TRUE(m_om->Init(false));
        // Owners may delete their documents (and roll them back).
        SetSettings(0, false);
    }
    ~trelRevisionVault()
    {
        trelHistoryData::SetClock(nullptr);
        trel_SetDatedNameClock(nullptr);
        trelMemTreeManager::GetInstance()->Reset();
        trel_UninstallObjectManager(m_om.get());
    }
    trelRevisionVault(const trelRevisionVault&) = delete;
    trelRevisionVault& operator=(const trelRevisionVault&) = delete;

    trelObjectManager& Om() { return *m_om; }
    const trelString& Root() const { return m_vault.Root(); }
    trelString Sub(trelStringView relative) const { return m_vault.Sub(relative); }
    static trelString Folder(trelStringView document)
    {
        trelString folder(document);
        folder[folder.rfind(u'.')] = u'_';
        return u"projects\\prj\\" + folder;
    }
    // Relative paths of a revision's folder and stored file, and of the
    // staged file of a document.
    static trelString RevisionFolder(trelStringView document, trelStringView revision)
    {
        return Folder(document) + u"\\" + trelString(revision);
    }
    static trelString StoredFile(trelStringView document, trelStringView revision)
    {
        return RevisionFolder(document, revision) + u"\\_" + trelString(document.substr(document.rfind(u'.') + 1));
    }
    static trelString Staged(trelStringView document) { return u"_temp\\" + trelString(document); }
    static std::string Content(trelStringView document, trelStringView revision)
    {
        return std::string(document.begin(), document.end()) + " " + std::string(revision.begin(), revision.end());
    }

    // The vault settings: who may delete documents, whether latest copies
    // are kept (made now when switched on).
    void SetSettings(int userDeleteDoc, bool latestFolder)
    {
        trelGlobalSettings settings;
        ASSERT_TRUE(m_om->GetGlobalSettings(settings));
        settings.UserDeleteDoc = userDeleteDoc;
        settings.LatestFolder = latestFolder ? 1 : 0;
        trelDataManager dm;
        ASSERT_TRUE(dm.SetGlobalSettings(settings).ok());
    }

private:
    static int64_t NoteClock() { return kNoteTime; }
    static trelString Decimal(int64_t value) { return trel_Format(u"%d", static_cast<int>(value)); }
    static std::vector<trelString> Info(trelStringView name, trelStringView latest, trelStringView owner,
                                        trelStringView status)
    {
        return {trelString(name),
                u"N-" + trelString(name),
                trelString(name) + u" " + trelString(latest),
                trelString(latest),
                trelString(owner),
                trelString(status),
                Decimal(kFileTime - 100),
                Decimal(kFileTime),
                u"0",
                u"0"};
    }
    // A row of an item table: name, revision, its configuration, quantity,
    // the parent configuration, state 1 (in the vault), not a library
    // document, an ordinary link.
    static std::vector<trelString> Link(trelStringView name, trelStringView revision)
    {
        return {trelString(name), trelString(revision), u"", u"1", u"", u"1", u"0", u"0"};
    }
    void Table(trelStringView relative, const Rows& rows, int columns, int indexColumn = -1)
    {
        EXPECT_TRUE(trel_WriteTestFile(Sub(relative), trel_TestTableBytes(rows, columns, indexColumn)));
    }
    void Items(trelStringView document, trelStringView revision, trelStringView file, const Rows& rows)
    {
        Table(RevisionFolder(document, revision) + u"\\" + trelString(file), rows, 8, 4);
    }
    void Document(trelStringView name, const std::vector<trelString>& revisions,
                  const std::vector<trelString>& statuses)
    {
        Rows rows;
        for (const trelString& revision : revisions)
            rows.push_back({revision, u"", Decimal(kFileTime), Decimal(kFileTime - 100)});
        Table(Folder(name) + u"\\revisions.trel", rows, 4);
        for (size_t i = 0; i < revisions.size(); ++i) {
            Rows properties = {{u"Description", trelString(name) + u" " + revisions[i], u""},
                               {u"Number", u"N-" + trelString(name), u""}};
            if (!statuses[i].empty())
                properties.push_back({u"Status", statuses[i], u""});
            Table(RevisionFolder(name, revisions[i]) + u"\\properties.trel", properties, 3);
            const trelString stored = Sub(StoredFile(name, revisions[i]));
            EXPECT_TRUE(trel_WriteTestFile(stored, Content(name, revisions[i])));
            EXPECT_EQ(trelFileSystem::SetModifiedTime(stored, kFileTime), 0u);
            EXPECT_EQ(trelFileSystem::SetCreatedTime(stored, kFileTime - 100), 0u);
        }
    }

    trelTempVault m_vault;
    std::unique_ptr<trelObjectManager> m_om = std::make_unique<trelObjectManager>();
};
