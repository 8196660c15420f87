/*
 * Builds one six-column reference row by copying each view into an owned string in column order.
 * The row and the replace flag go to SetItemCells, whose result is returned unchanged.
 */
#include "records/trelReferenceData.h"

trelReferenceData::~trelReferenceData() = default;

bool trelReferenceData::SetItem(trelStringView name, trelStringView revision, trelStringView count,
                                trelStringView description, trelStringView number, trelStringView project, bool replace)
{
    return SetItemCells({trelString(name), trelString(revision), trelString(count), trelString(description),
                         trelString(number), trelString(project)},
                        replace);
}
