#include "dicom/CTagData.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

CTagData::CTagData(const CTagData& other)
{
    *this = other;
}

CTagData& CTagData::operator=(const CTagData& other)
{
    if (this == &other)
        return *this;
    if (other.m_size == 0) {
        Free();
    } else {
        CTagData copy;
        if (!copy.Store(other.m_size, 0))
            throw std::bad_alloc();
        std::memcpy(copy.Bytes(), other.Bytes(), other.m_size);
        Swap(copy);
    }
    m_length = other.m_length;
    return *this;
}

CTagData::CTagData(CTagData&& other) noexcept
{
    Swap(other);
}

CTagData& CTagData::operator=(CTagData&& other) noexcept
{
    if (this != &other) {
        Swap(other);
        other.Free();
    }
    return *this;
}

bool CTagData::Store(uint32_t size, uint32_t keep)
{
    if (size == m_size)
        return true;
    keep = std::min(keep, size);
    if (size <= InlineCapacity) {
        if (OnHeap()) {
            // The pointer and the inline bytes share their room.
            uint8_t* heap = m_heap;
            std::memcpy(m_inline, heap, keep);
            delete[] heap;
        }
        m_size = size;
        return true;
    }
    uint8_t* buffer = new (std::nothrow) uint8_t[size];
    if (buffer == nullptr)
        return false;
    if (keep != 0)
        std::memcpy(buffer, Bytes(), keep);
    FreeHeap();
    m_heap = buffer;
    m_size = size;
    return true;
}

void CTagData::SetLength(uint32_t length)
{
    m_length = length;
    if (m_size != 0 && m_size != length) {
        FreeHeap();
        m_size = 0;
    }
}

bool CTagData::Assign(const void* bytes, uint32_t length)
{
    if (length == UndefinedLength || (bytes == nullptr && length != 0))
        return false;
    if (length == 0) {
        Free();
        return true;
    }
    if (length > InlineCapacity) {
        uint8_t* buffer = new (std::nothrow) uint8_t[length];
        if (buffer == nullptr)
            return false;
        std::memcpy(buffer, bytes, length);
        FreeHeap();
        m_heap = buffer;
    } else {
        // The source may lie in this value's own buffer.
        uint8_t copy[InlineCapacity];
        std::memcpy(copy, bytes, length);
        FreeHeap();
        std::memcpy(m_inline, copy, length);
    }
    m_size = length;
    m_length = length;
    return true;
}

uint8_t* CTagData::Allocate(uint32_t length)
{
    if (length == 0 || length == UndefinedLength || !Store(length, 0))
        return nullptr;
    m_length = length;
    return Bytes();
}

bool CTagData::AppendByte(uint8_t byte)
{
    if (m_length >= UndefinedLength - 1 || m_size != m_length)
        return false;
    const uint32_t at = m_size;
    if (!Store(at + 1, at))
        return false;
    Bytes()[at] = byte;
    m_length = m_size;
    return true;
}

bool CTagData::Resize(uint32_t length, uint8_t fill)
{
    if (length == UndefinedLength)
        return false;
    if (length == 0) {
        Free();
        return true;
    }
    const uint32_t keep = std::min(m_size, length);
    if (!Store(length, keep))
        return false;
    if (length > keep)
        std::memset(Bytes() + keep, fill, length - keep);
    m_length = length;
    return true;
}

void CTagData::Free()
{
    FreeHeap();
    m_size = 0;
    m_length = 0;
}

void CTagData::Swap(CTagData& other) noexcept
{
    std::swap(m_length, other.m_length);
    std::swap(m_size, other.m_size);
    // The room holds either the pointer or the bytes: swapping it swaps whichever it is.
    uint8_t room[InlineCapacity];
    std::memcpy(room, m_inline, InlineCapacity);
    std::memcpy(m_inline, other.m_inline, InlineCapacity);
    std::memcpy(other.m_inline, room, InlineCapacity);
}
