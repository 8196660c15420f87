#pragma once
// The rules every record of the ports keeps, as one parameterised test suite
// (round trip, wrong store mode, hostile messages). A test file lists its
// records and instantiates the suite:
//
//     INSTANTIATE_TEST_SUITE_P(Mine, trelEveryRecord, ::testing::ValuesIn(MyRecords()),
//                              trel_RecordKindName);
#include "records/trelRecord.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

struct trelRecordKind {
    const char* name;
    std::function<std::unique_ptr<trelRecord>()> make;
};

inline void PrintTo(const trelRecordKind& kind, std::ostream* os)
{
    *os << kind.name;
}

inline std::string trel_RecordKindName(const ::testing::TestParamInfo<trelRecordKind>& info)
{
    return info.param.name;
}

class trelEveryRecord : public ::testing::TestWithParam<trelRecordKind> {};
