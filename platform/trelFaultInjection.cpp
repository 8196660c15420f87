/*
 * Keeps a process-wide list of armed rules and an optional observer behind one mutex, and answers
 * trel_FaultCheck from them. For each checked call the observer sees it first, then the rules are
 * tried in the order they were armed, and the first rule whose kind, pattern and count window all
 * match decides the error. g_armed records whether any rule or observer exists, so an unarmed
 * check skips the lock after one relaxed load; each function that changes the rules or the
 * observer sets it again under the mutex.
 */
#include "platform/trelFaultInjection.h"

#include "platform/trelCaseFold.h"
#include "platform/trelPlainMutex.h"

#include <atomic>
#include <unistd.h>
#include <vector>

namespace {

struct ArmedRule {
    int id = 0;
    trelFaultRule rule;
    uint32_t seen = 0;  // matching calls so far
    uint32_t fired = 0; // calls made to fail
};

trelPlainMutex g_mutex;
std::vector<ArmedRule> g_rules TREL_GUARDED_BY(g_mutex);
int g_nextId TREL_GUARDED_BY(g_mutex) = 1;
std::atomic<bool> g_armed{false};
trelFaultObserver g_observer TREL_GUARDED_BY(g_mutex) = nullptr;
void* g_observerContext TREL_GUARDED_BY(g_mutex) = nullptr;

} // namespace

bool trel_WildcardMatchNoCase(trelStringView pattern, trelStringView text)
{
    // Iterative match with one back-tracking point for the last '*'.
    size_t p = 0, t = 0, starP = trelStringView::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && (pattern[p] == u'?' || trel_FoldChar(pattern[p]) == trel_FoldChar(text[t]))) {
            ++p;
            ++t;
        } else if (starP != trelStringView::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

int trel_FaultArm(const trelFaultRule& rule)
{
    trelPlainLock lock(g_mutex);
    ArmedRule armed;
    armed.id = g_nextId++;
    armed.rule = rule;
    // An nth of 0 is taken as 1, so the fail window can never start before the first matching
    // call.
    if (armed.rule.nth == 0)
        armed.rule.nth = 1;
    g_rules.push_back(std::move(armed));
    g_armed.store(true);
    return g_rules.back().id;
}

void trel_FaultClearAll()
{
    trelPlainLock lock(g_mutex);
    g_rules.clear();
    g_armed.store(g_observer != nullptr);
}

void trel_FaultSetObserver(trelFaultObserver observer, void* context)
{
    trelPlainLock lock(g_mutex);
    g_observer = observer;
    g_observerContext = context;
    g_armed.store(observer != nullptr || !g_rules.empty());
}

uint32_t trel_FaultFired(int id)
{
    trelPlainLock lock(g_mutex);
    for (const auto& r : g_rules)
        if (r.id == id)
            return r.fired;
    return 0;
}

uint32_t trel_FaultSeen(int id)
{
    trelPlainLock lock(g_mutex);
    for (const auto& r : g_rules)
        if (r.id == id)
            return r.seen;
    return 0;
}

bool trel_FaultArmed()
{
    return g_armed.load(std::memory_order_relaxed);
}

[[nodiscard]] trelWinError trel_FaultCheck(trelFsCall call, trelStringView path, trelStringView otherPath)
{
    if (!g_armed.load(std::memory_order_relaxed))
        return kWinErrorSuccess;
    trelPlainLock lock(g_mutex);
    if (g_observer)
        g_observer(call, path, otherPath, g_observerContext);
    for (auto& r : g_rules) {
        if (r.rule.call != trelFsCall::Any && r.rule.call != call)
            continue;
        if (!r.rule.pathPattern.empty() && !trel_WildcardMatchNoCase(r.rule.pathPattern, path) &&
            (otherPath.empty() || !trel_WildcardMatchNoCase(r.rule.pathPattern, otherPath)))
            continue;
        // seen counts only the calls that reach this rule: when an earlier rule fails a call, it
        // returns before the later rules are tried.
        ++r.seen;
        if (r.seen < r.rule.nth)
            continue;
        // A rule fails calls while nth <= seen < nth + times. With nth 2 and times 2, the second
        // and third matching calls fail and the fourth passes.
        if (r.rule.times != 0 && r.seen >= r.rule.nth + r.rule.times)
            continue;
        ++r.fired;
        if (r.rule.endProcess)
            ::_exit(kTrelFaultExitCode);
        return r.rule.error;
    }
    return kWinErrorSuccess;
}
