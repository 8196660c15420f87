#pragma once
// The four option bits of a table archive's first byte. Option bit 0 is
// header bit 7 (set by every writer), option bit 1 header bit 6, option bit
// 2 header bit 5 (an index-column byte follows), option bit 3 header bit 4.
#include <cstdint>

class trelFileDataArchiveHeaderOptions {
public:
    static constexpr uint8_t kWritten = 0x1;     // header bit 7
    static constexpr uint8_t kReserved6 = 0x2;   // header bit 6, left 0
    static constexpr uint8_t kIndexColumn = 0x4; // header bit 5
    static constexpr uint8_t kReserved4 = 0x8;   // header bit 4, left 0

    trelFileDataArchiveHeaderOptions() = default;
    explicit trelFileDataArchiveHeaderOptions(uint8_t headerByte);
    virtual ~trelFileDataArchiveHeaderOptions() = default;

    uint8_t GetOptions() const { return m_options; }
    void SetOption(uint8_t option, bool on) { m_options = on ? (m_options | option) : (m_options & ~option); }
    // Sets the index-column option exactly when the column is 0 or more.
    void SetIndexColumn(int indexColumn) { SetOption(kIndexColumn, indexColumn >= 0); }
    // ORs the set options into a header byte.
    void Apply(uint8_t& headerByte) const;

private:
    uint8_t m_options = 0;
};
