#include "records/trelFileDataPtr.h"

trelFileDataPtr::~trelFileDataPtr()
{
    if (m_bOwns)
        delete m_pTable;
}

void trelFileDataPtr::Reset(trelFileData* table)
{
    if (table == m_pTable)
        return;
    if (m_pTable && m_bOwns)
        delete m_pTable;
    m_pTable = table;
}
