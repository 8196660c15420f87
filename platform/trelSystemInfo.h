#pragma once
// The machine facts the usage log describes, read from Linux: the processor
// count from sysconf, the architecture from uname, the processors from
// /proc/cpuinfo and the memory from /proc/meminfo, the address-space limit
// and /proc/self/status. The numbers keep the meanings the log's readers
// know: architecture 0 x86, 5 ARM, 6 IA-64, 9 x64, 12 ARM64, 0xFFFF unknown;
// on x86 the level is the family and the revision model * 256 + stepping.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct trelCpuDescription {
    std::string identifier; // "Intel64 Family 6 Model 158 Stepping 10"
    std::string vendor;     // "GenuineIntel"
};

struct trelSystemInfo {
    int32_t processorCount = 0;
    int32_t architecture = 0xFFFF;
    int32_t level = 0;
    int32_t revision = 0;
    uint32_t mhz = 0;                           // clock of the first processor; 0 when not known
    std::vector<trelCpuDescription> processors; // in the system's order
};

struct trelMemoryStatus {
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;
    uint64_t totalVirtual = 0;     // the process's address space
    uint64_t availableVirtual = 0; // the part of it not yet mapped
};

// The architecture number of a machine name as uname gives it ("x86_64").
int32_t trel_ArchitectureFromMachine(std::string_view machine);

// Fills processors, mhz, level and revision from the text of /proc/cpuinfo.
// Every "processor" block gives one description; a block without the fields
// gives empty texts.
void trel_ParseCpuInfo(std::string_view text, int32_t architecture, trelSystemInfo& info);

// The running machine; false when uname fails (the rest is filled as far as
// it can be read).
bool trel_GetSystemInfo(trelSystemInfo& info);
// False when /proc/meminfo cannot be read.
bool trel_GetMemoryStatus(trelMemoryStatus& status);
