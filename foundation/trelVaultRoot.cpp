#include "foundation/trelVaultRoot.h"

#include "foundation/trelStrings.h"

#include <mutex>

namespace {
std::mutex g_mutex;
trelString g_root;
}

trelString trel_GetVaultRoot()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_root;
}

void trel_SetVaultRoot(trelStringView folder)
{
    trelString root(folder);
    trel_Trim(root);
    if (!root.empty() && root.back() != u'\\') root += u'\\';
    std::lock_guard<std::mutex> lock(g_mutex);
    g_root = std::move(root);
}

trelString trel_GetTransactionsFolder()
{
    trelString root = trel_GetVaultRoot();
    if (root.empty()) return root;
    return root + u"_temp\\_transactions";
}
