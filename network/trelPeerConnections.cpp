/*
 * Counts how many connections each peer address holds on one port and refuses a new one once its
 * address is at the cap. TryTake raises the address's count under the mutex and returns a Slot
 * that holds a shared pointer to the table; the Slot's Release, or its destructor, hands the count
 * back through Give. CapSetting reads a port's cap from the server settings and keeps it below the
 * pool's size.
 */
#include "network/trelPeerConnections.h"

#include "foundation/trelRegistryAccess.h"

#include <algorithm>

// m_pTable is reset after the count is handed back, so a second Release, or the destructor after
// one, gives nothing back twice.
void trelPeerConnections::Slot::Release()
{
    if (m_pTable) {
        m_pTable->Give(m_strAddress);
        m_pTable.reset();
    }
}

std::shared_ptr<trelPeerConnections> trelPeerConnections::Make(uint32_t cap)
{
    return std::make_shared<trelPeerConnections>(cap);
}

trelPeerConnections::Slot trelPeerConnections::TryTake(const std::shared_ptr<trelPeerConnections>& self,
                                                       trelStringView address)
{
    Slot slot;
    {
        trelPlainLock lock(m_lock);
        // operator[] adds a zero entry for a new address. Since the cap is at least 1, a refusal
        // always finds an entry that is already at the cap, so no zero entry is ever left behind.
        uint32_t& count = m_counts[trelString(address)];
        if (count >= m_nCap)
            return slot;
        ++count;
    }
    // The slot is filled outside the lock; the count was already taken above.
    slot.m_pTable = self;
    slot.m_strAddress = trelString(address);
    return slot;
}

uint32_t trelPeerConnections::GetCount(trelStringView address)
{
    trelPlainLock lock(m_lock);
    auto it = m_counts.find(trelString(address));
    return it == m_counts.end() ? 0 : it->second;
}

void trelPeerConnections::Give(const trelString& address)
{
    trelPlainLock lock(m_lock);
    auto it = m_counts.find(address);
    if (it == m_counts.end())
        return;
    // An address without connections costs nothing.
    if (--it->second == 0)
        m_counts.erase(it);
}

// For example, a pool of 16 with the value set to 20 gives 15, a value of 0 gives 1, and a pool of
// 1 gives 1. Keeping highest at 1 or more keeps the clamp's bounds in order.
uint32_t trelPeerConnections::CapSetting(trelStringView valueName, uint32_t defaultCap, uint32_t poolSize)
{
    const uint32_t cap = trel_GetServerRegDWORD(valueName, defaultCap);
    const uint32_t highest = poolSize > 1 ? poolSize - 1 : 1;
    return std::clamp<uint32_t>(cap, 1, highest);
}
