/*
 * Brings a vault folder into its expected layout. Run sets the root path, creates the skeleton
 * folders, installs the default revision scheme once, then walks the projects folder, checking
 * each subfolder as a project and moving aside any other entry. Wherever a folder is due but a
 * file holds its name, the file is first moved to a fresh name under _temp, or under the root when
 * _temp itself is that file. The standard library project also has its where-used tables repaired:
 * repeated rows are dropped after a backup copy is made, then rows differing only in their count
 * are merged. Every method builds its paths from m_strRoot, which Run sets, so Run must come
 * first; m_bDeleteSnapshot is set once any table needs fixing.
 */
#include "server/trelCheckStructure.h"

#include "foundation/trelErrorText.h"
#include "foundation/trelFileData.h"
#include "foundation/trelFileDataText.h"
#include "foundation/trelFileFunctions.h"
#include "foundation/trelLog.h"
#include "foundation/trelSafeName.h"
#include "foundation/trelStdioFile.h"
#include "foundation/trelStringSet.h"
#include "foundation/trelTimer.h"
#include "platform/trelCaseFold.h"
#include "platform/trelFileSystem.h"
#include "platform/trelTextConvert.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

// The vault skeleton, in the order it is made.
constexpr const char16_t* kSkeleton[] = {
    u"_temp", u"_temp\\_transactions", u"obsolete", u"projects", u"tvxrc", u"tvxrc\\groups", u"data",
};

// The scheme's final folder under the root; the scheme is written in a staging folder under _temp
// or tvxrc and moved here.
constexpr char16_t kRevisionDefFolder[] = u"tvxrc\\revision_def";

// One file of the default scheme: its file name and the key/value rows written to it in order.
struct DefaultTable {
    const char16_t* name;
    std::vector<std::pair<const char16_t*, const char16_t*>> rows;
};

// The revision scheme a new vault starts with.
const std::vector<DefaultTable>& DefaultRevisionTables()
{
    // Built on the first call; the same tables then drive both the write loop and the cache
    // notices.
    static const std::vector<DefaultTable> tables = {
        {u"options.trel",
         {{u"PRIMARY_SEPARATOR", u"-"},
          {u"SECONDARY_SEPARATOR", u""},
          {u"WORKING_COPY_IDENTIFIER", u"+"},
          {u"TRAILING_REV_OPTIONAL_FLAG", u"0"},
          {u"USE_SEQUENTIAL_REV", u"0"}}},
        {u"primary.trel", {{u"A", u"Z"}}},
        {u"secondary.trel", {{u"01", u"99"}}},
    };
    return tables;
}

// Columns of a where-used row.
constexpr int kWhereUsedCountColumn = 3;
// Each row is padded or cut to this many cells before grouping, so a shorter row gets empty
// trailing cells.
constexpr int kWhereUsedColumns = 8;

} // namespace

trelCheckStructure::trelCheckStructure() = default;
trelCheckStructure::~trelCheckStructure() = default;

void trelCheckStructure::Run(trelStringView root)
{
    m_strRoot.assign(root);
    if (m_strRoot.empty()) {
        // Every path below would name the file system's root instead.
        trel_LogMessage(TREL_LOG_ERRORA, u"trelCheckStructure::Run() -- no vault root given; nothing checked.");
        return;
    }
    // The separator lets each relative name be appended directly: a root of D:\V becomes D:\V\,
    // and "projects" then gives D:\V\projects.
    if (m_strRoot.back() != u'\\')
        m_strRoot.push_back(u'\\');

    // The list puts parents first, so "_temp" is handled before "_temp\\_transactions".
    for (const char16_t* folder : kSkeleton)
        CreateDir(folder);

    // Runs after the skeleton so that _temp and tvxrc are already there to hold the staging
    // folder.
    CreateRevisionDefinitions();

    const trelString projects = m_strRoot + u"projects";
    trelStringArray names;
    trel_ListFolder(projects, names);
    for (const trelString& name : names) {
        if (!trel_IsSafeName(name)) {
            // A name holding a separator would lead the path elsewhere.
            trel_LogMessage(TREL_LOG_ERRORA, u"trelCheckStructure: skipped the entry \"%s\" of %s: not a valid name.",
                            name, projects);
            continue;
        }
        const trelString path = projects + u"\\" + name;
        if (trel_IsDirectory(path))
            CheckProject(name);
        else
            MoveOffendingFile(path);
    }
}

// Returns true when the folder already exists or is made; false, after logging, when a file in the
// way cannot be moved or the creation fails.
bool trelCheckStructure::CreateDir(trelStringView relative)
{
    const trelString path = m_strRoot + trelString(relative);
    if (trel_IsDirectory(path))
        return true;
    if (trel_FileExists(path) && !MoveOffendingFile(path))
        return false;
    const trelWinError e = trelFileSystem::CreateDirectory(path);
    if (e == kWinErrorSuccess) {
        trel_LogMessage(TREL_LOG_DETAIL3, u"Created Directory: %s", path);
        return true;
    }
    trel_LogMessage(
        TREL_LOG_ERRORA,
        u"trelCheckStructure::CreateDir(%s) failed with error: %s (%d). Directory should be created manually.", path,
        trel_GetErrorText(e), e);
    return false;
}

// Returns false when nothing exists at the path. The destination is a new name made by
// trel_GetTempPath from "data".
bool trelCheckStructure::MoveOffendingFile(trelStringView pathView)
{
    const trelString path(pathView);
    if (!trel_FileExists(path))
        return false;
    const trelString temp = m_strRoot + u"_temp";
    // A file named _temp cannot be moved into itself, so it goes to the root instead.
    const trelString folder = trel_EqualsNoCase(path, temp) ? trel_RemoveTrailingSlash(m_strRoot) : temp;
    const trelString destination = trel_GetTempPath(folder, u"data", 6);
    // An empty name from trel_GetTempPath is reported as kWinErrorFileExists, so it is logged like
    // any failed move.
    const trelWinError e = destination.empty() ? kWinErrorFileExists : trelFileSystem::Move(path, destination, false);
    if (e != kWinErrorSuccess) {
        trel_LogMessage(TREL_LOG_ERRORA,
                        u"Could not move offending file: %s to temporary location: %s. Error: %s (%d).", path,
                        destination, trel_GetErrorText(e), e);
        return false;
    }
    trel_LogMessage(TREL_LOG_DETAIL2, u"Moved offending file: %s to temporary location: %s", path, destination);
    return true;
}

void trelCheckStructure::CheckProject(trelStringView project)
{
    // Checked here too because the name is joined straight into the project paths below.
    if (!trel_IsSafeName(project)) {
        trel_LogMessage(TREL_LOG_ERRORA, u"trelCheckStructure: skipped the project \"%s\": not a valid name.",
                        trelString(project));
        return;
    }
    trel_LogMessage(TREL_LOG_DETAIL2, u"Checked project: %s", trelString(project));
    // Counted before its subfolders are made, so a project whose subfolders fail is still counted.
    m_results.CountProject();

    const trelString relative = u"projects\\" + trelString(project);
    CreateDir(relative + u"\\obsolete");
    CreateDir(relative + u"\\tvxrc");
    CreateDir(relative + u"\\latest");

    // Only the standard library project, matched without regard to case, has its where-used tables
    // checked.
    if (trel_EqualsNoCase(project, kStandardLibraryProject))
        FixWhereUsedTables(m_strRoot + relative);
}

// The default scheme is made in a staging folder and moved into place whole,
// so that a failure never leaves a partial scheme behind: the folder's
// presence alone keeps later runs from writing it.
void trelCheckStructure::CreateRevisionDefinitions()
{
    const trelString target = m_strRoot + kRevisionDefFolder;
    if (trel_IsDirectory(target))
        return;
    if (trel_FileExists(target) && !MoveOffendingFile(target))
        return;

    const trelString temp = m_strRoot + u"_temp";
    // Staging prefers _temp; when _temp is not a folder, tvxrc is used instead.
    const trelString stagingParent = trel_IsDirectory(temp) ? temp : m_strRoot + u"tvxrc";
    // A start that ended while it staged the scheme left its staging folder:
    // nothing else uses those names, and nothing would ever remove them.
    for (const trelString& parent : {temp, m_strRoot + u"tvxrc"}) {
        std::vector<trelFileInfo> entries;
        if (trelFileSystem::ListDirectory(parent, entries) != kWinErrorSuccess)
            continue;
        for (const trelFileInfo& entry : entries) {
            // Only real folders whose names begin with the 13 characters "revision_def_" are
            // removed; symbolic links are left alone.
            if (!entry.isDirectory || entry.isSymlink || entry.name.compare(0, 13, u"revision_def_") != 0)
                continue;
            const trelWinError gone = trelFileSystem::DeleteTree(parent + u"\\" + entry.name);
            if (gone != kWinErrorSuccess)
                trel_LogMessage(TREL_LOG_ERRORA, u"trelCheckStructure: could not remove the staging folder %s: %s (%d)",
                                parent + u"\\" + entry.name, trel_GetErrorText(gone), gone);
        }
    }
    const trelString staging = trel_GetTempPath(stagingParent, u"revision_def", 6);
    trelWinError e = staging.empty() ? kWinErrorFileExists : trelFileSystem::CreateDirectory(staging);
    if (e != kWinErrorSuccess) {
        trel_LogMessage(
            TREL_LOG_ERRORA,
            u"trelCheckStructure::CreateDir(%s) failed with error: %s (%d). Directory should be created manually.",
            target, trel_GetErrorText(e), e);
        return;
    }

    bool written = true;
    for (const DefaultTable& table : DefaultRevisionTables()) {
        trelFileData data;
        for (const auto& row : table.rows)
            data.AddKeyValueRow(row.first, row.second);
        const trelString path = staging + u"\\" + table.name;
        // The table's own path names its final place, while Flush writes it at the staging path.
        data.SetFilePath(target + u"\\" + table.name);
        if (!data.Flush(path, true)) {
            trel_LogMessage(TREL_LOG_ERRORA, u"trelCheckStructure: could not write the revision scheme file %s.",
                            target + u"\\" + table.name);
            written = false;
            break;
        }
    }
    // A failed write was already logged, so only a failed move is logged here; either way the
    // staging folder is deleted and the target stays absent, so a later run tries again.
    e = written ? trelFileSystem::Move(staging, target, false) : kWinErrorWriteFault;
    if (e != kWinErrorSuccess) {
        if (written)
            trel_LogMessage(
                TREL_LOG_ERRORA,
                u"trelCheckStructure::CreateDir(%s) failed with error: %s (%d). Directory should be created manually.",
                target, trel_GetErrorText(e), e);
        uint32_t deleteError = 0;
        trel_DeleteDirectory(staging, deleteError);
        return;
    }
    trel_LogMessage(TREL_LOG_DETAIL3, u"Created Directory: %s", target);
    // The cache is told only after the move, using the final paths of the files.
    for (const DefaultTable& table : DefaultRevisionTables())
        trelFileData::NotifyCacheUpdate(target + u"\\" + table.name);
}

void trelCheckStructure::FixWhereUsedTables(const trelString& projectFolder)
{
    trelTimer timer;
    timer.Start();
    int fixed = 0;
    trelStringArray names;
    trel_ListFolder(projectFolder, names);
    for (const trelString& name : names) {
        if (!trel_IsSafeName(name))
            continue;
        // Each document folder's table lives at <project>\<name>\Not Revision
        // Managed\whereused.trel; a missing table does not count.
        if (FixWhereUsedTable(projectFolder + u"\\" + name + u"\\Not Revision Managed\\whereused.trel"))
            ++fixed;
    }
    timer.Stop();
    // Counts tables that had repeated rows, including those whose backup or rewrite then failed.
    if (fixed > 0)
        trel_LogMessage(TREL_LOG_NORMAL,
                        u"trelCheckStructure on Gearcrate References. Documents: %d  Fix time: %.2f sec.", fixed,
                        timer.GetElapsedSeconds());
}

bool trelCheckStructure::FixWhereUsedTable(const trelString& path)
{
    std::vector<trelString> lines;
    {
        trelStdioFile file;
        const uint32_t e = file.Open(path);
        // A missing table is not an error and is skipped without a log entry.
        if (e == kWinErrorFileNotFound || e == kWinErrorPathNotFound)
            return false;
        if (e != 0) {
            trel_LogMessage(TREL_LOG_ERRORB, u"Error opening whereused.trel to check: %s. %s (%d)", path,
                            trel_GetErrorText(e), e);
            return false;
        }
        trelString line;
        while (file.ReadLine(line))
            lines.push_back(line);
    }

    trelString header;
    bool haveHeader = false;
    int headerLines = 0;
    size_t rowCount = 0;
    // Lines starting with '#' are headers: the first is kept for the rewrite, and a second one
    // starting "#D" gives the row count read from position 2 up to the first tab, so "#D42\tx"
    // gives 42.
    for (const trelString& line : lines) {
        if (line.empty() || line[0] != u'#')
            continue;
        ++headerLines;
        if (headerLines == 1) {
            header = line;
            haveHeader = true;
        } else if (headerLines == 2 && line.size() > 1 && line[1] == u'D') {
            const size_t tab = line.find(u'\t');
            if (tab != trelString::npos)
                rowCount = static_cast<size_t>(std::max(0, trelFileDataText::LeadingInt(line.substr(2, tab - 2))));
        }
    }
    // The header's count only sizes the set; it never asks for more than the
    // file's lines can fill.
    rowCount = std::min(rowCount, lines.size());
    // The set is sized to 130% of the count, at least 13: a count of 100 gives 130, a count of 0
    // gives 13.
    trelStringSet seen(true, static_cast<int>(std::max<size_t>(rowCount * 13 / 10, 13)));
    std::vector<trelString> distinct;
    bool duplicate = false;
    // Only exact repeats are dropped; each row keeps the place of its first appearance.
    for (const trelString& line : lines) {
        if (!line.empty() && line[0] == u'#')
            continue;
        if (seen.Contains(line)) {
            duplicate = true;
            continue;
        }
        seen.Add(line, 1);
        distinct.push_back(line);
    }
    // From here on the result is true, even when the backup or rewrite below fails.
    if (!duplicate)
        return false;

    // Set as soon as a repeat is found, before any file is touched.
    m_bDeleteSnapshot = true;
    trel_LogMessage(TREL_LOG_NORMAL, u"Need to fix whereused file: %s", path);

    // Without its copy the table is not touched.
    const trelString backup = path + u".back";
    trelWinError e = trelFileSystem::CopyFile(path, backup, false);
    if (e != kWinErrorSuccess) {
        trel_LogMessage(TREL_LOG_ERRORB, u"Could not copy whereused file: %s to %s. %s (%d)", path, backup,
                        trel_GetErrorText(e), e);
        return true;
    }

    // The rewritten text starts with a byte order mark and ends each line with CRLF; only the
    // first '#' line is written back, so the "#D" count line is dropped.
    trelString text(1, u'\xFEFF');
    if (haveHeader)
        text += header + u"\r\n";
    for (const trelString& line : distinct)
        text += line + u"\r\n";
    // Replaced whole, so a failed rewrite leaves the original table in place next to its backup.
    e = trelFileSystem::ReplaceFileAtomic(path, trel_ToUtf16LeBytes(text));
    if (e != kWinErrorSuccess) {
        trel_LogMessage(TREL_LOG_ERRORB, u"Could not rewrite whereused file: %s. %s (%d)", path, trel_GetErrorText(e),
                        e);
        return true;
    }
    // Merging works on the table already freed of exact repeats.
    MergeWhereUsedRows(path);
    return true;
}

// Rows that differ only in their count column become one row with the
// smallest count; rows with the count 0 stay as they are.
void trelCheckStructure::MergeWhereUsedRows(const trelString& path)
{
    trelFileData table;
    if (!table.Use(path, trelUse::Rows))
        return;
    const int columns = table.GetColCount();
    // Tables of any width other than 7 or 8 columns are left unmerged.
    if (columns != 7 && columns != 8)
        return;
    const int indexColumn = table.GetIndexColumn();

    struct Group {
        trelStringArray cells; // the row with the smallest count
        int count = 0;
    };
    std::vector<trelStringArray> kept;
    std::vector<Group> groups;
    std::map<trelStringArray, size_t> groupOf;
    for (int row = 0; row < table.GetRowCount(); ++row) {
        trelStringArray cells;
        table.GetRow(row, cells);
        cells.resize(kWhereUsedColumns);
        const int count = trelFileDataText::LeadingInt(cells[kWhereUsedCountColumn]);
        // Rows whose count reads as 0 skip grouping and are all kept, repeats included.
        if (count == 0) {
            kept.push_back(std::move(cells));
            continue;
        }
        // The key is the row minus its count cell: rows "a b c 5 e f g h" and "a b c 2 e f g h"
        // share a key and merge into the row with 2.
        trelStringArray key = cells;
        if (indexColumn == kWhereUsedCountColumn)
            key.pop_back(); // the eighth cell takes no part then
        key.erase(key.begin() + kWhereUsedCountColumn);
        const auto found = groupOf.find(key);
        if (found == groupOf.end()) {
            groupOf.emplace(std::move(key), groups.size());
            groups.push_back(Group{std::move(cells), count});
        } else if (count < groups[found->second].count) {
            groups[found->second] = Group{std::move(cells), count};
        }
    }

    // Row order changes: zero-count rows come first, then one row per group in first-seen order;
    // the index column is carried over.
    trelFileData rebuilt;
    for (const trelStringArray& cells : kept)
        rebuilt.AddRowFromArray(cells);
    for (const Group& group : groups)
        rebuilt.AddRowFromArray(group.cells);
    rebuilt.SetIndexColumn(indexColumn);
    if (!rebuilt.Flush(path))
        trel_LogMessage(TREL_LOG_ERRORB, u"Could not rewrite whereused file: %s.", path);
}
