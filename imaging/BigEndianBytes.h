#pragma once

#include <cstddef>
#include <cstdint>

// The start of a stream read before the rest of it: while one is set on a thread, the
// BigEndianBytes over the stream give 0 for the bytes past those held and note how far into it
// they were read, so that a reader asked about the whole stream can be run on its start and run
// again on more of it until everything it read was there. The stream's length stays the whole
// one: readers that look at their length see what they would see with every byte held.
class HeldStreamStart
{
public:
    // `length` bytes from `data` on, of which the first `held` are there.
    HeldStreamStart(const std::uint8_t* data, std::uint64_t held, std::uint64_t length)
        : m_begin(reinterpret_cast<std::uintptr_t>(data)), m_held(held), m_length(length), m_outer(Current())
    {
        Current() = this;
    }
    ~HeldStreamStart() { Current() = m_outer; }
    HeldStreamStart(const HeldStreamStart&) = delete;
    HeldStreamStart& operator=(const HeldStreamStart&) = delete;

    // One past the furthest byte read so far.
    std::uint64_t Reached() const { return m_reached; }

    // Whether the byte at `at` of the bytes from `data` on can be read; notes it when it lies in
    // the stream.
    static bool Holds(const std::uint8_t* data, std::uint64_t at)
    {
        HeldStreamStart* held = Current();
        if (held == nullptr)
            return true;
        const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(data) + at;
        if (p < held->m_begin || p - held->m_begin >= held->m_length)
            return true;
        const std::uint64_t offset = p - held->m_begin;
        if (offset + 1 > held->m_reached)
            held->m_reached = offset + 1;
        return offset < held->m_held;
    }

private:
    static HeldStreamStart*& Current()
    {
        static thread_local HeldStreamStart* current = nullptr;
        return current;
    }

    std::uintptr_t m_begin;
    std::uint64_t m_held;
    std::uint64_t m_length;
    std::uint64_t m_reached = 0;
    HeldStreamStart* m_outer;
};

// Big-endian words of a byte range held by someone else (JPEG 2000 markers and boxes). Reads are
// not checked: callers ask Has first.
class BigEndianBytes
{
public:
    BigEndianBytes(const std::uint8_t* data, std::uint64_t length) : m_data(data), m_length(length) {}
    bool Has(std::uint64_t at, std::uint64_t count) const { return at <= m_length && count <= m_length - at; }
    std::uint32_t U8(std::uint64_t at) const { return Byte(at); }
    std::uint32_t U16(std::uint64_t at) const { return (Byte(at) << 8) | Byte(at + 1); }
    std::uint32_t U32(std::uint64_t at) const { return (U16(at) << 16) | U16(at + 2); }
    std::uint64_t Length() const { return m_length; }

private:
    std::uint32_t Byte(std::uint64_t at) const { return HeldStreamStart::Holds(m_data, at) ? m_data[at] : 0; }

    const std::uint8_t* m_data;
    std::uint64_t m_length;
};
