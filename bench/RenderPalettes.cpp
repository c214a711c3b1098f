// Renders pydicom's CT_small through the twelve display palettes, one PNG
// per palette, into the folder given on the command line.
//   bench_RenderPalettes OUTPUT_FOLDER [DICOM_FILE]

#include "imaging/CDicomFile.h"
#include "imaging/DisplayPalettes.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCImage.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstdio>

namespace {

// CT_small is explicit little endian, 128 x 128, 16-bit signed, its pixel
// data the last 32768 bytes of the file: enough when the frame store fails.
MCImage ReadCtSmallRaw(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    constexpr int kSide = 128;
    // Pixels start kBytes from the end: 128 x 128 x 2 = 32768, so a 33000-byte file gives them
    // from offset 232, whatever header precedes them.
    constexpr qsizetype kBytes = kSide * kSide * 2;
    // A file shorter than one frame yields an empty image, which main then reports as unreadable.
    if (all.size() < kBytes)
        return {};
    return MCImage::FromPixels(all.constData() + all.size() - kBytes, 16, kSide, kSide, true, 0, 0, kBytes);
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means a usage error; 1 covers every other failure.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [DICOM_FILE]\n", argv[0]);
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    const QString input = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                   : QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/CT_small.dcm");
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    MCImage image;
    // Records which path produced the image, for the message printed after reading.
    const char* via = "frame store";
    CDicomFile file;
    // A failed open or a null frame leaves the image empty, so the raw reading below takes over.
    if (file.Open(input, true)) {
        if (MCImage* frame = file.GetFrame(0))
            image = *frame;
    }
    if (image.IsEmpty()) {
        via = "raw pixel bytes";
        image = ReadCtSmallRaw(input);
    }
    if (image.IsEmpty()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(input));
        return 1;
    }
    std::printf("read %dx%d %d-bit image through the %s\n", image.GetWidth(), image.GetHeight(),
                image.GetBitsPerPixel(), via);

    int failures = 0;
    // The index is zero-padded to two digits in the file name (palette 3 gives "03-<name>.png"),
    // so the files sort in palette order.
    for (int index = 0; index < BuiltInPaletteCount; ++index) {
        image.SetPaletteIndex(index);
        const QImage picture = RenderDisplayImage(image, false);
        const QString name = QStringLiteral("%1/%2-%3.png")
                                 .arg(outDir)
                                 .arg(index, 2, 10, QLatin1Char('0'))
                                 .arg(BuiltInPaletteName(index));
        // A failed render or save is counted but does not stop the remaining palettes; any failure
        // makes the exit code 1.
        if (picture.isNull() || !picture.save(name, "PNG")) {
            std::fprintf(stderr, "failed: %s\n", qPrintable(name));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(name));
        }
    }
    return failures == 0 ? 0 : 1;
}
