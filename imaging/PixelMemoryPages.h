#pragma once
// How pixel memory comes by its pages (imaging/PixelMemory.h).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

// The bytes a /proc/buddyinfo text shows free in blocks of 2 MiB and more (4 KiB pages, the
// counts of orders 0 to 10 on each zone's line); 0 for a text that says nothing of them.
//
// Pixel regions are advised for 2 MiB pages only while the system holds at least twice their
// size free in such blocks: it then hands them out at once. Where it holds fewer it would compact
// memory to make them at the first touch of each, holding the process's memory map meanwhile
// (reads that took 2-3 times as long, the window's thread waiting behind them).
std::uint64_t FreeLargePageBytes(std::string_view buddyinfo);

// While it lives, has the pages of a large block (16 MiB and more) mapped in on a thread of its
// own, a slice at a time from the start, as a writer filling the block from its start needs them.
// A page taken by a fault costs several times one mapped in by the call, and the kernel's clearing
// of the pages then runs beside the writer. Each slice holds the process's memory map only
// briefly, so another thread's allocation never waits for the whole block. Ends when the block is
// all mapped in or when destroyed; its bytes are left as they are.
class PagesAhead
{
public:
    PagesAhead(void* memory, std::size_t bytes);
    ~PagesAhead();
    PagesAhead(const PagesAhead&) = delete;
    PagesAhead& operator=(const PagesAhead&) = delete;

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Tests: called on the calling thread just before each pixel region is mapped or unmapped;
// returns the hook it replaces.
using PixelMemorySystemCallHook = std::function<void()>;
PixelMemorySystemCallHook SetPixelMemorySystemCallHook(PixelMemorySystemCallHook hook);

// Tests: true when no thread holds the pixel regions' lock at this moment. Regions are mapped and
// unmapped with no lock held: another thread's picture never waits for them.
bool PixelMemoryPoolIdle();

// Tests: gives the text of /proc/buddyinfo that the large-page advice reads, in place of the
// system's (an empty source reads the system's); returns the source it replaces.
using PixelMemoryBuddyInfoSource = std::function<std::string()>;
PixelMemoryBuddyInfoSource SetPixelMemoryBuddyInfoSource(PixelMemoryBuddyInfoSource source);
