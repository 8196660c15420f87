// Fuzz target: the table text reader. Each input is written as a table file
// and loaded in compact form and as rows; every cell is then read.
#include "foundation/trelFileData.h"
#include "foundation/trelStdioFile.h"
#include "platform/trelFileSystem.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

trelString g_folder;
trelString g_path;

void RemoveFolder() { trelFileSystem::DeleteTree(g_folder); }

void ReadAll(const trelFileData& table)
{
    trelString text;
    for (int r = 0; r < table.GetRowCount(); ++r)
        for (int c = 0; c < table.GetColCount(); ++c)
            table.GetCell(r, c, text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A memory file system when there is one: the reader rewrites files.
    const std::string base = trelFileSystem::IsDirectory(u"\\dev\\shm") ? "/dev/shm" : "/tmp";
    g_folder = trelFileSystem::FromNative(base + "/trel-fuzz-" + std::to_string(::getpid()));
    trelFileSystem::CreateDirectories(g_folder);
    g_path = g_folder + u"\\t.trel";
    std::atexit(&RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (bool compact : {true, false}) {
        trelFileSystem::WriteFile(g_path, bytes);
        trelFileData table;
        if (table.Use(g_path, false, true, compact)) {
            ReadAll(table);
            if (compact && table.GetRowCount() > 0) {
                // The compact table turned into rows reads the same.
                trelFileData rows;
                trelFileData::Copy(table, rows, false);
                rows.GetObArray(true);
                ReadAll(rows);
            }
        }
    }
    trelFileSystem::WriteFile(g_path, bytes);
    trelStdioFile file;
    if (file.Open(g_path) == 0) {
        trelStringView line;
        while (file.ReadLine(line)) {
        }
    }
    return 0;
}
