#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

// Work that a cancelled load left running. The load returns at once; what its threads still do
// (a frame that takes long to decode) ends on their own, on what they own, and touches nothing of
// the document or the window. The last step of that work runs here, on a thread of its own: it
// waits for the work's threads and frees what they used. The application waits for all of it
// before it ends (no thread outlives the program), and so may a test.
namespace AbandonedWork
{
// Runs finish on a thread of its own, or here when no thread can be started.
void Hand(std::function<void()> finish);
// Waits at most limit for all work handed over to end; true when none is left.
bool WaitAll(std::chrono::milliseconds limit = std::chrono::milliseconds::max());
// Work handed over and not ended yet.
std::size_t Pending();
} // namespace AbandonedWork
