/*
 * Reset hands each new table to the held pointer with the ownership flag fixed at construction.
 */
#include "records/trelFileDataPtr.h"

trelFileDataPtr::~trelFileDataPtr() = default;

void trelFileDataPtr::Reset(trelFileData* table)
{
    m_table.Reset(table, m_bOwns);
}
