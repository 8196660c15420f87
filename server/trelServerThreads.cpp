#include "server/trelServerThreads.h"

#include <mutex>

namespace {
std::mutex g_lock;
trelServerThreadCreators g_creators;
}  // namespace

void trel_SetServerThreadCreators(const trelServerThreadCreators& creators)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_creators = creators;
}

trelServerThreadCreators trel_GetServerThreadCreators()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_creators;
}
