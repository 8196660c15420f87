#pragma once
// Watches the size of single heap allocations while it lives, so that a test
// can show that hostile input never makes the code reserve more than the
// bytes it received allow. Works under the sanitizer build (the test build);
// elsewhere Available() is false and Largest() stays 0.
#include <cstddef>

class trelAllocWatch {
public:
    trelAllocWatch();
    ~trelAllocWatch();
    trelAllocWatch(const trelAllocWatch&) = delete;
    trelAllocWatch& operator=(const trelAllocWatch&) = delete;

    static bool Available();
    // The largest single allocation (any thread) since construction or Reset.
    size_t Largest() const;
    // The most heap bytes (any thread) that were live at once above the
    // level at construction or Reset: the memory the code under watch held.
    size_t PeakGrowth() const;
    void Reset();
};
