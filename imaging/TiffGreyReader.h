#pragma once
// Grey TIFF of 12 or 16 bits a sample, read by our own reader: the image library reads neither
// 12-bit samples nor 16-bit tiles, keeps 16-bit grey only as 8-bit, and decodes every tile whole
// however little of it lies inside the picture.

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class MCImage;

// What a TIFF reader must be able to do for a file's first directory: the fields that pick it.
struct TiffGreyKind
{
    std::uint32_t bits = 1, compression = 1, samples = 1, photometric = 0;
    std::uint32_t sampleFormat = 1;
};

// Whether our reader takes a picture of this kind: grey (photometric 0 or 1) of 12 or 16 bits a
// sample, the first sample of a pixel shown when it has extra ones (an alpha, say), uncompressed or
// compressed with LZW, Deflate, PackBits, ZSTD or LZMA, in strips or tiles, in either byte order,
// in a classic TIFF or a BigTIFF. Samples that are not whole numbers are taken to be refused in
// words.
bool TiffGreyReaderTakes(const TiffGreyKind& kind);

// Where a TIFF's bytes come from: memory, or a file read a piece at a time.
class TiffSource
{
public:
    virtual ~TiffSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Copies the count bytes at offset to out; false when the source does not hold them all.
    virtual bool Read(std::uint64_t offset, std::uint64_t count, std::uint8_t* out) = 0;
    // The bytes in place, for a source that holds them in memory; null otherwise.
    virtual const std::uint8_t* InPlace(std::uint64_t, std::uint64_t) const { return nullptr; }
};

struct TiffGreyResult
{
    std::unique_ptr<MCImage> image;
    // Why the picture was refused, for a message that names the file before the words; empty when
    // it was read, and for a file whose bytes are broken (the caller's words are for it).
    QString refusal;
    // The read was given up at the stop flag.
    bool stopped = false;
    // What the read was weighed at before anything was decoded (the picture, what the decoders
    // make and take beyond it, and what is held beside it), and what the decoders then made and
    // took: the second never passes the first.
    std::uint64_t weighedBytes = 0;
    std::uint64_t decodedBytes = 0;
};

// Which files a read takes: every kind TiffGreyReaderTakes, or only uncompressed little-endian
// classic ones, their samples kept as stored (the 16-bit TIFF reader's own files).
enum class TiffGreyScope { Any, LittleEndianUncompressed };

// Reads the first picture of a TIFF into a 16-bit image of the samples' values (signed for signed
// samples; white as white for a picture of photometric 0). Every offset, count and size of the file
// is checked against its bytes, and what decoding all its pieces makes and takes is weighed against
// them before anything is decoded: a strip or tile is decoded only as far as the picture reaches
// into it. maxPixels: see PixelBudgetRefusal (imaging/PictureWeight.h). `stop`, when given and set,
// gives the read up before its next piece.
TiffGreyResult ReadTiffGrey(TiffSource& source, TiffGreyScope scope, std::uint64_t maxPixels = 0,
                            const std::atomic<bool>* stop = nullptr);

// The same, of a TIFF held in `size` bytes at `bytes`.
TiffGreyResult ReadTiffGrey(const std::uint8_t* bytes, std::uint64_t size, TiffGreyScope scope,
                            std::uint64_t maxPixels = 0, const std::atomic<bool>* stop = nullptr);
