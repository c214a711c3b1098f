#include "imaging/ImagingLayer.h"

#include "imaging/DecodeCount.h"
#include "imaging/ImageBlockUtil.h"
#include "imaging/LargeImage.h"
#include "imaging/MCImage.h"
#include "imaging/PictureWeight.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The ICNS reader takes the entry lengths of a file's table of contents on trust and asks for an
// entry's bytes in one read of that length: a file of a few hundred bytes could ask for gigabytes.
// Every entry the table lists must fit in the file.
bool IcnsContentsFitFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const QByteArray head = file.read(16);
    // The reader takes a table only right after the container's own header.
    if (head.size() < 16 || head.mid(8, 4) != "TOC ")
        return true;
    const quint32 tableLength = qFromBigEndian<quint32>(head.constData() + 12);
    const QByteArray table = file.read(std::min<qint64>(tableLength > 8 ? tableLength - 8 : 0, size));
    for (qsizetype at = 0; at + 8 <= table.size(); at += 8) {
        if (qFromBigEndian<quint32>(table.constData() + at + 4) > quint64(size))
            return false;
    }
    return true;
}

// The TGA reader takes its pixels one read at a time up to the count its header declares, reading
// on past the end of the file: a header of a few dozen bytes declaring 8192 x 8192 pixels costs a
// 256 MB picture and seconds of failed reads. The pixels of an uncompressed true-colour file, the
// one kind the reader takes, must lie in the file before the footer it requires.
bool TgaPixelsInFile(const QString& path)
{
    constexpr qint64 kHeader = 18, kFooter = 26;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(kHeader);
    if (head.size() < kHeader)
        return true;
    const auto byte = [&head](int at) { return std::uint64_t(std::uint8_t(head[at])); };
    const std::uint64_t bits = byte(16);
    if (byte(2) != 2 || (bits != 16 && bits != 24 && bits != 32))
        return true;
    // Where the reader looks for the pixels: it seeks past the identification field and the colour
    // map as it reckons the map (its entry count times its depth in bits, taken as bytes), then
    // reads as many bytes again.
    std::uint64_t offset = byte(0);
    if (byte(1) == 1)
        offset += (byte(5) | byte(6) << 8) * byte(7);
    offset *= 2;
    const std::uint64_t pixels = (byte(12) | byte(13) << 8) * (byte(14) | byte(15) << 8) * (bits / 8);
    return std::uint64_t(kHeader) + offset + pixels + kFooter <= std::uint64_t(file.size());
}

// The image library refuses by default to allocate a picture beyond 128 MB, which turns away
// ordinary photographs of 48 megapixels and more. What a file decodes to is weighed against its
// bytes before the library is given it, so its limit is raised, once, to the largest picture the
// viewer keeps: a 24-bit image block, which the library reads at 4 bytes a pixel.
void RaiseLibraryAllocationLimit()
{
    static const bool raised = [] {
        const std::int64_t pixels = (kMaxImageBlockBytes - kImageHeaderSize - kPalette256Bytes) / 3;
        QImageReader::setAllocationLimit(int((pixels * 4 + (std::int64_t(1) << 20) - 1) >> 20));
        return true;
    }();
    (void)raised;
}

LibraryAskedHook& AskedHook()
{
    static LibraryAskedHook hook;
    return hook;
}

} // namespace

LibraryAskedHook SetLibraryAskedHook(LibraryAskedHook hook)
{
    return std::exchange(AskedHook(), std::move(hook));
}

bool PictureFileWithinLimits(const QString& path, const QByteArray& format, QString* refusal)
{
    // A vector drawing costs what its paths declare, not what its bytes hold: the renderer has no
    // bound on the time one path takes (a dashed path of 200 segments in 1.7 KB took 5 to 8 s, 800
    // of them 33 s). It is not one of the picture kinds the viewer opens.
    if (format == "svg" || format == "svgz")
        return false;
    const std::optional<PictureWeight> weight = WeighLibraryPicture(path, format);
    if (!weight)
        return false;
    if (!weight->Answers()) {
        if (refusal)
            *refusal = weight->Refusal();
        return false;
    }
    if (format == "icns")
        return IcnsContentsFitFile(path);
    if (format == "tga")
        return TgaPixelsInFile(path);
    return true;
}

QByteArray PictureFileFormat(const QString& path, QString* refusal, QByteArray* detected)
{
    if (const std::optional<PictureWeight> xbm = WeighXbmText(path); xbm && !xbm->Answers()) {
        if (refusal)
            *refusal = xbm->Refusal();
        return {};
    }
    // A file no reader takes (a DICOM file, say) is not read again to be weighed.
    if (AskedHook())
        AskedHook()(path);
    const QByteArray format = QImageReader(path).format();
    if (detected)
        *detected = format;
    return !format.isEmpty() && PictureFileWithinLimits(path, format, refusal) ? format : QByteArray();
}

namespace {

// The grey level of each palette index of a bilevel or palette picture whose colours are all
// opaque greys; false for any other picture (8 and 16-bit grey need no table).
bool GreyLevels(const QImage& image, std::uint8_t (&levels)[256])
{
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
        break;
    default:
        return false;
    }
    const QList<QRgb> table = image.colorTable();
    if (table.isEmpty())
        return false;
    for (const QRgb colour : table)
        if (qAlpha(colour) != 255 || !qIsGray(colour))
            return false;
    // Every index the rows hold is looked up: a short table gives black beyond its end.
    std::fill(std::begin(levels), std::end(levels), std::uint8_t(0));
    for (qsizetype i = 0; i < table.size() && i < 256; ++i)
        levels[i] = std::uint8_t(qRed(table[i]));
    return true;
}

// Whether the picture is kept as 8-bit grey: grey, or bilevel or palette of greys only.
bool KeptGrey(const QImage& image)
{
    std::uint8_t levels[256];
    return image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16
        || GreyLevels(image, levels);
}

// The grey rows of such a picture into `out` (`stride` bytes a row, width when not given), without
// a grey copy of the whole picture first: a 1-bit picture of 32120 x 32120 is 129 MB, its grey 1 GB.
void WriteGreyRows(const QImage& image, std::uint8_t* out, qsizetype stride = 0)
{
    const qsizetype width = image.width();
    if (stride <= 0)
        stride = width;
    if (image.format() == QImage::Format_Grayscale8) {
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(out + stride * y, image.constScanLine(y), std::size_t(width));
        return;
    }
    if (image.format() == QImage::Format_Grayscale16) {
        WriteGreyRows(image.convertToFormat(QImage::Format_Grayscale8), out, stride);
        return;
    }
    std::uint8_t levels[256];
    GreyLevels(image, levels);
    for (int y = 0; y < image.height(); ++y) {
        const uchar* in = image.constScanLine(y);
        std::uint8_t* row = out + stride * y;
        for (qsizetype x = 0; x < width; ++x) {
            const int index = image.format() == QImage::Format_Indexed8 ? in[x]
                : image.format() == QImage::Format_Mono             ? (in[x >> 3] >> (7 - (x & 7))) & 1
                                                                     : (in[x >> 3] >> (x & 7)) & 1;
            row[x] = levels[index];
        }
    }
}

// A bilevel, grey or palette picture whose colours are all opaque greys, as 8-bit grey; a null
// image for any other.
QImage GreyOf(const QImage& image)
{
    if (image.format() == QImage::Format_Grayscale8)
        return image;
    if (!KeptGrey(image))
        return {};
    QImage grey(image.size(), QImage::Format_Grayscale8);
    if (grey.isNull())
        return {};
    WriteGreyRows(image, grey.bits(), grey.bytesPerLine());
    return grey;
}

// Runs fn(y0, y1) over bands of the rows of a picture of `pixels` pixels, on several threads when
// it is large; rows of threads that could not start are done on this one.
template <typename Fn>
void ForRowBands(int height, std::int64_t pixels, Fn fn)
{
    int workers = 1;
    if (pixels >= (std::int64_t(1) << 21))
        workers = std::clamp(QThread::idealThreadCount(), 1, 16);
    workers = std::min(workers, std::max(1, height));
    const int step = (height + workers - 1) / std::max(1, workers);
    std::vector<std::thread> threads;
    int next = step;
    try {
        for (; next < height; next += step)
            threads.emplace_back(fn, next, std::min(height, next + step));
    } catch (const std::system_error&) {
    }
    fn(0, std::min(height, step));
    if (next < height)
        fn(next, height);
    for (std::thread& t : threads)
        t.join();
}

} // namespace

namespace {

// A picture of 32-bit colour of the size given for the reader to fill, or a null one.
using ReadTarget = std::function<QImage(QSize)>;

// The file as the library's reader reads it: once stop is set, no read gives another byte, so
// that a decode given up ends at its reader's next read. The bytes read are counted, when asked:
// the readers read the file as they decode it.
class StoppingFile final : public QFile
{
public:
    StoppingFile(const QString& path, const std::atomic<bool>* stop, DecodeCount* count)
        : QFile(path), m_stop(stop), m_count(count)
    {
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (m_stop != nullptr && m_stop->load(std::memory_order_relaxed))
            return -1;
        const qint64 got = QFile::readData(data, maxSize);
        if (m_count != nullptr && got > 0)
            m_count->PiecesDone(std::uint64_t(got));
        return got;
    }

private:
    const std::atomic<bool>* m_stop;
    DecodeCount* m_count;
};

// The picture as the library reads it (see LoadBitmapFromFile), before any conversion; a JPEG
// photograph into the picture `target` gives for its size.
QImage ReadLibraryPicture(const QString& path, QString* refusal, QSize within, QByteArray* format,
                          const ReadTarget& target, const std::atomic<bool>* stop = nullptr,
                          DecodeCount* count = nullptr)
{
    if (!IsRegularFile(path))
        return {};
    // The format is asked of a reader of its own: asking it first changes which reader reads.
    if (format)
        format->clear();
    const QByteArray kind = PictureFileFormat(path, refusal, format);
    if (kind.isEmpty())
        return {};
    RaiseLibraryAllocationLimit();
    // The reader is given the file and the kind found: it reads through a file that stops.
    StoppingFile file(path, stop, count);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (count != nullptr)
        count->Begin(std::uint64_t(std::max<qint64>(file.size(), 1)));
    QImageReader reader(&file, kind);
    reader.setAutoTransform(false);
    if (within.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        const QSize size = reader.size();
        if (size.width() > within.width() || size.height() > within.height())
            reader.setScaledSize(size.scaled(within, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image;
    // A photograph's reader fills a picture of 32-bit colour it is given when the size is right: it is
    // given one mapped in at once, on several threads. Fresh pages taken one at a time as the decoder
    // writes hundreds of megabytes cost the kernel several times the decode itself.
    if (reader.format() == "jpeg") {
        const QSize size = reader.scaledSize().isValid() ? reader.scaledSize() : reader.size();
        if (size.isValid() && !size.isEmpty())
            image = target(size);
    }
    if (!reader.read(&image))
        return {};
    return image;
}

// The library's picture as LoadBitmapFromFile gives it.
QImage NormalisedBitmap(QImage image, const QString& path, QString* refusal)
{
    if (image.isNull())
        return {};
    switch (image.format()) {
    case QImage::Format_BGR888:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        return image;
    default:
        break;
    }
    if (QImage grey = GreyOf(image); !grey.isNull())
        return grey;
    // A bilevel picture was weighed as grey: in colour it takes 4 bytes a pixel.
    if (LibraryBytesPerPixel(image.format()) < kLibraryPictureBytesPerPixel) {
        const PictureWeight colour = WeighPicture(std::uint64_t(image.width()), std::uint64_t(image.height()),
                                                  kLibraryPictureBytesPerPixel, std::uint64_t(QFileInfo(path).size()));
        if (!colour.Answers()) {
            if (refusal)
                *refusal = colour.Refusal();
            return {};
        }
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

// Packs rows of 32-bit colour (blue, green, red, unused in memory) at `memory` into the image's
// rows of red, green and blue in the same memory: each row in its own place on every core, then the
// rows moved together.
void PackRgb32Rows(std::uint8_t* memory, int width, int height)
{
    const std::size_t in = std::size_t(width) * 4, out = std::size_t(width) * 3;
    ForRowBands(height, std::int64_t(width) * height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* row = memory + in * std::size_t(y);
            // Pixel x is read whole before its three bytes are written at or below its start.
            for (int x = 0; x < width; ++x) {
                const std::uint8_t b = row[4 * x], g = row[4 * x + 1], r = row[4 * x + 2];
                row[3 * x] = r;
                row[3 * x + 1] = g;
                row[3 * x + 2] = b;
            }
        }
    });
    for (int y = 1; y < height; ++y)
        std::memmove(memory + out * std::size_t(y), memory + in * std::size_t(y), out);
}

} // namespace

QImage LoadBitmapFromFile(const QString& path, QString* refusal, QSize within, QByteArray* format)
{
    const auto rgb32 = [](QSize size) {
        QImage picture = NewRgb32Image(size.width(), size.height());
        MapInImageMemory(picture);
        return picture;
    };
    return NormalisedBitmap(ReadLibraryPicture(path, refusal, within, format, rgb32), path, refusal);
}

MCImage LoadPictureImage(const QString& path, QString* refusal, QSize within, QByteArray* format,
                         const std::atomic<bool>* stop, DecodeCount* count)
{
    // A photograph is decoded straight into the memory of the block that keeps it, at the reader's
    // 4 bytes a pixel, then packed to 3 in place and the rest given back: no second picture of fresh
    // memory and no copy between them.
    MCImageBlockPtr block;
    const auto intoBlock = [&block](QSize size) -> QImage {
        if (imageblock::PixelBytes(size.width(), size.height(), 24) < 0)
            return {};
        const std::size_t bytes = std::size_t(size.width()) * std::size_t(size.height()) * 4;
        try {
            block = AllocImageBlock24(1, 1);
            if (!block)
                return {};
            PixelVector().swap(block->pixels);
            block->pixels.resize(bytes);
        } catch (const std::bad_alloc&) {
            block.reset();
            return {};
        }
        MapInMemory(block->pixels.data(), bytes);
        return QImage(block->pixels.data(), size.width(), size.height(), qsizetype(size.width()) * 4,
                      QImage::Format_RGB32);
    };
    QImage picture = ReadLibraryPicture(path, refusal, within, format, intoBlock, stop, count);
    if (stop != nullptr && stop->load(std::memory_order_relaxed))
        return {};
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return {};
    if (block && picture.format() == QImage::Format_RGB32 && picture.constBits() == block->pixels.data()
        && picture.bytesPerLine() == qsizetype(picture.width()) * 4) {
        const int width = picture.width(), height = picture.height();
        picture = QImage();
        PackRgb32Rows(block->pixels.data(), width, height);
        const std::size_t kept = std::size_t(width) * std::size_t(height) * 3;
        block->pixels.resize(kept);
        ReleaseMemory(block->pixels.data() + kept, std::size_t(width) * std::size_t(height));
        block->header.width = width;
        block->header.height = height;
        block->header.pixelBytes = std::int64_t(kept);
        return MCImage::FromBlock(std::move(block));
    }
    // The reader made a picture of its own (a grey photograph, say).
    block.reset();
    if (KeptGrey(picture)) {
        // Kept as grey DICOM frames are: one byte a pixel, shown through the 8-bit identity window;
        // written straight from the picture as read, without a grey copy of the whole picture first.
        return MCImage::FromPixelWriter(8, picture.width(), picture.height(), false,
                                        [&](std::uint8_t* out) { WriteGreyRows(picture, out); });
    }
    const QImage bitmap = NormalisedBitmap(std::move(picture), path, refusal);
    if (bitmap.isNull())
        return {};
    if (bitmap.format() == QImage::Format_RGB32 || bitmap.format() == QImage::Format_ARGB32) {
        // A photograph's rows turned into the image's red, green and blue on every core.
        const int width = bitmap.width();
        const qsizetype rowBytes = qsizetype(width) * 3;
        return MCImage::FromPixelWriter(24, width, bitmap.height(), false, [&](std::uint8_t* out) {
            ForRowBands(bitmap.height(), std::int64_t(width) * bitmap.height(), [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y) {
                    const QRgb* in = reinterpret_cast<const QRgb*>(bitmap.constScanLine(y));
                    std::uint8_t* d = out + rowBytes * y;
                    for (int x = 0; x < width; ++x, d += 3) {
                        const QRgb px = in[x];
                        d[0] = std::uint8_t(qRed(px));
                        d[1] = std::uint8_t(qGreen(px));
                        d[2] = std::uint8_t(qBlue(px));
                    }
                }
            });
        });
    }
    return MCImage::FromGdiplusBitmap(bitmap);
}

QImage CreateBitmap24(int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    QImage bitmap(width, height, QImage::Format_BGR888);
    if (bitmap.isNull())
        return {};
    bitmap.fill(0);
    return bitmap;
}

QImage CloneBitmap24(const QImage& bitmap)
{
    if (bitmap.isNull())
        return {};
    QImage copy = bitmap.convertToFormat(QImage::Format_BGR888);
    copy.detach();
    return copy;
}

BitmapLock LockBitmapBits(QImage& bitmap, bool as24Bit)
{
    BitmapLock lock;
    if (bitmap.isNull())
        return lock;
    if (as24Bit && bitmap.format() != QImage::Format_BGR888) {
        bitmap = bitmap.convertToFormat(QImage::Format_BGR888);
        if (bitmap.isNull())
            return lock;
    }
    lock.scan0 = bitmap.bits();
    lock.stride = bitmap.bytesPerLine();
    lock.width = bitmap.width();
    lock.height = bitmap.height();
    lock.format = bitmap.format();
    return lock;
}

QFont FontFromFamily(const QString& family, double emPoints)
{
    QFont font;
    if (!family.isEmpty() && QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
        font.setFamily(family);
    } else {
        font.setStyleHint(QFont::SansSerif);
        font.setFamily(QStringLiteral("sans-serif"));
    }
    if (emPoints > 0)
        font.setPointSizeF(emPoints);
    return font;
}

QByteArray EncoderFormatForMime(const QString& mimeType)
{
    static const struct {
        const char* mime;
        const char* format;
    } kEncoders[] = {
        {"image/bmp", "bmp"},
        {"image/jpeg", "jpeg"},
        {"image/tiff", "tiff"},
        {"image/png", "png"},
    };
    for (const auto& e : kEncoders) {
        if (mimeType.compare(QLatin1String(e.mime), Qt::CaseInsensitive) == 0) {
            const QByteArray format(e.format);
            if (QImageWriter::supportedImageFormats().contains(format))
                return format;
            return {};
        }
    }
    return {};
}

bool SaveBitmapToFile(const QImage& bitmap, const QString& path, const QString& mimeType, int jpegQuality)
{
    if (bitmap.isNull() || path.isEmpty())
        return false;
    const QByteArray format = EncoderFormatForMime(mimeType);
    if (format.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, format);
    if (format == "jpeg")
        writer.setQuality(std::clamp(jpegQuality, 1, 100));
    if (!writer.write(bitmap)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

namespace {

// Copies rows of `rowBytes` from a padded QImage into tight block rows or back.
void CopyRowsFromQImage(const QImage& src, std::uint8_t* dst, qsizetype rowBytes)
{
    for (int y = 0; y < src.height(); ++y)
        std::memcpy(dst + qsizetype(y) * rowBytes, src.constScanLine(y), std::size_t(rowBytes));
}

QImage QImageFromRows(const std::uint8_t* src, int width, int height, qsizetype rowBytes, QImage::Format format)
{
    QImage out(width, height, format);
    if (out.isNull())
        return {};
    for (int y = 0; y < height; ++y)
        std::memcpy(out.scanLine(y), src + qsizetype(y) * rowBytes, std::size_t(rowBytes));
    return out;
}

bool IsGreyRamp(const MCImageBlock& block)
{
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* e = block.palette.data() + i * 4;
        if (e[0] != i || e[1] != i || e[2] != i)
            return false;
    }
    return true;
}

} // namespace

QImage ImageToQImage(const MCImage& image)
{
    const MCImageBlock* block = image.GetBlock();
    if (!IsValidImageBlock(block))
        return {};
    const MCImageHeader& h = block->header;
    const qsizetype rowBytes = GetBlockRowBytes(block);
    const std::uint8_t* px = block->pixels.data();
    switch (h.bitsPerPixel) {
    case 8: {
        if (IsGreyRamp(*block))
            return QImageFromRows(px, h.width, h.height, rowBytes, QImage::Format_Grayscale8);
        QImage out = QImageFromRows(px, h.width, h.height, rowBytes, QImage::Format_Indexed8);
        if (out.isNull())
            return {};
        QList<QRgb> table(256);
        for (int i = 0; i < 256; ++i) {
            const std::uint8_t* e = block->palette.data() + i * 4;
            table[i] = qRgb(e[0], e[1], e[2]);
        }
        out.setColorTable(table);
        return out;
    }
    case 16: {
        if (BlockHasColorPalette(block)) {
            MCImageBlockPtr rgb = Convert16To24(block);
            if (!rgb)
                return {};
            return QImageFromRows(rgb->pixels.data(), h.width, h.height, GetBlockRowBytes(rgb.get()),
                                  QImage::Format_RGB888);
        }
        QImage out(h.width, h.height, QImage::Format_Grayscale16);
        if (out.isNull())
            return {};
        for (int y = 0; y < h.height; ++y) {
            auto* line = reinterpret_cast<quint16*>(out.scanLine(y));
            const std::uint8_t* src = px + qsizetype(y) * rowBytes;
            for (int x = 0; x < h.width; ++x)
                line[x] = quint16(src[2 * x] | (src[2 * x + 1] << 8));
        }
        return out;
    }
    case 24: return QImageFromRows(px, h.width, h.height, rowBytes, QImage::Format_RGB888);
    case 32: return QImageFromRows(px, h.width, h.height, rowBytes, QImage::Format_RGBA8888);
    default: return {};
    }
}

MCImage ImageFromQImage(const QImage& source)
{
    if (source.isNull())
        return {};
    const int w = source.width();
    const int h = source.height();
    switch (source.format()) {
    case QImage::Format_Grayscale8: {
        MCImage image = MCImage::FromPixels(nullptr, 8, w, h, false, 0, 0);
        if (!image.IsEmpty())
            CopyRowsFromQImage(source, image.GetPixels(), w);
        return image;
    }
    case QImage::Format_Indexed8: {
        MCImage image = MCImage::FromPixels(nullptr, 8, w, h, false, 0, 0);
        if (image.IsEmpty())
            return image;
        CopyRowsFromQImage(source, image.GetPixels(), w);
        MCImageBlock* block = image.GetBlock();
        const QList<QRgb> table = source.colorTable();
        std::vector<std::uint8_t>& palette = block->palette.Edit();
        for (int i = 0; i < std::min<int>(int(table.size()), 256); ++i) {
            palette[std::size_t(i) * 4 + 0] = std::uint8_t(qRed(table[i]));
            palette[std::size_t(i) * 4 + 1] = std::uint8_t(qGreen(table[i]));
            palette[std::size_t(i) * 4 + 2] = std::uint8_t(qBlue(table[i]));
        }
        // Indices beyond the colour table would read entries the table lacks.
        if (table.size() < 256) {
            for (std::uint8_t& p : block->pixels)
                p = table.isEmpty() ? 0 : std::uint8_t(std::min<int>(p, int(table.size()) - 1));
        }
        if (BlockHasColorPalette(block))
            block->header.formatCode = kImageFormatPalette8;
        return image;
    }
    case QImage::Format_Grayscale16: {
        std::vector<std::uint8_t> rows(std::size_t(w) * std::size_t(h) * 2);
        for (int y = 0; y < h; ++y) {
            const auto* line = reinterpret_cast<const quint16*>(source.constScanLine(y));
            std::uint8_t* d = rows.data() + std::size_t(y) * std::size_t(w) * 2;
            for (int x = 0; x < w; ++x) {
                d[2 * x] = std::uint8_t(line[x] & 0xFF);
                d[2 * x + 1] = std::uint8_t(line[x] >> 8);
            }
        }
        return MCImage::FromPixels(rows.data(), 16, w, h, false, 0, 0);
    }
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBX8888: {
        MCImage image = MCImage::FromPixels(nullptr, 32, w, h, false, 0, 0);
        if (!image.IsEmpty())
            CopyRowsFromQImage(source, image.GetPixels(), qsizetype(w) * 4);
        return image;
    }
    default: {
        const QImage rgb = source.format() == QImage::Format_RGB888 ? source
                                                                    : source.convertToFormat(QImage::Format_RGB888);
        MCImage image = MCImage::FromPixels(nullptr, 24, w, h, false, 0, 0);
        if (!image.IsEmpty() && !rgb.isNull())
            CopyRowsFromQImage(rgb, image.GetPixels(), qsizetype(w) * 3);
        return image;
    }
    }
}
