/*
 * Counts failed logins per peer address in one process-wide table and turns the recent ones into a
 * delay and a log line. A caller takes a Login from Begin, calls Wait, runs its own check, then
 * reports the answer to Finish. The Login's destructor gives back any waiting place Begin took.
 * Begin and Finish both sweep the table, and the lines they gather under the mutex are written
 * only after it is released.
 */
#include "network/trelLoginThrottle.h"

#include "foundation/trelLog.h"
#include "platform/trelEvent.h"
#include "platform/trelTextConvert.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

// What a log line shows of a user name.
trelString ShownUser(trelStringView user)
{
    constexpr size_t kMaxShown = 64;
    trelString shown(user.substr(0, kMaxShown));
    for (char16_t& c : shown)
        if (c < 0x20 || c == 0x7F)
            c = u'?';
    return shown;
}

} // namespace

trelLoginThrottle& trelLoginThrottle::Instance()
{
    // A function-local static, built once on first call even when threads race, so both ports
    // share one table.
    static trelLoginThrottle throttle;
    return throttle;
}

trelString trelLoginThrottle::PeerAddress(trelSocketHandle s)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // Fails for a socket without a connected peer, and the caller then gets an empty address.
    if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return trelString();
    return AddressText(peer);
}

trelString trelLoginThrottle::AddressText(const sockaddr_storage& peer)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
        if (!::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text))
            return trelString();
    } else if (peer.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        // An IPv4 peer of a dual-stack socket arrives as ::ffff:a.b.c.d; printing its last four
        // bytes as IPv4 puts it under the same key as a plain IPv4 peer.
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            if (!::inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text))
                return trelString();
        } else if (!::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) {
            return trelString();
        }
    } else {
        return trelString();
    }
    return trel_Utf8ToUtf16(text);
}

uint32_t trelLoginThrottle::DelayAfter(int failures)
{
    if (failures < kFreeFailures)
        return 0;
    // Four doublings are enough, since 125 << 4 already reaches the 2000 ms maximum; 12 failures
    // give 2 doublings and 500 ms, and 1000 failures give 2000 ms.
    int doublings = std::min(failures - kFreeFailures, 4);
    return std::min(kMaxDelayMs, kFirstDelayMs << doublings);
}

// ---- Login ----

trelLoginThrottle::Login::Login(Login&& other) noexcept
    : m_pThrottle(other.m_pThrottle), m_strAddress(std::move(other.m_strAddress)), m_nDelayMs(other.m_nDelayMs),
      m_bAdmitted(other.m_bAdmitted), m_bHoldsPlace(other.m_bHoldsPlace)
{
    // Only the moved-to Login may release the place, or the address's waiting count would drop
    // twice.
    other.m_bHoldsPlace = false;
}

trelLoginThrottle::Login& trelLoginThrottle::Login::operator=(Login&& other) noexcept
{
    if (this != &other) {
        // Gives back this Login's own place before it takes over the other's.
        Leave();
        m_pThrottle = other.m_pThrottle;
        m_strAddress = std::move(other.m_strAddress);
        m_nDelayMs = other.m_nDelayMs;
        m_bAdmitted = other.m_bAdmitted;
        m_bHoldsPlace = other.m_bHoldsPlace;
        other.m_bHoldsPlace = false;
    }
    return *this;
}

void trelLoginThrottle::Login::Leave()
{
    // The entry is still there: neither Sweep loop drops an address whose waiting count is above
    // zero.
    if (m_bHoldsPlace && m_pThrottle)
        m_pThrottle->Release(m_strAddress);
    m_bHoldsPlace = false;
}

// ---- the table ----

int64_t trelLoginThrottle::Now()
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void trelLoginThrottle::Prune(Peer& peer, int64_t now)
{
    // Failures are kept oldest first, so popping from the front leaves exactly those younger than
    // a minute.
    while (!peer.failures.empty() && now - peer.failures.front() >= kWindowMs)
        peer.failures.pop_front();
}

trelString trelLoginThrottle::LineFor(const trelString& address, Peer& peer, int64_t now)
{
    // Rounds up to whole seconds: 1500 ms between the first and last counted failure gives 2, and
    // a single failure gives 0.
    int64_t span = (peer.lastFailure - peer.firstUnlogged + 999) / 1000;
    trelString line =
        trel_Format(u"Failed logins from %s: %d in %d s (last: user \"%s\", error %d, %s port).", address,
                    peer.unlogged, static_cast<int>(span), ShownUser(peer.lastUser), peer.lastCode, peer.lastPort);
    peer.logged = true;
    peer.lastLine = now;
    peer.unlogged = 0;
    return line;
}

void trelLoginThrottle::Sweep(int64_t now, std::vector<trelString>& lines)
{
    // The size check lets an overfull table be trimmed even within a second of the last sweep.
    if (now - m_nLastSweep < 1000 && m_peers.size() <= kMaxAddresses)
        return;
    m_nLastSweep = now;
    for (auto it = m_peers.begin(); it != m_peers.end();) {
        Peer& peer = it->second;
        Prune(peer, now);
        bool lineDue = now - peer.lastLine >= kWindowMs;
        if (peer.unlogged > 0 && lineDue)
            lines.push_back(LineFor(it->first, peer, now));
        // An address is forgotten only when nothing of it remains: no failure in the window, no
        // unwritten count, no waiting login, and a minute since its last line.
        if (peer.failures.empty() && peer.unlogged == 0 && peer.waiting == 0 && now - peer.lastLine >= kWindowMs)
            it = m_peers.erase(it);
        else
            ++it;
    }
    // Still too many: forget the quietest (their pending counts are written).
    while (m_peers.size() > kMaxAddresses) {
        auto quietest = m_peers.end();
        for (auto it = m_peers.begin(); it != m_peers.end(); ++it)
            if (it->second.waiting == 0 &&
                (quietest == m_peers.end() || it->second.lastFailure < quietest->second.lastFailure))
                quietest = it;
        // Every remaining address has waiting logins, so the table stays over the limit until they
        // release.
        if (quietest == m_peers.end())
            break;
        if (quietest->second.unlogged > 0)
            lines.push_back(LineFor(quietest->first, quietest->second, now));
        m_peers.erase(quietest);
    }
}

static void WriteLines(const std::vector<trelString>& lines)
{
    for (const trelString& line : lines)
        trel_LogMessage(TREL_LOG_ERRORA, u"%s", line);
}

trelLoginThrottle::Login trelLoginThrottle::Begin(trelStringView address)
{
    Login login;
    login.m_pThrottle = this;
    login.m_strAddress = trelString(address);
    std::vector<trelString> lines;
    {
        trelPlainLock hold(m_lock);
        int64_t now = Now();
        Sweep(now, lines);
        // Begin only looks up, so an address without failures gets no entry, delay 0 and admission
        // without holding a place.
        auto found = m_peers.find(login.m_strAddress);
        if (found != m_peers.end()) {
            Peer& peer = found->second;
            Prune(peer, now);
            login.m_nDelayMs = DelayAfter(static_cast<int>(peer.failures.size()));
            if (login.m_nDelayMs > 0) {
                // Beyond kMaxWaitingPerAddress the login is refused and holds no place, so its
                // destructor releases nothing.
                if (peer.waiting >= kMaxWaitingPerAddress) {
                    login.m_bAdmitted = false;
                } else {
                    ++peer.waiting;
                    login.m_bHoldsPlace = true;
                }
            }
        }
    }
    WriteLines(lines);
    return login;
}

void trelLoginThrottle::Release(const trelString& address)
{
    trelPlainLock hold(m_lock);
    auto found = m_peers.find(address);
    if (found != m_peers.end() && found->second.waiting > 0)
        --found->second.waiting;
}

void trelLoginThrottle::Wait(const Login& login, trelEvent* stop)
{
    if (login.m_nDelayMs == 0)
        return;
    Waiter waiter;
    {
        trelPlainLock hold(m_lock);
        // The waiter is copied under the lock and called after it is released, so a long wait
        // never holds the mutex.
        waiter = m_waiter;
    }
    if (waiter)
        waiter(login.m_strAddress, login.m_nDelayMs);
    else if (stop)
        stop->Wait(login.m_nDelayMs);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(login.m_nDelayMs));
}

void trelLoginThrottle::Finish(const Login& login, trelStringView user, int32_t code, trelStringView port)
{
    if (!IsFailure(code))
        return;
    std::vector<trelString> lines;
    {
        trelPlainLock hold(m_lock);
        int64_t now = Now();
        // operator[] creates the entry on an address's first failure.
        Peer& peer = m_peers[login.m_strAddress];
        Prune(peer, now);
        peer.failures.push_back(now);
        // Only the count up to the longest delay matters.
        while (peer.failures.size() > static_cast<size_t>(kFreeFailures + 5))
            peer.failures.pop_front();
        // firstUnlogged marks the start of the span that the next line reports.
        if (peer.unlogged == 0)
            peer.firstUnlogged = now;
        ++peer.unlogged;
        peer.lastFailure = now;
        peer.lastUser = trelString(user);
        peer.lastCode = code;
        peer.lastPort = trelString(port);
        // An address's first failure is written at once; later ones wait until a minute after its
        // last line, written here or by a Sweep.
        if (!peer.logged || now - peer.lastLine >= kWindowMs)
            lines.push_back(LineFor(login.m_strAddress, peer, now));
        Sweep(now, lines);
    }
    WriteLines(lines);
}

int trelLoginThrottle::GetRecentFailures(trelStringView address)
{
    trelPlainLock hold(m_lock);
    auto found = m_peers.find(trelString(address));
    if (found == m_peers.end())
        return 0;
    // Pruned before counting, so failures older than a minute are not reported.
    Prune(found->second, Now());
    return static_cast<int>(found->second.failures.size());
}

void trelLoginThrottle::SetClockForTests(Clock clock)
{
    trelPlainLock hold(m_lock);
    m_clock = std::move(clock);
}

void trelLoginThrottle::SetWaiterForTests(Waiter waiter)
{
    trelPlainLock hold(m_lock);
    m_waiter = std::move(waiter);
}

void trelLoginThrottle::ResetForTests()
{
    trelPlainLock hold(m_lock);
    m_peers.clear();
    m_nLastSweep = 0;
}
