/*
 * Counts finished decode pieces atomically. After each count it passes the new total and the piece
 * count to one process-wide hook, kept in a function-local static.
 */
#include "imaging/DecodeCount.h"

namespace
{
std::function<void(std::uint64_t, std::uint64_t)>& PieceHook()
{
    static std::function<void(std::uint64_t, std::uint64_t)> hook;
    return hook;
}
} // namespace

void DecodeCount::PiecesDone(std::uint64_t count)
{
    if (count == 0)
        return;
    const std::uint64_t done = m_done.fetch_add(count, std::memory_order_relaxed) + count;
    if (const auto& hook = PieceHook())
        hook(done, Pieces());
}

void DecodeCount::SetPieceHook(std::function<void(std::uint64_t done, std::uint64_t pieces)> hook)
{
    PieceHook() = std::move(hook);
}
