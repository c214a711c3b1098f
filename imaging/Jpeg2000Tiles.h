#pragma once

#include <openjpeg.h>

#include <cstddef>
#include <cstdint>
#include <functional>

struct Jpeg2000Coding;
struct Jpeg2000Geometry;

// Threads a decode may use when its caller allows `allowed` (0: one per core, at most 16).
int Jpeg2000AllowedThreads(int allowed);

// Threads the library is given for a decode of a whole picture of this geometry, of those allowed
// (0: one per core). Its own threads share out the code-blocks of one tile at a time: for a big
// picture in big tiles they pay, for small tiles (a few code-blocks each) starting and ending them
// costs far more than the tile.
int Jpeg2000LibraryThreads(const Jpeg2000Geometry& geometry, int allowed = 0);

// The allocator keeps what threads freed in pools of their own; once they have ended, the free
// pages go back to the system.
void ReturnThreadPools();

// What one band's decoder holds beyond the picture, every component decoded, read from the size
// marker alone: the tile grid, its read buffer and its largest tile.
std::uint64_t Jpeg2000BandBytes(const Jpeg2000Geometry& geometry, std::size_t length);

// The most the band decoders of a picture hold at once beyond the picture itself, read from its size
// marker alone (the library's header of the same stream has the same components): the first band's
// decoder with its tile, and the memory the further bands are given.
std::uint64_t Jpeg2000BandsHeldBytes(const Jpeg2000Geometry& geometry, std::size_t length);

// One decoded tile: where it lies in the picture's rows and its samples, the components one
// plane after another, each sample narrowed by the library to the bytes its precision needs.
struct Jpeg2000DecodedTile
{
    std::uint64_t left = 0, top = 0, width = 0, height = 0;
    const std::uint8_t* data = nullptr;
};

// How a picture was cut into bands: how many decoders ran.
struct Jpeg2000TileBandsDone
{
    std::uint32_t bands = 0;
};

// Decodes every tile of a raw code stream (`geometry` and `coding` as read from its bytes, `header`
// as the library read it from these bytes, the tiles lying inside the picture and holding the
// first `used` components at full sampling), and hands each to `store` once. The tiles are shared
// out in bands, each decoded on a thread with a decoder of its own that steps over the other
// bands' tiles, so `store` is called from several threads at once, for tiles that do not overlap.
// At most `threads` bands (0: one per core); as many as the tiles the stream holds pay for (each
// decoder builds the whole tile grid again), and no more than the memory a picture of this size
// is given for them. Tiles the stream does not hold are not handed over (a cut-off stream shows
// its first tiles); false when no tile is, or a tile fails.
bool DecodeJpeg2000TileBands(const std::uint8_t* stream, std::size_t length, const Jpeg2000Geometry& geometry,
                             const Jpeg2000Coding& coding, const opj_image_t& header, OPJ_UINT32 used, int threads,
                             const std::function<void(const Jpeg2000DecodedTile&)>& store,
                             Jpeg2000TileBandsDone* done = nullptr);
