#pragma once
// The stand-in for the Windows variant, holding only the kinds this server
// hands out: nothing, a text (a BSTR there), or a one-dimensional array of
// variants indexed from 0 (a safe array of variants there). The type numbers
// are the Windows ones.
//
// Thread-safety: a value; one thread at a time changes it.
#include "platform/trelString.h"

#include <cstdint>
#include <utility>
#include <vector>

class trelVariant {
public:
    using Type = uint16_t;
    static constexpr Type kEmpty = 0;                // VT_EMPTY
    static constexpr Type kText = 8;                 // VT_BSTR
    static constexpr Type kArrayOfVariants = 0x200C; // VT_ARRAY | VT_VARIANT

    trelVariant() = default;
    explicit trelVariant(trelStringView text) : m_type(kText), m_strText(text) {}
    explicit trelVariant(std::vector<trelVariant> elements) : m_type(kArrayOfVariants), m_elements(std::move(elements))
    {
    }

    Type GetType() const { return m_type; }
    // The text of a text variant; empty for any other.
    const trelString& GetText() const { return m_strText; }
    // The elements of an array variant; none for any other.
    const std::vector<trelVariant>& GetElements() const { return m_elements; }
    // Back to empty.
    void Clear() { *this = trelVariant(); }

private:
    Type m_type = kEmpty;
    trelString m_strText;
    std::vector<trelVariant> m_elements;
};
