#pragma once
// Failed logins counted by peer address, shared by the request and admin
// ports, so that password guessing gets slow and leaves a trace.
//
// A login fails when its check answers 23 (unknown user), 30 (wrong
// password) or 1005 (not an administrator, admin port); 16 (the user list
// could not be locked) is the server's trouble and does not count. The
// answers themselves stay as they are.
//
// Delay: while an address has failed more than kFreeFailures times in the
// last minute, each of its logins waits before it is checked: the login that
// would be its 11th failure 125 ms, then twice as long for each further one,
// up to kMaxDelayMs (2 s). The wait is the same whatever the password turns
// out to be, since it comes before the check, so its length tells nothing.
// Nothing is locked while a login waits (the admin port waits before it
// takes the administration mutex); the waiting worker is held for the delay
// and no longer, and ends its wait at once when the server shuts down. At
// most kMaxWaitingPerAddress logins of one address wait at once: a further
// one is neither checked nor answered, its connection is closed, so one
// address cannot hold more workers than that. Addresses without failures
// cost nothing but one lookup.
//
// Log: failures are written at ErrorA, at most one line per address per
// minute: the first failure at once, the later ones counted and written with
// their number at the first login (of any address) a minute or more after
// the address's last line. The line holds the count, the seconds between the
// first and the last failure it counts, the last user name, answer and port.
// User names in the line are cut to 64 characters and control characters
// become '?'.
//
// Concurrency: one mutex guards the table; nothing is called under it (log
// lines are written after it is released) and no other lock is taken while
// it is held. The table forgets an address a minute after its last failure
// and last line, and keeps at most kMaxAddresses (the quietest go first).
#include "platform/trelPlainMutex.h"
#include "platform/trelSocket.h"
#include "platform/trelString.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <sys/socket.h>
#include <unordered_map>
#include <vector>

class trelEvent;

class trelLoginThrottle {
public:
    static constexpr int kFreeFailures = 10;
    static constexpr int64_t kWindowMs = 60000;
    static constexpr uint32_t kFirstDelayMs = 125;
    static constexpr uint32_t kMaxDelayMs = 2000;
    static constexpr int kMaxWaitingPerAddress = 8;
    static constexpr size_t kMaxAddresses = 4096;

    // Milliseconds of a monotonic clock.
    using Clock = std::function<int64_t()>;
    // Waits ms for a login of address; the default waits on the stop event.
    using Waiter = std::function<void(trelStringView address, uint32_t ms)>;

    trelLoginThrottle() = default;
    trelLoginThrottle(const trelLoginThrottle&) = delete;
    trelLoginThrottle& operator=(const trelLoginThrottle&) = delete;

    // The one throttle of the process.
    static trelLoginThrottle& Instance();

    // The address of a connected socket's peer without its port ("127.0.0.2";
    // an IPv4 peer of an IPv6 socket in its IPv4 form); empty when unknown.
    static trelString PeerAddress(trelSocketHandle s);
    // The same of an address as accept or getpeername gave it.
    static trelString AddressText(const sockaddr_storage& peer);

    // The delay before a login checked after `failures` failures of its
    // address in the last minute.
    static uint32_t DelayAfter(int failures);

    // One login of an address, from before its check to its end; it gives
    // its waiting place back when destroyed.
    class Login {
    public:
        Login() = default;
        ~Login() { Leave(); }
        Login(Login&& other) noexcept;
        Login& operator=(Login&& other) noexcept;
        Login(const Login&) = delete;
        Login& operator=(const Login&) = delete;

        // False: every waiting place of the address is taken; the login must
        // not be checked, and its connection is closed unanswered.
        bool IsAdmitted() const { return m_bAdmitted; }
        uint32_t GetDelayMs() const { return m_nDelayMs; }
        const trelString& GetAddress() const { return m_strAddress; }

    private:
        friend class trelLoginThrottle;
        void Leave();

        trelLoginThrottle* m_pThrottle = nullptr;
        trelString m_strAddress;
        uint32_t m_nDelayMs = 0;
        bool m_bAdmitted = true;
        bool m_bHoldsPlace = false;
    };

    // Starts a login of the address: its delay, and whether it may go on.
    Login Begin(trelStringView address);
    // Waits the login's delay (at once when it has none); ends early when
    // stop is set. Holds no lock.
    void Wait(const Login& login, trelEvent* stop);
    // Records the answer of the login's check (port: "request" or "admin",
    // for the log line).
    void Finish(const Login& login, trelStringView user, int32_t code, trelStringView port);

    static bool IsFailure(int32_t code) { return code == 23 || code == 30 || code == 1005; }

    // Failures of the address in the last minute, counted up to
    // kFreeFailures + 5 (all that the longest delay needs).
    int GetRecentFailures(trelStringView address);

    // Tests: the clock and the wait (null: the real ones back), and a table
    // emptied.
    void SetClockForTests(Clock clock);
    void SetWaiterForTests(Waiter waiter);
    void ResetForTests();

private:
    struct Peer {
        std::deque<int64_t> failures; // the latest failures, newest last
        int waiting = 0;              // logins holding a waiting place
        bool logged = false;          // a line was written for it
        int64_t lastLine = 0;
        int unlogged = 0; // failures since the last line
        int64_t firstUnlogged = 0;
        int64_t lastFailure = 0;
        trelString lastUser;
        int32_t lastCode = 0;
        trelString lastPort;
    };

    int64_t Now() TREL_REQUIRES(m_lock);
    static void Prune(Peer& peer, int64_t now);
    static trelString LineFor(const trelString& address, Peer& peer, int64_t now);
    // Writes due lines of quiet addresses and forgets idle ones (at most
    // once a second); lines are appended to `lines`.
    void Sweep(int64_t now, std::vector<trelString>& lines) TREL_REQUIRES(m_lock);
    void Release(const trelString& address);

    trelPlainMutex m_lock;
    std::unordered_map<trelString, Peer> m_peers TREL_GUARDED_BY(m_lock);
    int64_t m_nLastSweep TREL_GUARDED_BY(m_lock) = 0;
    Clock m_clock TREL_GUARDED_BY(m_lock);
    Waiter m_waiter TREL_GUARDED_BY(m_lock);
};
