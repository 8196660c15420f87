#pragma once
// Test fixture of the status manager tests: the user-administration vault
// with its object manager installed and the status manager loaded, and
// helpers that define statuses and read and write a revision's status.
// Header only.
#include "lifecycle/trelStatusManager.h"

#include "platform/trelTextConvert.h"
#include "testsupport/trelServerLogScope.h"
#include "testsupport/trelTableFileText.h"
#include "testsupport/trelTempVault.h"
#include "testsupport/trelUserAdminVault.h"

#include <gtest/gtest.h>

#include <string>

inline trelString U(const std::string& ascii)
{
    return trelString(ascii.begin(), ascii.end());
}

// A rule added to an item, as its one-line string gives it.
template <typename Rule>
Rule* AddRule(trelStatusItem* item, int type, const char16_t* text)
{
    trelStatusRule* rule = item->AddRule(type);
    EXPECT_TRUE(rule->FromString(text).IsOK()) << type;
    return static_cast<Rule*>(rule);
}

inline trelStatusItem* AddStatus(trelStatusInfo& info, const char16_t* name)
{
    trelStatusItem* item = info.AddItem();
    item->SetValue(name);
    return item;
}

// The example: active; owner, administrator and "only administrators
// change earlier revisions" on; "In Work" without rules; "Released" with a
// revision restriction (primary position, working copies) and "no change
// from a subsequent status".
inline void MakeExample(trelStatusInfo& info)
{
    info.m_bActive = true;
    info.m_bOnlyAdminsChangePrevRevs = true;
    AddStatus(info, u"In Work");
    trelStatusItem* released = AddStatus(info, u"Released");
    AddRule<trelStatusRule>(released, 1, u"01001");
    AddRule<trelStatusRule>(released, 6, u"0");
}

inline std::string Dump(trelStatusManager& manager)
{
    trelStatusInfo info;
    EXPECT_TRUE(manager.GetStatusInfo(&info).IsOK());
    return trel_Utf16ToUtf8(trel_DumpFields(info) + u"default: " + manager.GetDefaultStatus());
}

// The user-administration vault (users admin, ann, bob, carl; groups design
// = ann, bob (and the group staff), staff = carl; administrators admin and
// staff; documents a, b, c.sldprt in Alpha owned by ann, ann/carl, bob;
// every latest revision "A") with its object manager installed.
class StatusVault : public ::testing::Test {
protected:
    void SetUp() override { Statuses().Load(); }

    trelStatusManager& Statuses() { return *v.Om().GetStatusManager(); }

    trelString DocFolder(const char* document)
    {
        std::string folder(document);
        folder[folder.rfind('.')] = '_';
        return v.Root() + u"projects\\Alpha\\" + U(folder) + u"\\";
    }
    // The revision's stored "Status" property.
    void SetRevisionStatus(const char* document, const char* revision, const std::string& status)
    {
        ASSERT_TRUE(trel_WriteTestFile(DocFolder(document) + U(revision) + u"\\properties.trel",
                                       trel_TableFileBytes("#D1\t3\r\nStatus\t" + status + "\t\r\n")));
        v.Om().GetDataCacheManager()->Clear();
    }
    std::string RevisionStatus(const char* document, const char* revision)
    {
        trelString status;
        bool isNew = false;
        EXPECT_TRUE(trelStatusManager::GetDocStatus(U(document), U(revision), status, isNew).IsOK());
        return trel_Utf16ToUtf8(status);
    }
    void WriteRevisions(const char* document, const std::string& rows)
    {
        ASSERT_TRUE(
            trel_WriteTestFile(DocFolder(document) + u"revisions.trel", trel_TableFileBytes("#D1\t4\r\n" + rows)));
        v.Om().GetDataCacheManager()->Clear();
    }
    void Define(const trelStatusInfo& info)
    {
        const trelError e = Statuses().SetStatusInfo(&info);
        ASSERT_TRUE(e.GetCode() == 0 || e.GetCode() == 6) << e.GetCode();
    }

    trelServerLogScope log;
    trelUserAdminFixture v;
};
