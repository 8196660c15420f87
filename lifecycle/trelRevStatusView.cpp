/*
 * Finds a named status's restriction entry; null when the view is inactive, the name empty,
 * unknown or unrestricted.
 */
#include "lifecycle/trelRevStatusView.h"

#include "foundation/trelStrings.h"

const trelRevStatusRestriction* trelRevStatusView::FindRestriction(trelStringView status) const
{
    if (!active || status.empty())
        return nullptr;
    for (const trelRevStatusRestriction& entry : statuses)
        if (trel_StringsEqual(entry.name, status, false))
            return entry.hasRestriction ? &entry : nullptr;
    return nullptr;
}
