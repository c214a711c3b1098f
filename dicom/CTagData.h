#pragma once

#include <QByteArrayView>
#include <cstdint>
#include <memory>
#include <vector>

// The value of one element: a 32-bit length (0xFFFFFFFF = undefined) and, when present, a buffer
// of exactly that many bytes. The length may be set without a buffer (sequences, items, an
// element whose bytes are loaded later). Short values (most of a header) live inside the object,
// so reading them costs no allocation. Every longer value is shared by the copies of a value, which
// a header copied for its document and its undo steps makes several of, whatever its size (a
// structure set holds thousands of values of a few hundred bytes): it is copied only when one of
// them is written (the non-const GetData).
class CTagData
{
public:
    static constexpr uint32_t UndefinedLength = 0xFFFFFFFFu;
    // Values up to this many bytes are held without a heap buffer.
    static constexpr uint32_t InlineCapacity = 24;
    // Values of this many bytes and more are held on the heap, shared by their copies.
    static constexpr uint32_t SharedFrom = InlineCapacity + 1;
    // What a value of length bytes holds beside its element: its shared buffer, or nothing for a
    // value kept inside the element. The one count of the memory figure and of the buffers made.
    static constexpr uint64_t HeldBytes(uint32_t length)
    {
        return length < SharedFrom || length == UndefinedLength ? 0 : uint64_t(length) + SharedHeadBytes;
    }

    CTagData() = default;
    CTagData(const CTagData& other);
    CTagData& operator=(const CTagData& other);
    CTagData(CTagData&& other) noexcept;
    CTagData& operator=(CTagData&& other) noexcept;
    ~CTagData() { FreeHeap(); }

    // The length in use.
    uint32_t GetLength() const { return m_length; }
    // Sets the length; a buffer of another size is dropped.
    void SetLength(uint32_t length);

    bool HasBuffer() const { return m_size != 0; }
    // Whether the bytes are a heap buffer that copies share (SharedFrom bytes and more).
    bool IsShared() const { return OnHeap(); }
    // Null when there is no buffer.
    const uint8_t* GetData() const { return m_size == 0 ? nullptr : Bytes(); }
    // Bytes to write: a value shared with other copies becomes this one's own first (throws
    // std::bad_alloc when that copy cannot be made).
    uint8_t* GetData() { return m_size == 0 ? nullptr : Bytes(); }
    // Whether this value's bytes are those of another value too (the same buffer).
    bool SharesBufferWith(const CTagData& other) const { return OnHeap() && other.OnHeap() && m_heap == other.m_heap; }
    // The buffer (empty when none).
    QByteArrayView GetView() const
    {
        if (m_size == 0)
            return QByteArrayView();
        return QByteArrayView(reinterpret_cast<const char*>(Bytes()), static_cast<qsizetype>(m_size));
    }

    // Stores a copy of length bytes and the length. False (and nothing changes) when the length is
    // 0xFFFFFFFF or the buffer cannot be allocated. A null pointer with a non-zero length is refused.
    bool Assign(const void* bytes, uint32_t length);
    // A buffer of length bytes, left for the caller to fill, and the length; the bytes held before
    // are gone. Null (nothing changed) for 0, 0xFFFFFFFF or when the buffer cannot be allocated.
    uint8_t* Allocate(uint32_t length);
    // Appends one byte, growing the length by one. False when the value is undefined or full.
    bool AppendByte(uint8_t byte);
    // Shrinks or grows the buffer (new bytes filled with fill); the length follows.
    bool Resize(uint32_t length, uint8_t fill);
    // Frees the buffer and sets the length to 0.
    void Free();
    // Both the length and a copy of the buffer.
    void CopyFrom(const CTagData& source) { *this = source; }
    void Swap(CTagData& other) noexcept;

private:
    // Ahead of each heap buffer: how many values hold it (a size that keeps the bytes aligned).
    static constexpr uint64_t SharedHeadBytes = 16;
    bool OnHeap() const { return m_size > InlineCapacity; }
    const uint8_t* Bytes() const { return OnHeap() ? m_heap : m_inline; }
    uint8_t* Bytes()
    {
        if (!OnHeap())
            return m_inline;
        Detach();
        return m_heap;
    }
    // A heap buffer of size bytes held by one value; null when memory runs out.
    static uint8_t* NewHeap(uint32_t size);
    // Lets go of a heap buffer (the last of its holders frees it).
    static void ReleaseHeap(uint8_t* heap) noexcept;
    // A shared buffer this value is not alone on becomes a copy of its own.
    void Detach();
    void FreeHeap()
    {
        if (OnHeap())
            ReleaseHeap(m_heap);
    }
    // Holds size bytes from now on (m_size becomes size), keeping the first `keep` of those held
    // (uninitialised beyond); false, with nothing changed, when memory runs out.
    bool Store(uint32_t size, uint32_t keep);

    uint32_t m_length = 0;
    // Bytes held: 0 for no buffer, otherwise equal to the length. Above InlineCapacity they are
    // on the heap.
    uint32_t m_size = 0;
    // The heap pointer shares the room of the inline bytes: an element is one allocation size
    // class smaller for it.
    union
    {
        uint8_t* m_heap;
        uint8_t m_inline[InlineCapacity] = {};
    };
};
