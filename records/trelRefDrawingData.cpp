/*
 * Builds one six-column drawing row by copying each view into an owned string in column order. The
 * row and the replace flag go to SetItemCells, whose result is returned unchanged.
 */
#include "records/trelRefDrawingData.h"

trelRefDrawingData::~trelRefDrawingData() = default;

bool trelRefDrawingData::SetItem(trelStringView name, trelStringView revision, trelStringView text,
                                 trelStringView description, trelStringView number, trelStringView project,
                                 bool replace)
{
    return SetItemCells({trelString(name), trelString(revision), trelString(text), trelString(description),
                         trelString(number), trelString(project)},
                        replace);
}
