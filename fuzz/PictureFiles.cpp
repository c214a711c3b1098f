// libFuzzer harness: picture files as File > Open reads them. The readers take a path, so the bytes
// go to a file in a memory-backed folder under each name the open tries: ".tif" (the 16-bit grey
// reader, then the image library's readers), ".jp2" and ".j2k".

#include "imaging/ImagingLayer.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{
QString& Folder()
{
    static QString folder;
    return folder;
}

QString Put(const char* name, const QByteArray& bytes)
{
    const QString path = Folder() + QLatin1Char('/') + QLatin1String(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    return path;
}

// Pictures are drawn up to this many pixels (4096 x 4096). A few hundred bytes of JPEG 2000
// declare a picture of tens of millions of pixels; under the fuzzer's compare tracing a drawn pixel
// costs about 70 ns, so drawing one of those takes seconds of the 10 s per input. They are still
// read and checked whole; the drawing's speed on them is measured by bench/Jpeg2000OpenBench.
constexpr std::int64_t kDrawnPixels = std::int64_t(1) << 24;

// A picture that was read is a whole image that can be shown.
void Show(const std::unique_ptr<MCImage>& image)
{
    if (!image)
        return;
    if (image->IsEmpty() || image->GetWidth() <= 0 || image->GetHeight() <= 0
        || !IsValidImageBlock(image->GetBlock()))
        __builtin_trap();
    if (std::int64_t(image->GetWidth()) * image->GetHeight() > kDrawnPixels)
        return;
    const QImage picture = RenderDisplayImage(*image, false);
    if (!picture.isNull() && (picture.width() != image->GetWidth() || picture.height() != image->GetHeight()))
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A folder in memory when the system has one: every input is written three times.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/orlinview-fuzz-XXXXXX")
                                                                      : QDir::tempPath() + QStringLiteral("/orlinview-fuzz-XXXXXX"));
    if (!dir.isValid())
        std::abort();
    Folder() = dir.path();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const QString tiff = Put("picture.tif", bytes);
    std::unique_ptr<MCImage> grey = ReadTiff16File(tiff);
    if (grey && grey->GetBitsPerPixel() != 16)
        __builtin_trap();
    Show(grey);
    const QImage bitmap = LoadBitmapFromFile(tiff);
    if (!bitmap.isNull()) {
        auto image = std::make_unique<MCImage>(MCImage::FromGdiplusBitmap(bitmap));
        if (!image->IsEmpty())
            Show(image);
    }

    Show(ReadJpeg2000File(Put("picture.jp2", bytes)));
    Show(ReadJpeg2000File(Put("picture.j2k", bytes)));
    return 0;
}
