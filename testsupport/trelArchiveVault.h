#pragma once
// A small vault for the tests of archiving and restoring revisions, written
// below a vault root and loaded into an installed object manager. Header
// only, for the test programs that link the core library.
//
// What it holds (every table file in the server's own format):
//   users adm (a vault administrator), ann and bob;
//   project Tools: Plate.dwg (revisions A, B, D; latest D; owner ann;
//     number "P-100", description "Plate"; a copy in the latest folder)
//     and Base.dwg (revisions 01, 02; owner ann);
//   project Other: Shaft.prt (revision A; owner ann);
//   every revision file "_<ext>" holds "<document> <label>" and has the
//   modification time kFileTime (3 July 2006 14:05:09 UTC);
//   the archive directory "<root>store\archive" (ARCHIVE_DIRECTORY), made
//   beforehand, and beside it the sentinel "<root>store\x\_dwg";
//   the settings USER_DELETE_DOCS and USE_LATEST_FOLDER as asked;
//   the journal folder "_temp\_transactions".
// Clocks: history rows, dated archive names and the listing's current time
// read kFileTime (the listing kNowTime) while an object lives.
#include "lifecycle/trelGetRevData.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "records/trelHistoryData.h"
#include "foundation/trelFS.h"
#include "server/trelObjectManager.h"
#include "testsupport/trelFakeRevScheme.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTestVaultGenerator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace trelArchiveVault {

// 3 July 2006 14:05:09 UTC: "13332:14:05:09", dated names
// "..._Date_070306_Time_140509".
inline constexpr int64_t kFileTime = 1151935509;
// A day, an hour, a minute and a second later: "13333:15:06:10".
inline constexpr int64_t kNowTime = kFileTime + 86400 + 3661;

inline int64_t FileClock()
{
    return kFileTime;
}
inline int64_t NowClock()
{
    return kNowTime;
}

struct Settings {
    int userDeleteDocs = 0;
    int useLatestFolder = 0;
    // Empty: "<root>store\archive".
    trelString archiveDirectory;
};

struct Document {
    const char16_t* name;
    const char16_t* project;
    std::vector<trelString> revisions;
    const char16_t* number;
    const char16_t* description;
};

inline const std::vector<Document>& Documents()
{
    static const std::vector<Document> documents = {
        {u"Plate.dwg", u"Tools", {u"A", u"B", u"D"}, u"P-100", u"Plate"},
        {u"Base.dwg", u"Tools", {u"01", u"02"}, u"B-200", u"Base"},
        {u"Shaft.prt", u"Other", {u"A"}, u"S-300", u"Shaft"},
    };
    return documents;
}

inline trelString Decimal(int64_t value)
{
    const std::string text = std::to_string(value);
    return trelString(text.begin(), text.end());
}

inline void WriteTable(trelStringView path, const std::vector<std::vector<trelString>>& rows, int columns,
                       int indexColumn = -1)
{
    ASSERT_TRUE(trel_WriteTestFile(path, trel_TestTableBytes(rows, columns, indexColumn)));
}

// The globals table with the three settings.
inline void WriteSettings(trelStringView root, const Settings& settings)
{
    const trelString archive =
        settings.archiveDirectory.empty() ? trelString(root) + u"store\\archive" : settings.archiveDirectory;
    WriteTable(trelString(root) + u"tvxrc\\globals.trel",
               {{u"USER_DELETE_DOCS", Decimal(settings.userDeleteDocs)},
                {u"USE_LATEST_FOLDER", Decimal(settings.useLatestFolder)},
                {u"ARCHIVE_DIRECTORY", archive}},
               2);
}

// Writes the vault's files below root (the users are the object manager's).
inline void Write(trelStringView rootView, const Settings& settings)
{
    const trelString root(rootView);
    auto folder = [&](trelStringView relative) {
        ASSERT_EQ(0u, trelFileSystem::CreateDirectories(root + trelString(relative)));
    };
    folder(u"_temp\\_transactions");
    folder(u"store\\archive");
    ASSERT_TRUE(trel_WriteTestFile(root + u"store\\x\\_dwg", "sentinel"));
    WriteTable(root + u"tvxrc\\projects.trel", {{u"0", u"Other", u"Other projects"}, {u"0", u"Tools", u"Tooling"}}, 3);
    WriteTable(root + u"tvxrc\\admin.trel", {{u"adm", u"U", u"+"}}, 3);
    WriteSettings(root, settings);
    for (const char16_t* project : {u"Other", u"Tools"}) {
        const trelString p = root + u"projects\\" + project;
        folder(u"projects\\" + trelString(project) + u"\\latest");
        folder(u"projects\\" + trelString(project) + u"\\obsolete");
        WriteTable(p + u"\\tvxrc\\attributes.trel", {{trelString(project) + u" desc"}, {u""}, {u"0"}, {u""}}, 1, 2);
        std::vector<std::vector<trelString>> treeInfo;
        for (const Document& d : Documents())
            if (trelStringView(d.project) == project)
                treeInfo.push_back({d.name, d.number, d.description, d.revisions.back(), u"ann", u"",
                                    Decimal(kFileTime - 100), Decimal(kFileTime), u"0", u"0"});
        WriteTable(p + u"\\tvxrc\\treeinfo.trel", treeInfo, 10, 0);
    }
    for (const Document& d : Documents()) {
        trelString folderName = d.name;
        folderName[folderName.rfind(u'.')] = u'_';
        const trelString docFolder = root + u"projects\\" + d.project + u"\\" + folderName;
        const trelString extension = trelString(d.name).substr(trelString(d.name).rfind(u'.') + 1);
        std::vector<std::vector<trelString>> rows;
        for (const trelString& revision : d.revisions) {
            rows.push_back({revision, u"", Decimal(kFileTime), Decimal(kFileTime - 100)});
            const trelString file = docFolder + u"\\" + revision + u"\\_" + extension;
            ASSERT_TRUE(trel_WriteTestFile(file, trel_Utf16ToUtf8(trelString(d.name) + u" " + revision)));
            ASSERT_EQ(0u, trelFileSystem::SetModifiedTime(file, kFileTime));
        }
        WriteTable(docFolder + u"\\revisions.trel", rows, 4);
        WriteTable(docFolder + u"\\owner.trel", {{u"ann"}}, 1);
    }
    ASSERT_TRUE(trel_WriteTestFile(root + u"projects\\Tools\\latest\\Plate.dwg", "Plate.dwg D"));
}

// Installs nothing: om is the caller's installed manager, its users added
// here, then the whole vault loaded as the start-up loads it; the scheme is
// the small fake one (letters, ".digit").
inline void Load(trelObjectManager& om)
{
    for (const char16_t* user : {u"adm", u"ann", u"bob"}) {
        ASSERT_EQ(om.GetUserManager()->AddUser(user).GetCode(), 0);
        ASSERT_EQ(om.GetUserManager()->SetPassword(user, trelString(u"pw-") + user).GetCode(), 0);
    }
    ASSERT_TRUE(om.Init(false));
    om.SetRevManagerForTest(std::make_shared<trelFakeRevScheme>());
}

// Sets the fixed clocks for as long as it lives.
class Clocks {
public:
    Clocks()
    {
        trelHistoryData::SetClock(&FileClock);
        trel_SetDatedNameClock(&FileClock);
        trelGetRevData::SetClock(&NowClock);
    }
    ~Clocks()
    {
        trelHistoryData::SetClock(nullptr);
        trel_SetDatedNameClock(nullptr);
        trelGetRevData::SetClock(nullptr);
    }
    Clocks(const Clocks&) = delete;
    Clocks& operator=(const Clocks&) = delete;
};

// The archive directory's path (for the default settings).
inline trelString ArchiveDirectory(trelStringView root)
{
    return trelString(root) + u"store\\archive";
}
// The dated archive name of a document archived at kFileTime.
inline trelString DatedName(trelStringView folderName)
{
    trelString name;
    for (char16_t c : folderName)
        name.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c);
    return name + u"_Date_070306_Time_140509";
}

} // namespace trelArchiveVault
