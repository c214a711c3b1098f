#pragma once
// Every TIFF picture is read through libtiff: its directory, its strips and tiles, its decoders.
// What the viewer keeps of it:
// - grey of 1 to 8 bits: 8-bit grey (fewer bits scaled to 0..255 as libtiff's RGBA reads scale them),
//   white as white for a picture whose zero is white;
// - grey of 9 to 16 bits, and signed grey of any depth: a 16-bit image of the samples' values (signed
//   ones kept signed, -128 stays -128), white as white;
// - palette: 24-bit colour from the colour map (8-bit grey when every colour is a grey);
// - RGB of any depth up to 16 bits, samples side by side or in planes: 24-bit colour, deeper samples
//   by their top eight bits, signed samples raised by half their range (-128 the darkest);
// - the other kinds libtiff's RGBA reads convert (CMYK, CIE Lab, YCbCr not coded as JPEG, ...):
//   24-bit colour as those reads give it.
// An alpha or other extra sample is left aside: the colour is shown as stored, whatever the layout.
// JPEG-coded YCbCr is read as the RGB libtiff's JPEG decoder makes of it.

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class DecodeCount;
class MCImage;
class QIODevice;

struct TiffReadResult
{
    std::unique_ptr<MCImage> image;
    // Why the picture was refused, for a message that names the file before the words; empty when
    // it was read, when the read was stopped, and for a file whose bytes are broken (the caller's
    // words are for it).
    QString refusal;
    // The TIFF library's first error (libjpeg's words for its JPEG pieces), for the caller's words
    // when the refusal is empty and there is no picture.
    QString librarySaid;
    // The read was given up at the stop flag.
    bool stopped = false;
    // What the read was weighed at before any piece was decoded (the picture, what the decoders make
    // and take beyond it, what is held beside it), and what the decoders then made: the second never
    // passes the first. A stream that several pieces share is decoded once.
    std::uint64_t weighedBytes = 0;
    std::uint64_t decodedBytes = 0;
    // How many times a piece's coded data went to libtiff's decoders.
    std::uint64_t decodes = 0;
    // Scans of the JPEG pieces walked before any was decoded.
    std::uint64_t jpegScans = 0;
    // How many times libtiff's colour conversion (of the kinds its RGBA reads convert) was set up.
    std::uint64_t conversions = 0;
};

// Which files a read takes: every kind, or only the 16-bit TIFF reader's own (uncompressed classic
// little-endian grey of 12 or 16 bits), their samples kept as stored.
enum class TiffReadScope { Any, Grey16AsStored };

// Reads the first picture of the TIFF on `device` (open for reading; read from and seeked on, never
// mapped). Every piece the picture needs is weighed, with what decoding it makes and takes, before
// any is decoded; libtiff's own allocations are held to what the file's bytes answer for.
// maxPixels: see PixelBudgetRefusal (imaging/PictureWeight.h). Once `stop` is set the read gives
// up, also inside a read of the file's bytes, and gives no picture. `count`, when given, is told
// the strips or tiles of the picture as each is in it.
TiffReadResult ReadTiffPicture(QIODevice& device, TiffReadScope scope = TiffReadScope::Any,
                               std::uint64_t maxPixels = 0, const std::atomic<bool>* stop = nullptr,
                               DecodeCount* count = nullptr);
