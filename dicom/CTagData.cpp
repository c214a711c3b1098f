#include "dicom/CTagData.h"

#include <cstring>
#include <new>
#include <utility>

CTagData::CTagData(CTagData&& other) noexcept
    : m_length(other.m_length), m_value(std::move(other.m_value))
{
    other.m_length = 0;
    other.m_value.clear();
}

CTagData& CTagData::operator=(CTagData&& other) noexcept
{
    if (this != &other) {
        m_length = other.m_length;
        m_value = std::move(other.m_value);
        other.m_length = 0;
        other.m_value.clear();
    }
    return *this;
}

void CTagData::SetLength(uint32_t length)
{
    m_length = length;
    if (!m_value.empty() && m_value.size() != length)
        std::vector<uint8_t>().swap(m_value);
}

bool CTagData::Assign(const void* bytes, uint32_t length)
{
    if (length == UndefinedLength || (bytes == nullptr && length != 0))
        return false;
    std::vector<uint8_t> buffer;
    if (length != 0) {
        try {
            buffer.resize(length);
        } catch (const std::bad_alloc&) {
            return false;
        }
        std::memcpy(buffer.data(), bytes, length);
    }
    m_value.swap(buffer);
    m_length = length;
    return true;
}

bool CTagData::AppendByte(uint8_t byte)
{
    if (m_length >= UndefinedLength - 1 || m_value.size() != m_length)
        return false;
    try {
        m_value.push_back(byte);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ++m_length;
    return true;
}

bool CTagData::Resize(uint32_t length, uint8_t fill)
{
    if (length == UndefinedLength)
        return false;
    try {
        m_value.resize(length, fill);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_length = length;
    return true;
}

void CTagData::Free()
{
    std::vector<uint8_t>().swap(m_value);
    m_length = 0;
}

void CTagData::Swap(CTagData& other) noexcept
{
    std::swap(m_length, other.m_length);
    m_value.swap(other.m_value);
}
