/*
 * Gives each level of a log line its own bit, so that a log's mask can hold any set of levels and
 * a line's level is tested against it with one AND.
 */
#pragma once
// Level bits of the server log's mask.
#include <cstdint>

// The eighteen bits here run from 0x1 to 0x20000. Open keeps only these and adds Notify, so a mask
// of 0x40000 alone leaves just Notify, 0x10000.
inline constexpr uint32_t TREL_LOG_NORMAL = 0x1;
inline constexpr uint32_t TREL_LOG_DETAIL = 0x2;
inline constexpr uint32_t TREL_LOG_DETAIL2 = 0x4;
inline constexpr uint32_t TREL_LOG_DETAIL3 = 0x8;
inline constexpr uint32_t TREL_LOG_ERRORX = 0x10;
inline constexpr uint32_t TREL_LOG_ERRORA = 0x20;
inline constexpr uint32_t TREL_LOG_ERRORB = 0x40;
inline constexpr uint32_t TREL_LOG_ERRORC = 0x80;
inline constexpr uint32_t TREL_LOG_ALERT = 0x100;
inline constexpr uint32_t TREL_LOG_ASSERT = 0x200;
inline constexpr uint32_t TREL_LOG_BREAK = 0x400;
inline constexpr uint32_t TREL_LOG_TRACE = 0x800;
inline constexpr uint32_t TREL_LOG_TIMING_START = 0x1000;
inline constexpr uint32_t TREL_LOG_TIMING_END = 0x2000;
inline constexpr uint32_t TREL_LOG_TIMING = 0x4000;
inline constexpr uint32_t TREL_LOG_TESTING = 0x8000;
inline constexpr uint32_t TREL_LOG_NOTIFY = 0x10000;
inline constexpr uint32_t TREL_LOG_PERFORMANCE_EMAIL = 0x20000;
