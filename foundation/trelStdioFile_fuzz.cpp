// Fuzz target: the table text reader. Each input is written as a table file
// and loaded in compact form and as rows: both must give the same rows, and
// neither may change the file.
#include "foundation/trelFileData.h"
#include "foundation/trelStdioFile.h"
#include "platform/trelFileSystem.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

trelString g_folder;
trelString g_path;

void RemoveFolder()
{
    (void)trelFileSystem::DeleteTree(g_folder);
} // at exit: nothing left to report to

std::vector<trelStringArray> ReadAll(const trelFileData& table)
{
    std::vector<trelStringArray> rows(static_cast<size_t>(table.GetRowCount()));
    for (int r = 0; r < table.GetRowCount(); ++r)
        for (int c = 0; c < table.GetColCount(); ++c)
            rows[static_cast<size_t>(r)].push_back(table.GetCellString(r, c));
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A memory file system when there is one: the reader rewrites files.
    const std::string base = trelFileSystem::IsDirectory(u"\\dev\\shm") ? "/dev/shm" : "/tmp";
    g_folder = trelFileSystem::FromNative(base + "/trel-fuzz-" + std::to_string(::getpid()));
    if (trelFileSystem::CreateDirectories(g_folder) != 0)
        std::abort();
    g_path = g_folder + u"\\t.trel";
    std::atexit(&RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<trelStringArray> read[2];
    bool loaded[2] = {false, false};
    if (trelFileSystem::WriteFile(g_path, bytes) != 0)
        std::abort();
    for (bool compact : {true, false}) {
        trelFileData table;
        loaded[compact] = table.Use(g_path, compact ? trelUse::Compact : trelUse::Rows);
        if (loaded[compact])
            read[compact] = ReadAll(table);
        if (loaded[compact] && compact && table.GetRowCount() > 0) {
            // The compact table turned into rows reads the same.
            trelFileData rows;
            trelFileData::Copy(table, rows, false);
            rows.GetObArray(true);
            if (ReadAll(rows) != read[compact])
                std::abort();
        }
        std::string now;
        if (trelFileSystem::ReadFile(g_path, now) != 0 || now != bytes)
            std::abort(); // a read never writes
    }
    if (loaded[0] != loaded[1] || read[0] != read[1])
        std::abort(); // both readers give one answer
    if (trelFileSystem::WriteFile(g_path, bytes) != 0)
        std::abort();
    trelStdioFile file;
    if (file.Open(g_path) == 0) {
        trelStringView line;
        while (file.ReadLine(line)) {
        }
    }
    return 0;
}
