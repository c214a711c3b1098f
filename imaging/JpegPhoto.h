#pragma once

// JPEG photographs (picture files, not DICOM frames) decoded by libjpeg-turbo straight into the
// image the viewer keeps: one component as 8-bit grey, three as 24-bit red, green, blue, four
// (CMYK, YCCK) as 24-bit colour from the inverted CMYK that Adobe writes, as ImageMagick shows it.

#include <QSize>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class DecodeCount;
class MCImage;

struct JpegPhoto
{
    std::unique_ptr<MCImage> image;  // null when refused or stopped
    QString refusal;                 // why not, for a message that names the file first
    bool stopped = false;            // given up by `stop`: no image and no refusal
};

// Decodes the whole file's bytes. The stream is weighed first, as the image library's JPEG is
// weighed (imaging/PictureWeight.h: its picture and, for several scans, their coefficients,
// against the file's bytes; a stream whose scans ask far more than its picture is refused), and
// held to maxPixels (PixelBudgetRefusal). With `within` valid and smaller than the picture, the
// decoder scales by 1/2, 1/4 or 1/8 while it decodes, as far as the picture still covers `within`
// (its aspect kept): a preview costs a fraction of the whole decode. A stream cut short before its
// last row, or one the library fails, is refused. `stop` is asked between rows and between the
// scans of a progressive stream. `count`, when given, is told the rows as they are given out, and
// before them, for a stream of several scans, the scans as they are taken in: DecodeCount's pieces
// are then steps in proportion to the decoder's work (the blocks each component's first scan
// meets, the scans' bytes, and the blocks made into rows), so the middle of the steps is about the
// middle of the wait.
JpegPhoto DecodeJpegPhoto(const std::uint8_t* bytes, std::size_t length, QSize within = {},
                          std::uint64_t maxPixels = 0, const std::atomic<bool>* stop = nullptr,
                          DecodeCount* count = nullptr);

// Whether the bytes begin as a JPEG stream does (SOI and a marker).
bool LooksLikeJpeg(const std::uint8_t* bytes, std::size_t length);

// Called on the decoding thread after each batch of rows the decoder gives (rows given so far, of
// the rows it makes); tests hold a decode there. Returns the hook it replaces; set it while no
// photograph is decoded.
using JpegPhotoRowsHook = std::function<void(std::uint32_t rowsDone, std::uint32_t rows)>;
JpegPhotoRowsHook SetJpegPhotoRowsHook(JpegPhotoRowsHook hook);
