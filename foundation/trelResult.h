#pragma once
// The answer of an operation that reports a code: whether it did what it
// was asked, and its code (0, or a code of trelErrorCodes.h). Made from a
// code alone it is ok when the code is 0. A few operations answer ok with
// a code that tells of something left undone (a list of which some items
// were refused), or not ok with 0 (nothing to do); their comments say so.
#include <cstdint>

class [[nodiscard]] trelResult {
public:
    constexpr trelResult() = default;
    constexpr trelResult(int32_t code) : m_code(code), m_bOk(code == 0) {} // NOLINT: a code is a result
    constexpr trelResult(bool ok, int32_t code) : m_code(code), m_bOk(ok) {}
    // A bool alone says nothing of the code.
    trelResult(bool) = delete;

    constexpr bool ok() const { return m_bOk; }
    constexpr int32_t code() const { return m_code; }

private:
    int32_t m_code = 0;
    bool m_bOk = true;
};
