#pragma once
// Test fixture of the table tests: a temporary folder with the server log
// open on every level in it, and helpers to read and write its files.
// Header only.
#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"
#include "platform/trelFaultInjection.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"
#include "testsupport/trelTempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using Rows = std::vector<trelStringArray>;

// Most tests run over both stores.
inline trelUse Store(bool compact)
{
    return compact ? trelUse::Compact : trelUse::Rows;
}

inline std::string Utf16File(trelStringView text)
{
    return "\xFF\xFE" + trel_ToUtf16LeBytes(text);
}

inline Rows RowsOf(const trelFileData& table)
{
    Rows rows;
    trelStringArray cells;
    for (int r = 0; r < table.GetRowCount(); ++r) {
        table.GetRow(r, cells);
        rows.push_back(cells);
    }
    return rows;
}

// Every test here runs with the server log open on every level, so that the
// lines the table writes can be checked.
class FileDataTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(trel_GetServerLog().Open(m_folder.Sub(u"server.log"), 0x3FFFF)); }
    void TearDown() override
    {
        trel_GetServerLog().Close();
        trel_FaultClearAll();
        trelFileData::SetCacheUpdateHook(nullptr);
        trelFileData::SetCacheWriteHook(nullptr);
        trelFileData::SetDocTypeHook(nullptr);
    }
    std::string Log()
    {
        std::string bytes;
        EXPECT_EQ(0u, trelFileSystem::ReadFile(m_folder.Sub(u"server.log"), bytes));
        return bytes;
    }
    std::string Read(const trelString& path)
    {
        std::string bytes;
        EXPECT_EQ(0u, trelFileSystem::ReadFile(path, bytes));
        return bytes;
    }
    void Write(const trelString& path, std::string_view bytes)
    {
        ASSERT_EQ(0u, trelFileSystem::WriteFile(path, bytes));
    }

    trelTempFolder m_folder;
};
