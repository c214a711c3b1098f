#pragma once

#include <openjpeg.h>

#include <cstddef>
#include <cstdint>
#include <functional>

struct Jpeg2000Geometry;

// Threads the library is given for a decode of a whole picture of this geometry. Its own threads
// share out the code-blocks of one tile at a time: for a big picture in big tiles they pay, for
// small tiles (a few code-blocks each) starting and ending them costs far more than the tile.
int Jpeg2000LibraryThreads(const Jpeg2000Geometry& geometry);

// One decoded tile: where it lies in the picture's rows and its samples, the components one
// plane after another, each sample narrowed by the library to the bytes its precision needs.
struct Jpeg2000DecodedTile
{
    std::uint64_t left = 0, top = 0, width = 0, height = 0;
    const std::uint8_t* data = nullptr;
};

// Decodes every tile of a raw code stream (`geometry` as read from its size marker, `header` as
// the library read it from these bytes, the tiles lying inside the picture and holding the first
// `used` components at full sampling), and hands each to `store` once. The tile grid is cut into
// bands of tiles, each decoded on a thread with a decoder of its own that steps over the other
// bands' tiles, so `store` is called from several threads at once, for tiles that do not overlap.
// Tiles the stream does not hold are not handed over (a cut-off stream shows its first tiles);
// false when no tile is, or a tile fails.
bool DecodeJpeg2000TileBands(const std::uint8_t* stream, std::size_t length, const Jpeg2000Geometry& geometry,
                             const opj_image_t& header, OPJ_UINT32 used,
                             const std::function<void(const Jpeg2000DecodedTile&)>& store);
