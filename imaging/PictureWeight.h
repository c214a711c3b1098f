#pragma once

// A picture file is weighed as a whole before any decoder is given it: the picture its header
// declares, at the bytes the viewer keeps it in, against the file's size, by the rule of
// imaging/DecodeWeight.h. A GIF screen, a progressive JPEG of one scan or an empty JPEG 2000 stream
// declares a picture of any size in a few dozen bytes, and the decoder then allocates and works
// through all of it. Every reader of picture files (the image library's kinds, 16-bit TIFF,
// JPEG 2000) weighs its file here, and its refusal names the picture and what the file holds.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>

struct PictureWeight
{
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t decodedBytes = 0;  // what decoding the file makes, as kept
    std::uint64_t fileBytes = 0;

    bool Answers() const;
    // The words of the refusal, for a message that names the file before them; empty when the
    // file answers for its picture.
    QString Refusal() const;
};

// A picture of width x height kept at bytesPerPixel, in a file of fileBytes bytes.
PictureWeight WeighPicture(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel,
                           std::uint64_t fileBytes);

// Bytes a pixel of the image library's pictures takes as the viewer reads them: 32-bit colour.
constexpr std::uint64_t kLibraryPictureBytesPerPixel = 4;

// Bytes a pixel takes for a picture the library reads in `format` (as its header tells it): bilevel
// and grey pictures are kept in 8-bit grey (16-bit grey is read at 2 bytes first), the rest in
// 32-bit colour. A bilevel picture whose two colours are not grey is weighed again as colour once
// read.
std::uint64_t LibraryBytesPerPixel(QImage::Format format);

// A BMP or WBMP picture's size read from its own header, for a file whose size the image library
// does not tell (it gives up on a 32000 x 32000 BMP or a 5790 x 5790 WBMP before it weighs them): a
// BMP by its "BM" signature, a WBMP (which has none) by its ".wbmp" name and a header of its form.
// Weighed as the library would keep it. Nothing for any other file.
std::optional<PictureWeight> WeighBitmapHeader(const QString& path);

// An XBM picture's size lines, read as the image library's reader reads them (the first line that
// begins with "#" within the file's first 4 KB, each line shorter than 299 bytes, and the next;
// each "#define <name> <number>"). The library's format detection reads such a picture whole, so
// it is weighed before the library is asked what the file is. Nothing for a file that does not
// begin so.
std::optional<PictureWeight> WeighXbmText(const QString& path);

// The file at `path` as the image library's reader for `format` would decode it, from the header
// alone: the size its reader reports where that is what the reader allocates (PNG, TIFF, BMP, WebP,
// XBM, ...); for the kinds whose reader allocates something else, what that is read from the file
// (a JPEG's frame and, for a stream of several scans, the coefficients it is decoded into first; a
// GIF's logical screen; an MNG's frame and every image it holds; the PNG pictures inside an icon).
// Nothing when no picture size can be read before decoding, or for a JPEG whose scans ask far more
// than its picture needs (JpegScans.h): such a file is not given to the reader.
std::optional<PictureWeight> WeighLibraryPicture(const QString& path, const QByteArray& format);

// A JPEG stream weighed from the walk of its scans, as WeighLibraryPicture weighs a JPEG file of
// fileBytes: nothing for a stream the walk could not read, over its bound or of no picture.
struct JpegScanWork;
std::optional<PictureWeight> WeighJpegScans(const JpegScanWork& jpeg, std::uint64_t fileBytes);

// A read may be asked for pictures of at most maxPixels (0: no such bound), so that its work stays
// small whatever the file (the fuzz harnesses ask so; the program reads within the weighing alone).
// The words of the refusal for a larger picture, empty for one within.
QString PixelBudgetRefusal(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels);
