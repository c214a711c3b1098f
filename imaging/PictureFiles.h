#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class DecodeCount;
class MCBitmap;
class MCImage;

// Picture files the image library does not read or write the way the viewer
// needs: JPEG 2000 (".jp2" file format, ".j2k" raw codestream) and TIFF, plus
// small name helpers of the exports.

// The extension of a path: the text from the last "." of its file name, dot
// included; empty when the file name holds no ".".
QString GetPathExtension(const QString& path);

// Writes the bitmap as ".jp2" or ".j2k" (by the path's extension, any case),
// quality 1..100 (100: no rate target). The file is replaced only when the
// whole output was written. False for another extension or any failure.
bool WriteJpeg2000File(const QString& path, const MCBitmap& bitmap, int quality);

// Reads a ".jp2" or ".j2k" file: one component gives an 8-bit image
// (precision 8) or a 16-bit one, two components the grey of the first, three
// or more a 24-bit image from the first three. Null on any failure; a file whose
// picture is beyond what its bytes answer for also says so in `refusal`, when given. maxPixels:
// see PixelBudgetRefusal (imaging/PictureWeight.h), here and below.
std::unique_ptr<MCImage> ReadJpeg2000File(const QString& path, QString* refusal = nullptr,
                                          std::uint64_t maxPixels = 0);

// Reads an uncompressed classic little-endian TIFF with one 16-bit (or 12-bit, packed) grey sample
// per pixel (photometric 0 or 1, not inverted) into a 16-bit image of the samples' values, from its
// strips or tiles (imaging/TiffReader.h). Null for anything else, or when bytes are missing.
std::unique_ptr<MCImage> ReadTiff16File(const QString& path, std::uint64_t maxPixels = 0);

// The kinds of picture file, told by their first bytes.
enum class PictureKind { None, Tiff, Jpeg2000, Library };

struct PictureFile
{
    PictureKind kind = PictureKind::None;
    std::unique_ptr<MCImage> image;  // null when the file is refused or is no picture
    // Why a picture file was refused, for a message that names the file before the words; empty
    // for a picture read and for a file of no picture kind (a DICOM file, say).
    QString refusal;
};

// The one way a picture file is opened: its kind told once, by its bytes (a JPEG 2000 file or code
// stream, a TIFF, else whatever the image library knows; the name's extension only as the library's
// hint), it is weighed once against its bytes (imaging/PictureWeight.h) and read by the one reader
// of its kind: every TIFF through libtiff (imaging/TiffReader.h), JPEG 2000 as ReadJpeg2000File
// reads it (whatever the extension), the rest by LoadPictureImage. `within` as for
// LoadPictureImage. The read stops once `stop` is set (between its steps, at the next megabyte of
// the file's bytes, and inside the image library's reads), and then gives no picture and no
// refusal.
// maxPixels: see PixelBudgetRefusal (imaging/PictureWeight.h). `count`, when given, is told how far
// the decode has gone as each reader can tell it: the strips or tiles of a TIFF, a JPEG 2000 code
// stream's tiles (a whole decode as one piece), a JPEG photograph's rows (and the scans a
// progressive one takes in before its rows), and for the other kinds the file's bytes the image
// library has read, which its decoders read as they go.
PictureFile ReadPictureFile(const QString& path, QSize within = {}, std::uint64_t maxPixels = 0,
                            const std::atomic<bool>* stop = nullptr, DecodeCount* count = nullptr);

// The file name without its extension, when the extension after the name's
// first "." is 3 or 4 characters that are not a non-zero number (IM.000 gives
// IM, IM.001 stays whole); otherwise the whole file name.
QString GetFileTitleNoExtension(const QString& path);

// Every "." of the text becomes "_"; returns the text's length.
int ReplaceDotsWithUnderscores(QString& text);

// Turns point about centre by angle (radians, counted with y pointing up while
// the coordinates grow downward); results are trunc(x + 0.5).
void RotatePoint(double angle, const QPoint& centre, QPoint& point);
