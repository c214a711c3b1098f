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

// Has the pages of a large block (16 MiB and more) mapped in before a writer fills it, on several
// threads at once (MapInMemory): a page taken by the writer's fault costs several times one
// mapped in ahead, and the kernel's clearing of the pages runs on the other cores. The pages are
// touched by the program itself, so the process's memory map is never held for them and another
// thread's allocation never waits; its bytes are left as they are.
class PagesAhead
{
public:
    PagesAhead(void* memory, std::size_t bytes);
    PagesAhead(const PagesAhead&) = delete;
    PagesAhead& operator=(const PagesAhead&) = delete;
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
