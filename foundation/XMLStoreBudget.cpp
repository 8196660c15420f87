/*
 * Implements the process-wide receive budget, the move and release of reservations, and a
 * lock-free reserve. The reserve keeps the bytes in use within the capacity and raises the
 * high-water mark afterwards.
 */
#include "foundation/XMLStoreBudget.h"

XMLStoreBudget& XMLStoreBudget::ForReceivedBodies()
{
    static XMLStoreBudget budget(kDefaultCapacity);
    return budget;
}

XMLStoreBudget::Reservation& XMLStoreBudget::Reservation::operator=(Reservation&& other) noexcept
{
    if (this != &other) {
        Release();
        m_pBudget = other.m_pBudget;
        m_nBytes = other.m_nBytes;
        other.m_pBudget = nullptr;
        other.m_nBytes = 0;
    }
    return *this;
}

void XMLStoreBudget::Reservation::Release()
{
    if (m_pBudget && m_nBytes)
        m_pBudget->Give(m_nBytes);
    m_pBudget = nullptr;
    m_nBytes = 0;
}

bool XMLStoreBudget::TryReserve(size_t bytes, Reservation& out)
{
    out.Release();
    size_t inUse = m_nInUse.load();
    for (;;) {
        size_t capacity = m_nCapacity.load();
        // The first test keeps capacity - bytes from wrapping. Written this way, a request of
        // size_t(-1) is refused instead of overflowing inUse + bytes; a failed compare-exchange
        // reloads inUse and the check runs again.
        if (bytes > capacity || inUse > capacity - bytes) {
            m_nRefusals.fetch_add(1);
            return false;
        }
        if (m_nInUse.compare_exchange_weak(inUse, inUse + bytes))
            break;
    }
    size_t now = inUse + bytes;
    size_t high = m_nHighWater.load();
    while (now > high && !m_nHighWater.compare_exchange_weak(high, now)) {
    }
    out.m_pBudget = this;
    out.m_nBytes = bytes;
    return true;
}
