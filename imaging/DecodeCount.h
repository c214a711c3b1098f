#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// How far the decode of one frame has gone, told by the decoding threads and read on another (a
// progress bar): the pieces the decoder cuts the frame into (tiles), once it knows them, and how
// many of them are done. A decoder that tells nothing leaves both at 0.
class DecodeCount
{
public:
    void Begin(std::uint64_t pieces) { m_pieces.store(pieces, std::memory_order_relaxed); }
    // From any decoding thread, once a piece is in the frame.
    void PieceDone() { PiecesDone(1); }
    // Several at once (a reader that counts rows or bytes), from one thread at a time.
    void PiecesDone(std::uint64_t count);

    std::uint64_t Pieces() const { return m_pieces.load(std::memory_order_relaxed); }
    std::uint64_t Done() const { return m_done.load(std::memory_order_relaxed); }

    // Called on the decoding thread after each piece is counted, with the count so far; lets a
    // test hold a decode in its middle. Empty: none. Set it while nothing decodes.
    static void SetPieceHook(std::function<void(std::uint64_t done, std::uint64_t pieces)> hook);

private:
    std::atomic<std::uint64_t> m_pieces{0};
    std::atomic<std::uint64_t> m_done{0};
};
