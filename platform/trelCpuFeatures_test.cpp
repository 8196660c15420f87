#include "platform/trelCpuFeatures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// The system's own account of the processor: the words of the first "flags"
// line of /proc/cpuinfo. False when there is none.
bool CpuInfoFlags(std::string& flags)
{
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("flags", 0) == 0 && line.find(':') != std::string::npos) {
            flags = " " + line.substr(line.find(':') + 1) + " ";
            return true;
        }
    }
    return false;
}

TEST(CpuFeatures, Avx2AsTheSystemListsIt)
{
#if defined(__x86_64__)
    std::string flags;
    if (!CpuInfoFlags(flags))
        GTEST_SKIP() << "/proc/cpuinfo lists no flags here";
    EXPECT_EQ(trel_CpuHasAvx2(), flags.find(" avx2 ") != std::string::npos) << flags;
#else
    EXPECT_FALSE(trel_CpuHasAvx2());
#endif
}

} // namespace
