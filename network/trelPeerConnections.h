#pragma once
// How many connections of one peer address a port serves at once. A port's
// workers are few (the admin port's 16) or bounded (255 per pool); one
// address that opens them all and then sends slowly would lock every other
// client out. Each port keeps one table with a cap below its pool's size: a
// connection beyond the cap of its address is closed unanswered by the
// listener, and the refusal is logged once a minute per address (with its
// count, trelRepeatedLogLines.h).
//
// Thread-safety: TryTake on the listener's thread, a Slot given back on any
// thread (the worker's, when its request ends); one mutex guards the table.
// The table lives as long as its last slot (slots share it).
#include "platform/trelPlainMutex.h"
#include "platform/trelString.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

class trelPeerConnections {
public:
    // One connection's place, given back when destroyed or Released.
    class Slot {
    public:
        Slot() = default;
        ~Slot() { Release(); }
        Slot(Slot&& other) noexcept = default;
        Slot& operator=(Slot&& other) noexcept
        {
            if (this != &other) {
                Release();
                m_pTable = std::move(other.m_pTable);
                m_strAddress = std::move(other.m_strAddress);
            }
            return *this;
        }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

        bool IsHeld() const { return m_pTable != nullptr; }
        void Release();

    private:
        friend class trelPeerConnections;
        std::shared_ptr<trelPeerConnections> m_pTable;
        trelString m_strAddress;
    };

    // cap: connections one address may hold at once (at least 1).
    static std::shared_ptr<trelPeerConnections> Make(uint32_t cap);

    // A place for a connection of the address; an empty slot when the
    // address holds the cap already. An unknown (empty) address counts as
    // one address of its own.
    Slot TryTake(const std::shared_ptr<trelPeerConnections>& self, trelStringView address);

    uint32_t GetCap() const { return m_nCap; }
    // Connections the address holds now (tests).
    uint32_t GetCount(trelStringView address);

    // The cap a port uses: the server value of that name (default given),
    // brought into 1 .. poolSize - 1 so that one address never fills the
    // pool (1 for a pool of 1).
    static uint32_t CapSetting(trelStringView valueName, uint32_t defaultCap, uint32_t poolSize);

    explicit trelPeerConnections(uint32_t cap) : m_nCap(cap < 1 ? 1 : cap) {}

private:
    void Give(const trelString& address);

    const uint32_t m_nCap;
    trelPlainMutex m_lock;
    std::unordered_map<trelString, uint32_t> m_counts TREL_GUARDED_BY(m_lock);
};

// The server values of the ports' limits on slow and crowding peers (each a
// DWORD under the server key).
// Connections one address may hold on the admin port (default 8 of its 16
// workers) and on the data and request ports (default 128 of 255).
inline constexpr char16_t TREL_ADMIN_PEER_CAP_VALUE[] = u"Admin Port Connections Per Address";
inline constexpr uint32_t TREL_ADMIN_PEER_CAP_DEFAULT = 8;
inline constexpr char16_t TREL_DATA_PEER_CAP_VALUE[] = u"Data Port Connections Per Address";
inline constexpr char16_t TREL_REQUEST_PEER_CAP_VALUE[] = u"Request Port Connections Per Address";
inline constexpr uint32_t TREL_POOL_PEER_CAP_DEFAULT = 128;
// Milliseconds an admin connection has for its whole request frame (before
// the login), and a data connection for its request code and fields (an
// upload's name and length) from the moment it is taken.
inline constexpr char16_t TREL_ADMIN_FRAME_DEADLINE_VALUE[] = u"Admin Frame Deadline";
inline constexpr char16_t TREL_DATA_HEADER_DEADLINE_VALUE[] = u"Data Header Deadline";
inline constexpr uint32_t TREL_HEADER_DEADLINE_DEFAULT_MS = 5000;
// An upload's body must bring at least this many bytes per second (0: no
// minimum), counted over each span of "Upload Rate Span" milliseconds.
inline constexpr char16_t TREL_UPLOAD_MIN_RATE_VALUE[] = u"Upload Minimum Rate";
inline constexpr uint32_t TREL_UPLOAD_MIN_RATE_DEFAULT = 1024;
inline constexpr char16_t TREL_UPLOAD_RATE_SPAN_VALUE[] = u"Upload Rate Span";
inline constexpr uint32_t TREL_UPLOAD_RATE_SPAN_DEFAULT_MS = 10000;
