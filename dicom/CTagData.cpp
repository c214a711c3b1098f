/*
 * CTagData keeps a value's bytes either in a fixed inline room or in a heap buffer that is
 * preceded by a count of its holders, so copies of a heap value share one buffer. Copying a heap
 * value only adds a holder. Detach gives a value its own buffer before it is written. ReleaseHeap
 * frees the buffer when its last holder lets go. m_size counts the bytes held and m_length the
 * declared length; after SetLength these can differ. Store resizes the room, moving between inline
 * and heap and keeping a prefix of the bytes.
 */
#include "dicom/CTagData.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

namespace
{
// Ahead of a heap buffer's bytes: how many values hold it. Its size keeps the bytes aligned.
struct alignas(16) SharedHead
{
    // Starts at 1 because whoever creates the buffer is its first holder.
    std::atomic<uint32_t> holders{1};
};

SharedHead* HeadOf(uint8_t* heap)
{
    return reinterpret_cast<SharedHead*>(heap - sizeof(SharedHead));
}
} // namespace

static_assert(sizeof(SharedHead) == 16, "the memory figure counts 16 bytes ahead of each buffer");

uint8_t* CTagData::NewHeap(uint32_t size)
{
    // With nothrow a failed allocation yields null, so Store, Assign and Allocate report false
    // instead of throwing.
    auto* raw = new (std::nothrow) uint8_t[sizeof(SharedHead) + size];
    if (raw == nullptr)
        return nullptr;
    new (raw) SharedHead;
    return raw + sizeof(SharedHead);
}

void CTagData::ReleaseHeap(uint8_t* heap) noexcept
{
    SharedHead* head = HeadOf(heap);
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder.
    // acq_rel orders the other holders' accesses before the delete.
    if (head->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        head->~SharedHead();
        delete[] reinterpret_cast<uint8_t*>(head);
    }
}

void CTagData::Detach()
{
    // A sole holder may write in place. Otherwise the bytes are copied, so writes never reach the
    // other holders.
    if (HeadOf(m_heap)->holders.load(std::memory_order_acquire) == 1)
        return;
    uint8_t* own = NewHeap(m_size);
    if (own == nullptr)
        throw std::bad_alloc();
    std::memcpy(own, m_heap, m_size);
    ReleaseHeap(m_heap);
    m_heap = own;
}

CTagData::CTagData(const CTagData& other)
{
    *this = other;
}

CTagData& CTagData::operator=(const CTagData& other)
{
    if (this == &other)
        return *this;
    if (other.OnHeap()) {
        // One more holder of the same bytes.
        HeadOf(other.m_heap)->holders.fetch_add(1, std::memory_order_relaxed);
        FreeHeap();
        m_heap = other.m_heap;
        m_size = other.m_size;
    } else if (other.m_size == 0) {
        Free();
    } else {
        // An inline source goes through a temporary, so a failed Store leaves this value as it
        // was.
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
        // Free releases what this value held before, which the swap moved into other.
        other.Free();
    }
    return *this;
}

bool CTagData::Store(uint32_t size, uint32_t keep)
{
    // An equal size returns at once, and the bytes stay where they are.
    if (size == m_size)
        return true;
    // For example, shrinking from 100 bytes to 40 keeps at most 40 of them.
    keep = std::min(keep, size);
    if (size <= InlineCapacity) {
        if (OnHeap()) {
            // The pointer and the inline bytes share their room.
            uint8_t* heap = m_heap;
            std::memcpy(m_inline, heap, keep);
            ReleaseHeap(heap);
        }
        m_size = size;
        return true;
    }
    uint8_t* buffer = NewHeap(size);
    if (buffer == nullptr)
        return false;
    // Copied before FreeHeap, while the old bytes, inline or on the heap, still exist.
    if (keep != 0)
        std::memcpy(buffer, std::as_const(*this).Bytes(), keep);
    FreeHeap();
    m_heap = buffer;
    m_size = size;
    return true;
}

void CTagData::SetLength(uint32_t length)
{
    m_length = length;
    // Bytes that no longer match the length are dropped. Size 0 with a nonzero length then means
    // the value is declared but not held.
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
        uint8_t* buffer = NewHeap(length);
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
    // Appends only while the held bytes match the length. The cap keeps the new length below
    // UndefinedLength.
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
    // For example, growing 3 bytes to 8 keeps bytes 0 to 2 and sets bytes 3 to 7 to fill.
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
