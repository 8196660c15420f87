#pragma once
// The key of one value query put to a tree of records (see QueryInfo.h):
// which level of the tree, which field, and how to ask.
#include <cstdint>

// Levels.
inline constexpr int32_t TREL_QUERY_LEVEL_DOCUMENT = 1;
inline constexpr int32_t TREL_QUERY_LEVEL_REVISION = 2;
inline constexpr int32_t TREL_QUERY_LEVEL_CONFIGURATION = 3;
inline constexpr int32_t TREL_QUERY_LEVEL_ITEM = 4;
// Fields.
inline constexpr int32_t TREL_QUERY_FIELD_NAME = 0;
inline constexpr int32_t TREL_QUERY_FIELD_REVISION = 1;
inline constexpr int32_t TREL_QUERY_FIELD_PROJECT = 2;
inline constexpr int32_t TREL_QUERY_FIELD_CONFIGURATION = 3;
inline constexpr int32_t TREL_QUERY_FIELD_USER = 4;
// Modes: ask for the value; ask for the value, skipping the configuration
// entry at which the query is put (it climbs on as a mode-1 query).
inline constexpr int32_t TREL_QUERY_MODE_VALUE = 1;
inline constexpr int32_t TREL_QUERY_MODE_ENCLOSING = 3;

class QueryParams {
public:
    // Every caller fills the three fields.
    QueryParams() = default;
    QueryParams(int32_t level, int32_t field, int32_t mode) : m_nLevel(level), m_nField(field), m_nMode(mode) {}
    virtual ~QueryParams() = default;
    QueryParams(const QueryParams&) = default;
    QueryParams& operator=(const QueryParams&) = default;

    bool IsValueQuery() const { return m_nMode == 1 || m_nMode == 3; }

    int32_t m_nLevel = 0;
    int32_t m_nField = 0;
    int32_t m_nMode = 0;
};
