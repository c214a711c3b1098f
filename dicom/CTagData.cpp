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
        if (!copy.Reserve(other.m_size, 0))
            throw std::bad_alloc();
        std::memcpy(copy.Bytes(), other.Bytes(), other.m_size);
        copy.m_size = other.m_size;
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

bool CTagData::Reserve(uint32_t size, uint32_t keep)
{
    if (size <= InlineCapacity) {
        if (m_heap) {
            std::memcpy(m_inline, m_heap.get(), std::min(keep, size));
            m_heap.reset();
        }
        return true;
    }
    uint8_t* buffer = new (std::nothrow) uint8_t[size];
    if (buffer == nullptr)
        return false;
    if (keep != 0)
        std::memcpy(buffer, Bytes(), std::min(keep, size));
    m_heap.reset(buffer);
    return true;
}

void CTagData::SetLength(uint32_t length)
{
    m_length = length;
    if (m_size != 0 && m_size != length) {
        m_heap.reset();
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
        m_heap.reset(buffer);
    } else {
        // The source may lie in this value's own buffer.
        uint8_t copy[InlineCapacity];
        std::memcpy(copy, bytes, length);
        m_heap.reset();
        std::memcpy(m_inline, copy, length);
    }
    m_size = length;
    m_length = length;
    return true;
}

bool CTagData::AppendByte(uint8_t byte)
{
    if (m_length >= UndefinedLength - 1 || m_size != m_length)
        return false;
    if (!Reserve(m_size + 1, m_size))
        return false;
    Bytes()[m_size] = byte;
    ++m_size;
    ++m_length;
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
    if (length != m_size && !(length <= InlineCapacity && m_size <= InlineCapacity) && !Reserve(length, keep))
        return false;
    if (length > keep)
        std::memset(Bytes() + keep, fill, length - keep);
    m_size = length;
    m_length = length;
    return true;
}

void CTagData::Free()
{
    m_heap.reset();
    m_size = 0;
    m_length = 0;
}

void CTagData::Swap(CTagData& other) noexcept
{
    std::swap(m_length, other.m_length);
    std::swap(m_size, other.m_size);
    m_heap.swap(other.m_heap);
    uint8_t inlineBytes[InlineCapacity];
    std::memcpy(inlineBytes, m_inline, InlineCapacity);
    std::memcpy(m_inline, other.m_inline, InlineCapacity);
    std::memcpy(other.m_inline, inlineBytes, InlineCapacity);
}
