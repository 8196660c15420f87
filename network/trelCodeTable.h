#pragma once
// The ports' code tables: a constant array of rows, one per request code,
// each row a struct whose member `code` is its key, sorted by code. The
// table is checked where it is defined (static_assert on trel_CodesAscending)
// and searched by trel_FindCode.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>

// Whether the rows' codes strictly ascend: sorted, and no code twice.
template <typename Row>
constexpr bool trel_CodesAscending(std::span<const Row> rows)
{
    return std::ranges::adjacent_find(rows, std::ranges::greater_equal{}, &Row::code) == rows.end();
}

// The row of a code, or nullptr.
template <typename Row>
const Row* trel_FindCode(std::span<const Row> rows, int32_t code)
{
    auto found = std::ranges::lower_bound(rows, code, {}, &Row::code);
    return found != rows.end() && found->code == code ? &*found : nullptr;
}
