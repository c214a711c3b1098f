#pragma once
// Grey TIFF of 12 or 16 bits a sample, read by our own reader: the image library reads neither
// 12-bit samples nor 16-bit tiles, and keeps 16-bit grey only as 8-bit.

#include <QString>

#include <cstdint>
#include <memory>

class MCImage;

// What a TIFF reader must be able to do for a file's first directory: the fields that pick it.
struct TiffGreyKind
{
    std::uint32_t bits = 1, compression = 1, samples = 1, photometric = 0;
};

// Whether our reader takes a picture of this kind: one grey sample a pixel (photometric 0 or 1,
// kept as stored, not inverted) of 12 or 16 bits, uncompressed or compressed with LZW, Deflate or
// PackBits, in strips or tiles, in either byte order.
bool TiffGreyReaderTakes(const TiffGreyKind& kind);

struct TiffGreyResult
{
    std::unique_ptr<MCImage> image;
    // Why the picture was refused, for a message that names the file before the words; empty when
    // it was read, and for a file whose bytes are broken (the caller's words are for it).
    QString refusal;
};

// Which files a read takes: every kind TiffGreyReaderTakes, or only uncompressed little-endian
// ones (the 16-bit TIFF reader's own files).
enum class TiffGreyScope { Any, LittleEndianUncompressed };

// Reads the first picture of a TIFF held in `size` bytes at `bytes` into a 16-bit image of the
// samples' values. Every offset, count and size of the file is checked against its bytes, and the
// picture (with one strip or tile beside it) is weighed against them before anything is allocated.
// maxPixels: see PixelBudgetRefusal (imaging/PictureWeight.h).
TiffGreyResult ReadTiffGrey(const std::uint8_t* bytes, std::uint64_t size, TiffGreyScope scope,
                            std::uint64_t maxPixels = 0);
