/*
 * Builds the process-wide set of reserved property names with their reserved values; the
 * function-local static is constructed once, on first use.
 */
#include "datamgr/trelCustPropReserved.h"

trelCustPropReserved::trelCustPropReserved() : trelStringSet(false, 257)
{
    Add(u"Description", 2);
    Add(u"Number", 2);
    Add(u"Revision", 1);
    Add(u"Author", 1);
    Add(u"Project", 1);
    Add(u"Status", 1);
}

const trelCustPropReserved& trelCustPropReserved::Instance()
{
    static const trelCustPropReserved instance;
    return instance;
}
