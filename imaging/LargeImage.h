#pragma once
// Pictures drawn whole on every paint (the view's client area, a frame's display picture). Their
// memory comes from the pixel memory (imaging/PixelMemory.h): a big picture sits on large pages,
// and faulting in a few of them costs far less than thousands of small ones.

#include <QImage>

#include <cstddef>

// A Format_RGB32 picture with rows of exactly width * 4 bytes, contents undefined; a null image
// when the memory cannot be had. It behaves as any QImage: copies share it until one is written.
QImage NewRgb32Image(int width, int height);

// Has a picture's memory mapped in now, before it is drawn whole. Its pixels are left as they are.
void MapInImageMemory(const QImage& image);

// The same for `bytes` of memory at `memory`, by this program's own first touch of each page
// (platform/MapInPages.h: the process's memory map is never held for them). A large block is
// mapped in on two threads: the kernel clears each fresh page, and one thread clears a few hundred
// megabytes slowly.
void MapInMemory(void* memory, std::size_t bytes);

// Gives the pages lying wholly inside `bytes` at `memory` back to the system; the memory stays the
// caller's, and a page written again comes back cleared.
void ReleaseMemory(void* memory, std::size_t bytes);
