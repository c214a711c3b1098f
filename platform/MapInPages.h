#pragma once
// Fresh memory about to be filled is mapped in by this thread's own first touch of each page.
//
// A page the kernel maps in on the program's behalf (MADV_POPULATE_WRITE, or a read() writing
// into memory never touched) is cleared with the process's memory map held; on a busy machine the
// clearing thread is preempted holding it, and every other thread's mmap, munmap or brk (the
// window's thread allocating) waits, with the faults behind it. A page faulted by the program
// itself takes the lock of its own mapping only.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <unistd.h>

// Maps in every page that holds part of [memory, memory + bytes), touching only those bytes (never
// a neighbour's on a shared page) and leaving each byte as it is: one write access a page, which
// changes nothing however the page's other bytes are being written meanwhile.
inline void MapInPagesHere(void* memory, std::size_t bytes)
{
    if (memory == nullptr || bytes == 0)
        return;
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t end = begin + bytes;
    for (std::uintptr_t at = begin; at < end; at = (at / page + 1) * page)
        std::atomic_ref<unsigned char>(*reinterpret_cast<unsigned char*>(at)).fetch_or(0, std::memory_order_relaxed);
}
