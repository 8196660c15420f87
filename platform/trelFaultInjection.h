#pragma once
// Fault injection for the file-system module. Tests run as root, so
// permissions cannot make a file call fail; instead a test arms a rule that
// makes the Nth call of a kind fail with a chosen Windows error, optionally
// only for paths that match a wildcard pattern. With no rule armed a check
// costs one atomic load.
#include "platform/trelString.h"
#include "platform/trelWinError.h"

#include <cstdint>

// The kinds of file calls a rule can aim at.
enum class trelFsCall : uint32_t {
    Any = 0,
    Open,  // opening a file (also the opens inside whole-file calls)
    Read,  // reading from an open file
    Write, // writing to an open file, or a whole-file write
    Sync,  // fsync of an open file
    Stat,  // attributes, existence, times
    List,  // listing a folder
    CreateDirectory,
    DeleteFile,
    RemoveDirectory,
    Move,      // rename or move (Windows error 17 forces the copy fallback)
    Copy,      // copy of one file (error 17 forces the copy by read and write)
    SetTime,   // setting a modification or created time
    Attribute, // extended attributes
    Replace,   // atomic replace of a whole file
};

struct trelFaultRule {
    trelFsCall call = trelFsCall::Any;
    // The nth matching call fails (1 = the next one), counted from the moment
    // the rule is armed.
    uint32_t nth = 1;
    // How many matching calls fail from there on; 0 = every one.
    uint32_t times = 1;
    // Wildcard pattern ('*' and '?') matched without regard to case against
    // the Windows-form path of the call; empty matches every path.
    trelString pathPattern;
    trelWinError error = kWinErrorAccessDenied;
    // Instead of failing, the call ends the process on the spot (exit code
    // kTrelFaultExitCode, no clean-up), as a crash at that point would.
    bool endProcess = false;
};

inline constexpr int kTrelFaultExitCode = 77;

// Arms a rule; returns its id.
int trel_FaultArm(const trelFaultRule& rule);
// Removes every rule.
void trel_FaultClearAll();
// How many calls a rule has made fail so far.
uint32_t trel_FaultFired(int id);
// How many matching calls a rule has seen so far, failed or not: a rule
// whose nth is never reached (UINT32_MAX) counts calls without failing any.
uint32_t trel_FaultSeen(int id);

// A watcher of the order of the file calls: it sees every call that
// reaches the hook (kind and paths, the first as the call gives it), before
// any rule. One at a time; null removes it. While one is set the hook takes
// its slow path, as with a rule armed.
using trelFaultObserver = void (*)(trelFsCall call, trelStringView path, trelStringView otherPath, void* context);
void trel_FaultSetObserver(trelFaultObserver observer, void* context);

// True while at least one rule is armed (one atomic load).
bool trel_FaultArmed();

// Called by the file-system module before each call: the error to report, or
// 0 to go on. A call of a kind is also matched by rules of kind Any. A call
// on two paths (move, copy) matches a pattern that fits either of them.
[[nodiscard]] trelWinError trel_FaultCheck(trelFsCall call, trelStringView path, trelStringView otherPath = {});

// Wildcard match without regard to case ('*' any run, '?' one character).
bool trel_WildcardMatchNoCase(trelStringView pattern, trelStringView text);
