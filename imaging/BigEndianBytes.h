#pragma once

#include <cstddef>
#include <cstdint>

// Big-endian words of a byte range held by someone else (JPEG 2000 markers and boxes). Reads are
// not checked: callers ask Has first.
class BigEndianBytes
{
public:
    BigEndianBytes(const std::uint8_t* data, std::uint64_t length) : m_data(data), m_length(length) {}
    bool Has(std::uint64_t at, std::uint64_t count) const { return at <= m_length && count <= m_length - at; }
    std::uint32_t U8(std::uint64_t at) const { return m_data[at]; }
    std::uint32_t U16(std::uint64_t at) const { return (std::uint32_t(m_data[at]) << 8) | m_data[at + 1]; }
    std::uint32_t U32(std::uint64_t at) const { return (U16(at) << 16) | U16(at + 2); }
    std::uint64_t Length() const { return m_length; }

private:
    const std::uint8_t* m_data;
    std::uint64_t m_length;
};
