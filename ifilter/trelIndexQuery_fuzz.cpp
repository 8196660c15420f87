// The catalog's query parser over any text: it answers or describes a fault,
// never crashes, and a parsed condition evaluates against any value.
#include "ifilter/trelIndexQuery.h"

#include <cstddef>
#include <cstdint>

namespace {
void Walk(const trelIndexCondition& n, trelStringView value)
{
    if (n.left)
        Walk(*n.left, value);
    if (n.right)
        Walk(*n.right, value);
    if (n.kind == trelIndexCondition::Kind::Contains)
        trelIndexQuery::ContainsWords(value, n.words, n.prefix);
    if (n.kind == trelIndexCondition::Kind::Like)
        trelIndexQuery::Like(value, n.pattern);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    trelString text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    trelIndexStatement st;
    trelString error;
    if (trelIndexQuery::Parse(text, st, error) && st.where) {
        Walk(*st.where, text);
        trelIndexQuery::Describe(*st.where);
    }
    return 0;
}
