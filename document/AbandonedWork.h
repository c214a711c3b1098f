#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

// Work that a cancelled load left running. The load returns at once; what its threads still do
// (a frame that takes long to decode) ends on their own, on what they own, and touches nothing of
// the document or the window. The last step of that work runs here, on a thread of its own: it
// waits for the work's threads and frees what they used. The program does not wait for it: it
// ends its process at once (EndProcessIfPending); a test may wait for it.
namespace AbandonedWork
{
// Runs finish on a thread of its own, or here when no thread can be started.
void Hand(std::function<void()> finish);
// Waits at most limit for all work handed over to end; true when none is left.
bool WaitAll(std::chrono::milliseconds limit = std::chrono::milliseconds::max());
// Work handed over and not ended yet.
std::size_t Pending();
// The program's last step: work left running writes nothing and nothing waits for its result,
// so the process ends with status at once rather than after it (one frame of JPEG 2000 may take
// many seconds). Returns when no work is left.
void EndProcessIfPending(int status);
} // namespace AbandonedWork
