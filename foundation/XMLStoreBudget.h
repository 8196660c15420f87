#pragma once
// The bytes that received messages may hold at once: a message store that
// is given a budget reserves a message's announced length from it before it
// keeps any byte of the message, and a length that does not fit is refused
// (Load answers false) without anything being read or reserved.
//
// One process-wide budget, ForReceivedBodies, covers the request bodies of
// the request and admin ports. Its reservations are handed from the store to
// the worker and kept until the request ends, so that the records read from
// the bodies are covered as well; what a request holds beyond its message is
// its parsed record, a small multiple of the message.
//
// The counters are atomics and no lock is taken: reserving and releasing
// cost one compare-and-swap each, and the budget is never exceeded, whatever
// the threads do (a reservation that would pass the capacity fails instead).
#include <atomic>
#include <cstddef>

class XMLStoreBudget {
public:
    // 128 MiB: many times the largest request record, far below the memory
    // of the smallest machine the server runs on.
    static constexpr size_t kDefaultCapacity = size_t(128) << 20;

    explicit XMLStoreBudget(size_t capacity) : m_nCapacity(capacity) {}
    XMLStoreBudget(const XMLStoreBudget&) = delete;
    XMLStoreBudget& operator=(const XMLStoreBudget&) = delete;

    // The budget of the request bodies being received by the ports.
    static XMLStoreBudget& ForReceivedBodies();

    // Bytes held out of a budget; given back when it is released or
    // destroyed. An empty reservation holds nothing.
    class Reservation {
    public:
        Reservation() = default;
        ~Reservation() { Release(); }
        Reservation(Reservation&& other) noexcept : m_pBudget(other.m_pBudget), m_nBytes(other.m_nBytes)
        {
            other.m_pBudget = nullptr;
            other.m_nBytes = 0;
        }
        Reservation& operator=(Reservation&& other) noexcept;
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;

        size_t GetBytes() const { return m_nBytes; }
        void Release();

    private:
        friend class XMLStoreBudget;
        XMLStoreBudget* m_pBudget = nullptr;
        size_t m_nBytes = 0;
    };

    // Reserves bytes into out (which gives back what it held first); false,
    // and out left empty, when they do not fit beside what is held already.
    bool TryReserve(size_t bytes, Reservation& out);

    size_t GetCapacity() const { return m_nCapacity.load(); }
    // A smaller capacity refuses new reservations until enough is released;
    // held ones are kept.
    void SetCapacity(size_t capacity) { m_nCapacity.store(capacity); }
    size_t GetInUse() const { return m_nInUse.load(); }
    // The most bytes held at once since the last ResetHighWater.
    size_t GetHighWater() const { return m_nHighWater.load(); }
    void ResetHighWater() { m_nHighWater.store(m_nInUse.load()); }
    // Reservations refused since the budget was made.
    size_t GetRefusals() const { return m_nRefusals.load(); }

private:
    void Give(size_t bytes) { m_nInUse.fetch_sub(bytes); }

    std::atomic<size_t> m_nCapacity;
    std::atomic<size_t> m_nInUse{0};
    std::atomic<size_t> m_nHighWater{0};
    std::atomic<size_t> m_nRefusals{0};
};
