/*
 * Serializes no fields: Write and Read only report the store's direction.
 */
#include "server/trelCheckStructureResults.h"

#include "foundation/XMLStore.h"

bool trelCheckStructureResults::Write(XMLStore& store)
{
    return store.IsWriting();
}

bool trelCheckStructureResults::Read(XMLStore& store)
{
    return store.IsReading();
}
