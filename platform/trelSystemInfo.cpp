/*
 * Reads machine facts on Linux: the processor count from sysconf, the architecture from uname's
 * machine name, per-processor texts from /proc/cpuinfo, and memory from /proc/meminfo, the
 * address-space limit and /proc/self/status. trel_ParseCpuInfo cuts cpuinfo into one block per
 * numbered processor line and fills each block from known keys. Describe then turns each block
 * into an identifier, and the first block gives clock, level and revision. A file that cannot be
 * read gives empty text, which yields no processors or zero figures.
 */
#include "platform/trelSystemInfo.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

std::string ReadProcFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, which callers treat as nothing read.
    if (!in)
        return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string_view Trim(std::string_view s)
{
    // cpuinfo pads keys with tabs before the colon, as in "cpu family\t: 6", so both ends are
    // stripped.
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

int64_t ToNumber(std::string_view s)
{
    s = Trim(s);
    int64_t v = 0;
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    // from_chars stops at the first non-digit and leaves v at 0 when there are no digits.
    // "16318500 kB" gives 16318500, "" gives 0, and "0x1f" (base 16 above) gives 31.
    std::from_chars(s.data(), s.data() + s.size(), v, base);
    return v;
}

struct CpuBlock {
    std::string vendor, family, model, stepping, modelName, mhz, implementer, processorText;
};

std::string Describe(const CpuBlock& b, int32_t architecture)
{
    const bool x86 = architecture == 0 || architecture == 9;
    if (x86) {
        if (b.family.empty() || b.model.empty() || b.stepping.empty())
            return {};
        // On x64 with family 6, model 158 and stepping 10 from a non-AMD vendor, this gives
        // "Intel64 Family 6 Model 158 Stepping 10".
        const char* prefix = architecture == 0 ? "x86" : (b.vendor == "AuthenticAMD" ? "AMD64" : "Intel64");
        return std::string(prefix) + " Family " + std::to_string(ToNumber(b.family)) + " Model " +
               std::to_string(ToNumber(b.model)) + " Stepping " + std::to_string(ToNumber(b.stepping));
    }
    if (!b.modelName.empty())
        return b.modelName;
    return b.processorText;
}

} // namespace

int32_t trel_ArchitectureFromMachine(std::string_view machine)
{
    if (machine == "x86_64" || machine == "amd64")
        return 9;
    // Matches "i?86" with any second character, such as i386 or i686.
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
        return 0;
    if (machine == "aarch64" || machine == "arm64")
        return 12;
    // Tested after aarch64 and arm64, so only the other "arm..." names reach this branch.
    if (machine.substr(0, 3) == "arm")
        return 5;
    if (machine == "ia64")
        return 6;
    return 0xFFFF;
}

void trel_ParseCpuInfo(std::string_view text, int32_t architecture, trelSystemInfo& info)
{
    info.processors.clear();
    std::vector<CpuBlock> blocks;
    CpuBlock shared; // fields some systems give once, outside the blocks
    CpuBlock* current = nullptr;
    size_t pos = 0;
    // The <= reads a last line that has no newline. Text ending in '\n' yields one extra empty
    // line, which has no colon and is skipped.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view key = Trim(line.substr(0, colon));
        std::string value(Trim(line.substr(colon + 1)));
        // Keys are case-sensitive, so a "Processor" line is not a block start; it goes to
        // processorText below.
        if (key == "processor" && !value.empty() && value[0] >= '0' && value[0] <= '9') {
            blocks.emplace_back();
            current = &blocks.back();
            continue;
        }
        // Lines before the first numbered processor line fill shared.
        CpuBlock& b = current ? *current : shared;
        if (key == "vendor_id")
            b.vendor = value;
        else if (key == "cpu family")
            b.family = value;
        else if (key == "model")
            b.model = value;
        else if (key == "stepping")
            b.stepping = value;
        else if (key == "model name")
            b.modelName = value;
        else if (key == "cpu MHz")
            b.mhz = value;
        else if (key == "CPU implementer")
            b.implementer = value;
        else if (key == "Processor")
            b.processorText = value;
    }
    // A model name or Processor text given only once, outside the blocks, is copied into each
    // block that lacks it.
    for (CpuBlock& b : blocks) {
        if (b.modelName.empty())
            b.modelName = shared.modelName;
        if (b.processorText.empty())
            b.processorText = shared.processorText;
        trelCpuDescription d;
        d.identifier = Describe(b, architecture);
        d.vendor = !b.vendor.empty() ? b.vendor : b.implementer;
        info.processors.push_back(std::move(d));
    }
    info.mhz = 0;
    info.level = 0;
    info.revision = 0;
    if (!blocks.empty()) {
        const CpuBlock& first = blocks.front();
        if (!first.mhz.empty())
            info.mhz = static_cast<uint32_t>(std::strtod(first.mhz.c_str(), nullptr));
        if (architecture == 0 || architecture == 9) {
            info.level = static_cast<int32_t>(ToNumber(first.family));
            // Model 158 (0x9E) and stepping 10 give 0x9E0A, which is 40458.
            info.revision =
                static_cast<int32_t>(((ToNumber(first.model) & 0xFF) << 8) | (ToNumber(first.stepping) & 0xFF));
        }
    }
}

bool trel_GetSystemInfo(trelSystemInfo& info)
{
    long count = ::sysconf(_SC_NPROCESSORS_CONF);
    // sysconf returns -1 on failure, which becomes 0.
    info.processorCount = count > 0 ? static_cast<int32_t>(count) : 0;
    struct utsname u {};
    bool ok = ::uname(&u) == 0;
    // When uname fails, the architecture is unknown and cpuinfo is still parsed, but Describe
    // never uses the x86 form.
    info.architecture = ok ? trel_ArchitectureFromMachine(u.machine) : 0xFFFF;
    trel_ParseCpuInfo(ReadProcFile("/proc/cpuinfo"), info.architecture, info);
    return ok;
}

bool trel_GetMemoryStatus(trelMemoryStatus& status)
{
    status = {};
    std::string meminfo = ReadProcFile("/proc/meminfo");
    if (meminfo.empty())
        return false;
    auto field = [](std::string_view text, std::string_view name) -> uint64_t {
        size_t at = 0;
        while ((at = text.find(name, at)) != std::string_view::npos) {
            // A name matches only at a line start and directly before ':', so it cannot match
            // inside a longer key.
            if ((at == 0 || text[at - 1] == '\n') && at + name.size() < text.size() && text[at + name.size()] == ':') {
                size_t end = text.find('\n', at);
                return static_cast<uint64_t>(
                    ToNumber(Trim(text.substr(at + name.size() + 1,
                                              end == std::string_view::npos ? end : end - at - name.size() - 1))
                                 .substr(0)));
            }
            at += name.size();
        }
        return 0;
    };
    // The values are in kB ("MemTotal:  16318500 kB"): ToNumber stops at the unit.
    status.totalPhysical = field(meminfo, "MemTotal") * 1024;
    status.availablePhysical = field(meminfo, "MemAvailable") * 1024;

    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        status.totalVirtual = limit.rlim_cur;
    else
        status.totalVirtual = sizeof(void*) == 8 ? (uint64_t(1) << 47) : (uint64_t(3) << 30);
    uint64_t used = field(ReadProcFile("/proc/self/status"), "VmSize") * 1024;
    // VmSize is in kB. A used size at or above the total gives 0 available instead of wrapping
    // around.
    status.availableVirtual = used < status.totalVirtual ? status.totalVirtual - used : 0;
    return true;
}
