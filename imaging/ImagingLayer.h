#pragma once

// The picture services the image and document code rely on: reading picture
// files, 24-bit bitmaps whose rows are blue, green, red in memory, fonts with a
// sans-serif fallback, encoders by MIME type, and QImage <-> MCImage exchange.

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>

class DecodeCount;
class MCImage;

// Whether the image library's reader for `format` may be given the file: false for a file whose
// picture, as the viewer keeps it, is beyond what its bytes answer for (imaging/PictureWeight.h;
// `refusal`, when given, then receives the words saying so), or whose picture size cannot be read
// before decoding; false for a file whose own lengths would have the reader ask for far more
// memory than the file and its picture need (an ICNS table of contents listing entries longer than
// the file, a TGA header declaring more pixels than the file holds), and for every SVG drawing,
// whose cost follows its paths and has no bound.
bool PictureFileWithinLimits(const QString& path, const QByteArray& format, QString* refusal = nullptr);

// The image library's format for the picture file at `path` when its reader may be given the file
// (as above), empty otherwise; `refusal` as above. An XBM picture is weighed from its own lines
// before the library is asked what the file is: its format detection reads such a picture whole.
// `detected`, when given, receives the format the library found, taken or not.
QByteArray PictureFileFormat(const QString& path, QString* refusal = nullptr, QByteArray* detected = nullptr);

// Called with the path each time the image library is asked what a file is (tests watch that a
// refused file never reaches it); returns the hook it replaces.
using LibraryAskedHook = std::function<void(const QString& path)>;
LibraryAskedHook SetLibraryAskedHook(LibraryAskedHook hook);

// A bitmap read from a picture file, or a null image. Bilevel, grey and palette pictures whose
// colours are all grey become 8-bit grey; other formats than 24-bit (blue, green, red) and 32-bit
// RGB are normalised to 32-bit RGB: a palette picture shows its colours, not its index numbers. Pictures open up to the largest the viewer keeps (a
// 24-bit image block) when their bytes answer for them; `refusal` as above. With `within` given, a
// larger picture whose reader scales while it decodes (JPEG, WebP) is read scaled to fit it, its
// aspect kept (a preview needs no more); other pictures are read whole. `format`, when given,
// receives the library's name for the file's kind (empty when no reader knows it), read or not.
QImage LoadBitmapFromFile(const QString& path, QString* refusal = nullptr, QSize within = {},
                          QByteArray* format = nullptr);

// The image the viewer makes of a picture file: the bitmap read above, kept as an 8-bit grey image
// when it is grey, else as a 24-bit one (the pixels MCImage::FromGdiplusBitmap gives; a photograph
// is decoded straight into the memory of that image). Empty when the file is no readable picture;
// `refusal` and `format` as above. Once `stop` is set the library's reads of the file give nothing
// more and the image is empty. `count`, when given, counts the file's bytes the library's reader
// has read, as its decoder reads them while it goes.
MCImage LoadPictureImage(const QString& path, QString* refusal = nullptr, QSize within = {},
                         QByteArray* format = nullptr, const std::atomic<bool>* stop = nullptr,
                         DecodeCount* count = nullptr);

// A zero-filled 24-bit bitmap (memory order blue, green, red); null when the
// size is not positive or memory runs out.
QImage CreateBitmap24(int width, int height);

// A copy of a whole bitmap in the 24-bit format; null for a null source.
QImage CloneBitmap24(const QImage& bitmap);

// Locked pixels of a bitmap: first row, stride in bytes, size and format.
// Empty (null scan0) when the bitmap is null.
struct BitmapLock {
    uchar* scan0 = nullptr;
    qsizetype stride = 0;
    int width = 0;
    int height = 0;
    QImage::Format format = QImage::Format_Invalid;
};
// In the bitmap's own format, or first converted in place to 24 bits when asked.
BitmapLock LockBitmapBits(QImage& bitmap, bool as24Bit);

// A font of the family, falling back to the generic sans-serif family when the
// family is not installed; em size in points.
QFont FontFromFamily(const QString& family, double emPoints);

// Writer format for "image/bmp", "image/jpeg", "image/tiff", "image/png"; empty
// when no encoder is installed for the type.
QByteArray EncoderFormatForMime(const QString& mimeType);

// Saves through a temporary file renamed into place; quality 1..100 applies to
// JPEG only (other values are clamped). False when nothing was written.
bool SaveBitmapToFile(const QImage& bitmap, const QString& path, const QString& mimeType,
                      int jpegQuality = 75);

// Exchange with QImage keeping the depth: 8-bit grey <-> Format_Grayscale8,
// 8-bit colour palette <-> Format_Indexed8, 16-bit grey <-> Format_Grayscale16,
// 24-bit <-> Format_RGB888, 32-bit <-> Format_RGBA8888 (fourth byte kept).
// 16-bit palette images become Format_RGB888. Null / empty on failure.
QImage ImageToQImage(const MCImage& image);
MCImage ImageFromQImage(const QImage& image);
