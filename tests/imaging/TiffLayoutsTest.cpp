// TIFF of every kind and layout, written here through libtiff's own API (and a few by tiffcp and
// ImageMagick), each opened as File > Open opens it and compared with libtiff's samples read back
// on their own (scanline and tile reads; libtiff's RGBA read where its colours are exact): grey of
// 1 to 16 bits, signed, white as zero, bits stored least significant first, strips and tiles (tiles
// larger than the picture too), samples side by side or in planes, every coding libtiff writes,
// BigTIFF and big-endian, RGB of 8 and 16 bits, signed RGB, alpha of both kinds, palette, CCITT,
// JPEG, and the kinds only libtiff's RGBA read converts (CMYK, YCbCr).
#include "common/LibtiffRgba.h"
#include "common/ReferenceTools.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"
#include "imaging/TiffReader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct TiffClose
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffClose>;

// A TIFF to write: its picture, its samples and how they lie in the file.
struct Layout
{
    std::string name;
    uint32_t width = 37, height = 23;
    uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK, sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE, predictor = PREDICTOR_NONE;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    uint32_t tileWidth = 0, tileHeight = 0;  // 0: strips
    uint32_t rowsPerStrip = 5;
    const char* mode = "w";                  // "w8" BigTIFF, "wb" big-endian
    uint16_t extra = 0;                      // the last sample's kind, EXTRASAMPLE_*, when it is one
    enum class Map { Colours, EightBitColours, Greys } map = Map::Colours;  // a palette's colour map
};

// Sample s of pixel (x, y): a pattern through the whole range, the first pixel the largest value
// (for signed samples -1) and pixel (1, 0) the sign bit alone (the most negative value); an extra
// sample runs from 0, mostly low.
uint32_t SampleOf(const Layout& l, uint32_t x, uint32_t y, uint32_t s)
{
    const uint32_t mask = l.bits >= 32 ? 0xFFFFFFFFu : (1u << l.bits) - 1;
    if (l.extra != 0 && s == uint32_t(l.samples - 1))
        return (x * y * 13 + 3 * x) % 7 == 0 ? 0 : (x * 5 + y) & mask & 0x3F;
    if (y == 0 && x == 0)
        return mask;
    if (y == 0 && x == 1)
        return 1u << (l.bits - 1);
    return (x * 2654435761u + y * 40503u + s * 977u + x * y * 31u) % (mask + 1);
}

// Packs one row of `count` samples of `bits` bits, most significant bit first; 16-bit ones in the
// machine's order (libtiff swaps them for a big-endian file).
void PutSample(std::vector<uint8_t>& row, uint64_t k, uint32_t bits, uint32_t v)
{
    if (bits == 16) {
        const uint16_t w = uint16_t(v);
        std::memcpy(row.data() + 2 * k, &w, 2);
        return;
    }
    for (uint32_t b = 0; b < bits; ++b) {
        const uint64_t bit = k * bits + b;
        if ((v >> (bits - 1 - b)) & 1)
            row[bit / 8] |= uint8_t(0x80 >> (bit % 8));
    }
}

// Writes the layout's picture through libtiff; a palette one with a colour map of greens and blues
// (of 16 bits, or of 8-bit values as some writers give them), or of greys.
bool Write(const QString& path, const Layout& l)
{
    Tiff tiff(TIFFOpen(QFile::encodeName(path).constData(), l.mode));
    if (!tiff)
        return false;
    TIFF* t = tiff.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, l.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, l.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, l.sampleFormat);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.planar);
    TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
    TIFFSetField(t, TIFFTAG_FILLORDER, l.fillOrder);
    if (l.predictor != PREDICTOR_NONE)
        TIFFSetField(t, TIFFTAG_PREDICTOR, l.predictor);
    if (l.extra != 0) {
        const uint16_t kinds[1] = {l.extra};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, kinds);
    }
    std::vector<uint16_t> red, green, blue;
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        for (uint32_t i = 0; i < (1u << l.bits); ++i) {
            red.push_back(uint16_t(i * 4099 % 65536));
            green.push_back(uint16_t(65535 - i * 257 % 65536));
            blue.push_back(uint16_t((i * 77 + 300) * 131 % 65536));
            if (l.map == Layout::Map::EightBitColours) {
                for (std::vector<uint16_t>* map : {&red, &green, &blue})
                    map->back() >>= 8;
            } else if (l.map == Layout::Map::Greys) {
                green.back() = blue.back() = red.back();
            }
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    if (l.photometric == PHOTOMETRIC_YCBCR && l.compression != COMPRESSION_JPEG)
        TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    if (l.compression == COMPRESSION_JPEG) {
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
        if (l.photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    const bool separate = l.planar == PLANARCONFIG_SEPARATE;
    const uint32_t planes = separate ? l.samples : 1, inRow = separate ? 1 : l.samples;
    const bool tiled = l.tileWidth != 0;
    const uint32_t pieceWidth = tiled ? l.tileWidth : l.width;
    const uint32_t pieceHeight = tiled ? l.tileHeight : l.rowsPerStrip;
    if (tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, l.tileWidth);
        TIFFSetField(t, TIFFTAG_TILELENGTH, l.tileHeight);
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
    }
    const uint64_t rowBytes = (uint64_t(pieceWidth) * inRow * l.bits + 7) / 8;
    for (uint32_t plane = 0; plane < planes; ++plane)
        for (uint32_t top = 0; top < l.height; top += pieceHeight)
            for (uint32_t left = 0; left < l.width; left += pieceWidth) {
                const uint32_t rows = tiled ? pieceHeight : std::min(pieceHeight, l.height - top);
                std::vector<uint8_t> piece;
                for (uint32_t y = 0; y < rows; ++y) {
                    std::vector<uint8_t> row(rowBytes, 0);
                    for (uint32_t x = 0; x < pieceWidth; ++x)
                        for (uint32_t s = 0; s < inRow; ++s) {
                            // Beyond the picture, a tile holds what no pixel shows.
                            const bool inside = left + x < l.width && top + y < l.height;
                            const uint32_t v = inside ? SampleOf(l, left + x, top + y, plane + s)
                                                      : 0x5A5A5A5Au & ((1u << l.bits) - 1);
                            PutSample(row, uint64_t(x) * inRow + s, l.bits, v);
                        }
                    piece.insert(piece.end(), row.begin(), row.end());
                }
                const tmsize_t n = tmsize_t(piece.size());
                const bool written = tiled
                    ? TIFFWriteEncodedTile(t, TIFFComputeTile(t, left, top, 0, uint16_t(plane)), piece.data(), n) >= 0
                    : TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, top, uint16_t(plane)), piece.data(), n) >= 0;
                if (!written)
                    return false;
            }
    return TIFFWriteDirectory(t) != 0;
}

uint32_t GetSample(const uint8_t* row, uint64_t k, uint32_t bits)
{
    if (bits == 8)
        return row[k];
    if (bits == 16) {
        uint16_t v;
        std::memcpy(&v, row + 2 * k, 2);
        return v;
    }
    uint32_t v = 0;
    for (uint32_t b = 0; b < bits; ++b) {
        const uint64_t bit = k * bits + b;
        v = v << 1 | ((row[bit / 8] >> (7 - bit % 8)) & 1);
    }
    return v;
}

// What the viewer should keep of a TIFF: libtiff's samples, read back a scanline or a tile at a
// time, made the picture's pixels by the rules of imaging/TiffReader.h. Its bits a pixel and
// whether it is signed too; an empty list when libtiff cannot read the file.
struct Expected
{
    int bits = 0;
    bool isSigned = false;
    std::vector<uint8_t> pixels;
};

Expected FromLibtiff(const QString& path)
{
    Expected e;
    Tiff tiff(TIFFOpen(QFile::encodeName(path).constData(), "r"));
    if (!tiff)
        return e;
    TIFF* t = tiff.get();
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = 0, format = 1, planar = 1, compression = 1;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        photometric = PHOTOMETRIC_RGB;
    }
    // The other kinds are shown as libtiff's RGBA read converts them.
    if (photometric > PHOTOMETRIC_PALETTE) {
        tiff.reset();
        e.bits = 24;
        e.pixels = libtiffref::RgbaOf(path, true);
        return e;
    }
    const bool separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
    const uint32_t inRow = separate ? 1 : samples;
    const bool isSigned = format == SAMPLEFORMAT_INT;
    // Every sample of the first three planes (or of the pixel's first three), as libtiff gives them.
    const uint32_t wanted = std::min<uint32_t>(samples, 3);
    std::vector<uint32_t> values(size_t(width) * height * wanted);
    const auto take = [&](const uint8_t* row, uint32_t y, uint32_t x0, uint32_t columns, uint32_t plane) {
        for (uint32_t x = 0; x < columns && x0 + x < width; ++x)
            for (uint32_t s = 0; s < inRow && plane + s < wanted; ++s)
                values[(size_t(y) * width + x0 + x) * wanted + plane + s] = GetSample(row, uint64_t(x) * inRow + s, bits);
    };
    const uint32_t planesRead = separate ? wanted : 1;
    if (TIFFIsTiled(t)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
        std::vector<uint8_t> tile(size_t(TIFFTileSize(t)));
        const uint64_t rowBytes = TIFFTileRowSize64(t);
        for (uint32_t plane = 0; plane < planesRead; ++plane)
            for (uint32_t y0 = 0; y0 < height; y0 += th)
                for (uint32_t x0 = 0; x0 < width; x0 += tw) {
                    if (TIFFReadTile(t, tile.data(), x0, y0, 0, uint16_t(plane)) < 0)
                        return e;
                    for (uint32_t y = 0; y < th && y0 + y < height; ++y)
                        take(tile.data() + y * rowBytes, y0 + y, x0, tw, plane);
                }
    } else {
        std::vector<uint8_t> line(size_t(TIFFScanlineSize(t)));
        for (uint32_t plane = 0; plane < planesRead; ++plane)
            for (uint32_t y = 0; y < height; ++y) {
                if (TIFFReadScanline(t, line.data(), y, uint16_t(plane)) < 0)
                    return e;
                take(line.data(), y, 0, width, plane);
            }
    }
    const uint32_t mask = (1u << bits) - 1;
    const uint32_t sign = 1u << (bits - 1);
    const auto to8 = [&](uint32_t v) {
        return bits > 8 ? uint8_t(v >> (bits - 8)) : bits == 8 ? uint8_t(v) : uint8_t(v * 255 / mask);
    };
    for (uint32_t i = 0; i < width * height; ++i) {
        const uint32_t v = values[size_t(i) * wanted];
        if (photometric <= PHOTOMETRIC_MINISBLACK) {
            const uint32_t shown = photometric == PHOTOMETRIC_MINISWHITE ? mask - v : v;
            if (bits <= 8 && !isSigned) {
                e.bits = 8;
                e.pixels.push_back(to8(shown));
            } else {
                e.bits = 16;
                const uint16_t kept = uint16_t(isSigned && (shown & sign) != 0 ? shown | (0xFFFFu & ~mask) : shown);
                e.pixels.push_back(uint8_t(kept & 0xFF));
                e.pixels.push_back(uint8_t(kept >> 8));
            }
        } else if (photometric == PHOTOMETRIC_PALETTE) {
            uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b);
            // libtiff's RGBA read takes a map of values below 256 for one of 8-bit colours.
            int shift = 0;
            for (uint32_t k = 0; k <= mask; ++k)
                if (r[k] > 255 || g[k] > 255 || b[k] > 255)
                    shift = 8;
            bool greys = true;
            for (uint32_t k = 0; k <= mask; ++k)
                greys = greys && r[k] >> shift == g[k] >> shift && r[k] >> shift == b[k] >> shift;
            e.bits = greys ? 8 : 24;
            for (const uint16_t* map : {r, g, b})
                if (!greys || map == r)
                    e.pixels.push_back(uint8_t(map[v] >> shift));
        } else {
            e.bits = 24;
            for (uint32_t c = 0; c < 3; ++c)
                e.pixels.push_back(to8(values[size_t(i) * wanted + c] ^ (isSigned ? sign : 0)));
        }
    }
    e.isSigned = e.bits == 16 && isSigned;
    return e;
}

std::vector<uint8_t> PixelsOf(const MCImage& image)
{
    const MCImageBlock* b = image.GetBlock();
    return std::vector<uint8_t>(b->pixels.begin(), b->pixels.end());
}

// The file opened as an open opens it against libtiff's samples; and against libtiff's RGBA read
// when `rgbaExact`.
void CheckAgainstLibtiff(const QString& path, bool rgbaExact)
{
    const Expected expected = FromLibtiff(path);
    ASSERT_FALSE(expected.pixels.empty()) << "libtiff did not read it";
    const PictureFile picture = ReadPictureFile(path);
    ASSERT_TRUE(picture.image) << picture.refusal.toStdString();
    EXPECT_EQ(picture.kind, PictureKind::Tiff);
    EXPECT_TRUE(picture.refusal.isEmpty());
    ASSERT_EQ(picture.image->GetBitsPerPixel(), expected.bits);
    EXPECT_EQ(picture.image->GetBlock()->header.isSigned, expected.isSigned ? 1 : 0);
    const std::vector<uint8_t> ours = PixelsOf(*picture.image);
    ASSERT_EQ(ours.size(), expected.pixels.size());
    const auto first = std::mismatch(ours.begin(), ours.end(), expected.pixels.begin());
    EXPECT_TRUE(first.first == ours.end()) << "first difference at byte " << (first.first - ours.begin()) << ": "
                                           << int(*first.first) << " against " << int(*first.second);
    if (rgbaExact) {
        EXPECT_TRUE(ours == libtiffref::RgbaOf(path, expected.bits == 24)) << "libtiff's RGBA read differs";
    }
}

Layout Grey(const std::string& name, uint16_t bits)
{
    Layout l;
    l.name = name;
    l.bits = bits;
    return l;
}
} // namespace

// Each layout written through libtiff opens with libtiff's samples.
TEST(TiffLayouts, EveryLayoutWrittenThroughLibtiffGivesLibtiffsSamples)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<Layout> layouts;
    const auto add = [&](Layout l, auto change) {
        change(l);
        layouts.push_back(l);
    };
    for (const uint16_t bits : {1, 2, 4, 8, 10, 12, 16}) {
        const std::string b = std::to_string(bits) + "-bit grey";
        add(Grey(b, bits), [](Layout&) {});
        add(Grey(b + ", white as zero", bits), [](Layout& l) { l.photometric = PHOTOMETRIC_MINISWHITE; });
        add(Grey(b + ", bits least significant first, LZW", bits), [](Layout& l) {
            l.fillOrder = FILLORDER_LSB2MSB;
            l.compression = COMPRESSION_LZW;
        });
        add(Grey(b + ", 16 x 16 tiles, Deflate", bits), [](Layout& l) {
            l.tileWidth = l.tileHeight = 16;
            l.compression = COMPRESSION_ADOBE_DEFLATE;
        });
        if (bits >= 8) {
            add(Grey(b + ", signed", bits), [](Layout& l) { l.sampleFormat = SAMPLEFORMAT_INT; });
            add(Grey(b + ", signed, white as zero, big-endian", bits), [](Layout& l) {
                l.sampleFormat = SAMPLEFORMAT_INT;
                l.photometric = PHOTOMETRIC_MINISWHITE;
                l.mode = "wb";
            });
        }
    }
    for (const uint16_t bits : {8, 16}) {
        const std::string b = std::to_string(bits) + "-bit grey";
        add(Grey(b + ", LZW with differencing", bits), [](Layout& l) {
            l.compression = COMPRESSION_LZW;
            l.predictor = PREDICTOR_HORIZONTAL;
        });
        add(Grey(b + ", Deflate with differencing, tiles, big-endian", bits), [](Layout& l) {
            l.compression = COMPRESSION_ADOBE_DEFLATE;
            l.predictor = PREDICTOR_HORIZONTAL;
            l.tileWidth = 16;
            l.tileHeight = 32;
            l.mode = "wb";
        });
        add(Grey(b + ", PackBits", bits), [](Layout& l) { l.compression = COMPRESSION_PACKBITS; });
        add(Grey(b + ", ZSTD with differencing", bits), [](Layout& l) {
            l.compression = COMPRESSION_ZSTD;
            l.predictor = PREDICTOR_HORIZONTAL;
        });
        add(Grey(b + ", LZMA", bits), [](Layout& l) { l.compression = COMPRESSION_LZMA; });
        add(Grey(b + ", BigTIFF, tiles", bits), [](Layout& l) {
            l.mode = "w8";
            l.tileWidth = l.tileHeight = 16;
        });
        add(Grey(b + ", BigTIFF big-endian, LZW", bits), [](Layout& l) {
            l.mode = "w8b";
            l.compression = COMPRESSION_LZW;
        });
        add(Grey(b + ", one strip", bits), [](Layout& l) { l.rowsPerStrip = l.height; });
        add(Grey(b + ", rows per strip beyond the picture", bits), [](Layout& l) { l.rowsPerStrip = 1000; });
        // Tiles larger than the picture, and pictures smaller than a tile.
        add(Grey(b + ", 100 x 100 in one tile of 256 x 256", bits), [](Layout& l) {
            l.width = l.height = 100;
            l.tileWidth = l.tileHeight = 256;
        });
        add(Grey(b + ", 100 x 100 in tiles of 128 x 128, LZW", bits), [](Layout& l) {
            l.width = l.height = 100;
            l.tileWidth = l.tileHeight = 128;
            l.compression = COMPRESSION_LZW;
        });
        for (const auto& [w, h] : {std::pair{1u, 1u}, {3u, 5u}, {65u, 2u}})
            add(Grey(b + ", " + std::to_string(w) + " x " + std::to_string(h) + " in 16 x 16 tiles", bits),
                [w = w, h = h](Layout& l) {
                    l.width = w;
                    l.height = h;
                    l.tileWidth = l.tileHeight = 16;
                    l.compression = COMPRESSION_ADOBE_DEFLATE;
                });
        // Grey with an alpha, side by side and in planes: the grey as stored.
        for (const uint16_t planar : {PLANARCONFIG_CONTIG, PLANARCONFIG_SEPARATE})
            for (const uint16_t extra : {EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNASSALPHA})
                add(Grey(b + " with alpha " + std::to_string(extra) + (planar == 2 ? ", in planes" : ""), bits),
                    [planar, extra](Layout& l) {
                        l.samples = 2;
                        l.extra = extra;
                        l.planar = planar;
                        l.compression = COMPRESSION_LZW;
                    });
    }
    // RGB of 8 and 16 bits, side by side and in planes, strips and tiles, with an alpha of either
    // kind (the colour as stored), signed.
    for (const uint16_t bits : {8, 16})
        for (const uint16_t planar : {PLANARCONFIG_CONTIG, PLANARCONFIG_SEPARATE}) {
            const std::string b = std::to_string(bits) + "-bit RGB" + (planar == 2 ? " in planes" : "");
            const auto rgb = [&](const std::string& what) {
                Layout l;
                l.name = b + what;
                l.bits = bits;
                l.samples = 3;
                l.photometric = PHOTOMETRIC_RGB;
                l.planar = planar;
                return l;
            };
            add(rgb(""), [](Layout&) {});
            add(rgb(", LZW with differencing, big-endian"), [](Layout& l) {
                l.compression = COMPRESSION_LZW;
                l.predictor = PREDICTOR_HORIZONTAL;
                l.mode = "wb";
            });
            add(rgb(", 16 x 16 tiles, ZSTD"), [](Layout& l) {
                l.tileWidth = l.tileHeight = 16;
                l.compression = COMPRESSION_ZSTD;
            });
            add(rgb(", 100 x 100 in one tile of 256 x 256"), [](Layout& l) {
                l.width = l.height = 100;
                l.tileWidth = l.tileHeight = 256;
            });
            add(rgb(", signed"), [](Layout& l) { l.sampleFormat = SAMPLEFORMAT_INT; });
            for (const uint16_t extra : {EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNASSALPHA})
                add(rgb(", alpha " + std::to_string(extra)), [extra](Layout& l) {
                    l.samples = 4;
                    l.extra = extra;
                    l.compression = COMPRESSION_ADOBE_DEFLATE;
                });
        }
    for (const uint16_t bits : {1, 4, 8}) {
        Layout l;
        l.name = std::to_string(bits) + "-bit palette";
        l.bits = bits;
        l.photometric = PHOTOMETRIC_PALETTE;
        l.compression = bits == 8 ? COMPRESSION_LZW : COMPRESSION_NONE;
        layouts.push_back(l);
        l.name += ", tiles";
        l.tileWidth = l.tileHeight = 16;
        layouts.push_back(l);
    }
    for (const uint16_t bits : {4, 8}) {
        Layout l;
        l.bits = bits;
        l.photometric = PHOTOMETRIC_PALETTE;
        l.name = std::to_string(bits) + "-bit palette of 8-bit colour values";
        l.map = Layout::Map::EightBitColours;
        layouts.push_back(l);
        l.name = std::to_string(bits) + "-bit palette of greys";
        l.map = Layout::Map::Greys;
        layouts.push_back(l);
    }
    {
        Layout l = Grey("bilevel, CCITT group 4, white as zero", 1);
        l.photometric = PHOTOMETRIC_MINISWHITE;
        l.compression = COMPRESSION_CCITTFAX4;
        l.width = 200;
        l.height = 60;
        layouts.push_back(l);
        l.name = "bilevel, CCITT group 3";
        l.compression = COMPRESSION_CCITTFAX3;
        layouts.push_back(l);
    }
    {
        Layout l;
        l.name = "JPEG YCbCr, tiles";
        l.width = 70;
        l.height = 50;
        l.samples = 3;
        l.photometric = PHOTOMETRIC_YCBCR;
        l.compression = COMPRESSION_JPEG;
        l.tileWidth = l.tileHeight = 16;
        layouts.push_back(l);
        l.name = "JPEG RGB, strips";
        l.photometric = PHOTOMETRIC_RGB;
        l.tileWidth = l.tileHeight = 0;
        l.rowsPerStrip = 16;
        layouts.push_back(l);
        l.name = "JPEG grey";
        l.samples = 1;
        l.photometric = PHOTOMETRIC_MINISBLACK;
        layouts.push_back(l);
    }
    // Uncompressed pieces of more than a megabyte, which are read in batches: kept as they stand,
    // turned white as white, and brought to 24-bit colour.
    {
        Layout l = Grey("16-bit grey in one uncompressed strip of 1.4 MB", 16);
        l.width = 700;
        l.height = l.rowsPerStrip = 1000;
        layouts.push_back(l);
        l.name = "8-bit grey, white as zero, in one uncompressed strip of 1.2 MB";
        l.bits = 8;
        l.width = 1200;
        l.photometric = PHOTOMETRIC_MINISWHITE;
        layouts.push_back(l);
        l = Grey("12-bit grey in uncompressed tiles of 1024 x 1024 over 1000 x 900", 12);
        l.width = 1000;
        l.height = 900;
        l.tileWidth = l.tileHeight = 1024;
        layouts.push_back(l);
        l = Grey("16-bit RGB in one uncompressed strip of 1.3 MB", 16);
        l.samples = 3;
        l.photometric = PHOTOMETRIC_RGB;
        l.width = 700;
        l.height = l.rowsPerStrip = 300;
        layouts.push_back(l);
    }
    // Kinds libtiff's RGBA read converts: CMYK, YCbCr not coded as JPEG; in strips and in tiles.
    {
        Layout l;
        l.name = "CMYK";
        l.samples = 4;
        l.photometric = PHOTOMETRIC_SEPARATED;
        layouts.push_back(l);
        l.name = "CMYK in tiles of 16, LZW";
        l.tileWidth = l.tileHeight = 16;
        l.compression = COMPRESSION_LZW;
        layouts.push_back(l);
        l.name = "YCbCr, not subsampled";
        l.samples = 3;
        l.photometric = PHOTOMETRIC_YCBCR;
        l.tileWidth = l.tileHeight = 0;
        l.compression = COMPRESSION_NONE;
        layouts.push_back(l);
        l.name = "YCbCr, not subsampled, 100 x 100 in tiles of 64, Deflate";
        l.width = l.height = 100;
        l.tileWidth = l.tileHeight = 64;
        l.compression = COMPRESSION_ADOBE_DEFLATE;
        layouts.push_back(l);
    }
    int made = 0;
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        const QString path = dir.filePath(QStringLiteral("layout-%1.tif").arg(made++));
        ASSERT_TRUE(Write(path, l));
        // libtiff's RGBA read gives the same colours where it keeps the samples' own levels.
        const bool rgbaExact = l.sampleFormat == SAMPLEFORMAT_UINT && l.extra == 0
            && (l.bits <= 8 || l.photometric == PHOTOMETRIC_PALETTE) && l.compression != COMPRESSION_JPEG;
        CheckAgainstLibtiff(path, rgbaExact);
    }
}

// Files of the kinds named in bug reports, made by libtiff's tiffcp and by ImageMagick: an 8-bit
// picture in tiles larger than itself, 8-bit RGB in small tiles, signed 8-bit grey (tiffcp keeps
// the sign, ImageMagick writes it), 16-bit RGB in planes, RGB with an alpha of either kind, 10-bit
// grey.
TEST(TiffLayouts, FilesOfOtherWritersGiveLibtiffsSamples)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString grey = dir.filePath("grey.tif"), colour = dir.filePath("colour.tif");
    const QString signedGrey = dir.filePath("signed.tif");
    ASSERT_TRUE(reftools::Run("convert", {"-size", "100x100", "gradient:black-white", "-swirl", "90", "-depth", "8",
                                          "-compress", "none", grey}));
    ASSERT_TRUE(reftools::Run("convert", {"-size", "90x70", "gradient:red-blue", "-swirl", "120", "-depth", "8",
                                          "-compress", "none", colour}));
    Layout s = Grey("signed", 8);
    s.sampleFormat = SAMPLEFORMAT_INT;
    ASSERT_TRUE(Write(signedGrey, s));
    const struct
    {
        const char* name;
        QString program;
        QStringList arguments;  // the output path follows
    } cases[] = {
        {"tiffcp tiles of 256 over 100 x 100", "tiffcp", {"-t", "-w", "256", "-l", "256", grey}},
        {"tiffcp tiles of 112 over 100 x 100", "tiffcp", {"-t", "-w", "112", "-l", "112", "-c", "lzw", grey}},
        {"tiffcp RGB tiles of 128 over 90 x 70", "tiffcp", {"-t", "-w", "128", "-l", "128", colour}},
        {"tiffcp RGB in tiles of 16", "tiffcp", {"-c", "none", "-t", "-w", "16", "-l", "16", colour}},
        {"tiffcp -s of signed grey", "tiffcp", {"-s", "-c", "zip", signedGrey}},
        {"ImageMagick signed grey", "convert",
         {grey, "-define", "quantum:format=signed", "-depth", "8", "-compress", "lzw"}},
        {"ImageMagick 16-bit RGB in planes", "convert", {colour, "-depth", "16", "-interlace", "plane"}},
        {"ImageMagick RGB with unassociated alpha", "convert",
         {colour, "(", "+clone", "-fx", "i/w", ")", "-alpha", "off", "-compose", "copy-opacity", "-composite",
          "-define", "tiff:alpha=unassociated"}},
        {"ImageMagick RGB with associated alpha", "convert",
         {colour, "(", "+clone", "-fx", "j/h", ")", "-alpha", "off", "-compose", "copy-opacity", "-composite",
          "-define", "tiff:alpha=associated"}},
        {"ImageMagick 10-bit grey", "convert", {grey, "-depth", "10"}},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("made-%1.tif").arg(made++));
        ASSERT_TRUE(reftools::Run(c.program, QStringList(c.arguments) << path));
        CheckAgainstLibtiff(path, false);
    }
}
