#pragma once
// The ports the system hands out to outgoing connections: the range of
// net.ipv4.ip_local_port_range less the ports of
// net.ipv4.ip_local_reserved_ports, read from /proc/sys/net/ipv4. A
// listener on such a port may find it taken by any program's connection.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class trelLocalPortRange {
public:
    // From the two files' texts: the range "32768\t60999\n", the reserved
    // ports a comma-separated list of ports and ranges ("8080,9000-9010\n",
    // empty for none). False when the range text is not two ports in order;
    // a reserved entry that cannot be read is left out.
    [[nodiscard]] bool Parse(std::string_view rangeText, std::string_view reservedText);
    // Reads the two files of the running system (or of the folder set for
    // tests); false when the range cannot be read.
    [[nodiscard]] bool Read();
    // True when the port lies in the range and is not reserved.
    bool HandsOut(uint32_t port) const;
    uint32_t First() const { return m_first; }
    uint32_t Last() const { return m_last; }

    // The folder the two files are read from in place of /proc/sys/net/ipv4
    // (a test's own texts); empty for the system's. Set before any Read.
    static void SetFolderForTests(const std::string& folder);

private:
    uint32_t m_first = 0;
    uint32_t m_last = 0;
    std::vector<std::pair<uint32_t, uint32_t>> m_reserved;
};
