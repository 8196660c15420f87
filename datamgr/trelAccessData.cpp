/*
 * Finds a name's row in an access table and maps the third column to allow, deny or absent.
 */
#include "datamgr/trelAccessData.h"

#include "foundation/trelFileData.h"
#include "foundation/trelLog.h"

trelAccessData::Entry trelAccessData::UserInDataFile(const trelFileData& table, trelStringView name)
{
    const int row = table.LookupIndex(name);
    if (row < 0)
        return kAbsent;
    const trelString access = table.GetCellString(row, 2);
    // Missing rows and unknown text both give kAbsent, so callers cannot tell them apart.
    if (access.empty() || access == u"+")
        return kAllow;
    if (access == u"-")
        return kDeny;
    trel_LogMessage(TREL_LOG_ERRORA,
                    u"trelAccessData::UserInDataFile() -- Error in data file: %s. Column for access type contains: "
                    u"(%s) on row: %d",
                    table.GetFilePath(), access, row);
    return kAbsent;
}
