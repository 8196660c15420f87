/*
 * Wraps the five texts of one using document in column order and passes them, with the replace
 * flag, to SetItemCells.
 */
#include "records/trelWhereUsedData.h"

trelWhereUsedData::~trelWhereUsedData() = default;

bool trelWhereUsedData::SetItem(trelStringView name, trelStringView revision, trelStringView number,
                                trelStringView description, trelStringView project, bool replace)
{
    return SetItemCells(
        {trelString(name), trelString(revision), trelString(number), trelString(description), trelString(project)},
        replace);
}
