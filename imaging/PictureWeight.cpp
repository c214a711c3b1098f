#include "imaging/PictureWeight.h"

#include "imaging/DecodeWeight.h"
#include "imaging/JpegScans.h"

#include <QFile>
#include <QImageReader>
#include <QList>
#include <QSize>

#include <algorithm>
#include <limits>

bool PictureWeight::Answers() const
{
    return FileAnswersForDecoded(decodedBytes, fileBytes);
}

QString PictureWeight::Refusal() const
{
    return Answers() ? QString() : DecodedBeyondBytesReason(width, height, 1, decodedBytes, fileBytes);
}

PictureWeight WeighPicture(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel,
                           std::uint64_t fileBytes)
{
    return {width, height, DecodedBytesOf(width, height, bytesPerPixel), fileBytes};
}

namespace
{
std::uint64_t Le16(const QByteArray& bytes, qsizetype at)
{
    return std::uint64_t(std::uint8_t(bytes[at])) | std::uint64_t(std::uint8_t(bytes[at + 1])) << 8;
}

std::uint64_t Be32(const QByteArray& bytes, qsizetype at)
{
    std::uint64_t v = 0;
    for (qsizetype i = 0; i < 4; ++i)
        v = v << 8 | std::uint8_t(bytes[at + i]);
    return v;
}

bool Has(const QByteArray& bytes, std::uint64_t at, std::uint64_t count)
{
    return at <= std::uint64_t(bytes.size()) && count <= std::uint64_t(bytes.size()) - at;
}

std::uint64_t AddCapped(std::uint64_t a, std::uint64_t b)
{
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

// The size a PNG picture's header declares, for a PNG stream at `at`; false for anything else.
bool PngSizeAt(const QByteArray& bytes, std::uint64_t at, std::uint64_t& width, std::uint64_t& height)
{
    if (!Has(bytes, at, 24) || bytes.mid(qsizetype(at), 8) != kPngSignature || bytes.mid(qsizetype(at) + 12, 4) != "IHDR")
        return false;
    width = Be32(bytes, qsizetype(at) + 16);
    height = Be32(bytes, qsizetype(at) + 20);
    return true;
}

// The larger of two pictures.
void KeepLarger(PictureWeight& largest, std::uint64_t width, std::uint64_t height)
{
    if (DecodedBytesOf(width, height, 1) > DecodedBytesOf(largest.width, largest.height, 1)) {
        largest.width = width;
        largest.height = height;
    }
}

// The GIF reader allocates the logical screen for the first image, whatever size that image has;
// a screen of no width (or height) takes the first image's right (or bottom) edge instead.
PictureWeight GifCanvas(const QByteArray& bytes)
{
    PictureWeight weight;
    if (!Has(bytes, 0, 13))
        return weight;
    weight.width = Le16(bytes, 6);
    weight.height = Le16(bytes, 8);
    if (weight.width > 0 && weight.height > 0)
        return weight;
    // The blocks before the first image: the global colour table, then extensions of sub-blocks.
    const std::uint8_t flags = std::uint8_t(bytes[10]);
    std::uint64_t at = 13 + ((flags & 0x80) != 0 ? 3 * (std::uint64_t(2) << (flags & 7)) : 0);
    while (Has(bytes, at, 1)) {
        const char introducer = bytes[qsizetype(at)];
        if (introducer == ',' && Has(bytes, at, 10)) {
            if (weight.width == 0)
                weight.width = Le16(bytes, qsizetype(at) + 1) + Le16(bytes, qsizetype(at) + 5);
            if (weight.height == 0)
                weight.height = Le16(bytes, qsizetype(at) + 3) + Le16(bytes, qsizetype(at) + 7);
            return weight;
        }
        if (introducer != '!')
            break;
        at += 2;
        while (Has(bytes, at, 1) && bytes[qsizetype(at)] != 0)
            at += 1 + std::uint8_t(bytes[qsizetype(at)]);
        at += 1;
    }
    // No image: the reader allocates nothing.
    return PictureWeight{};
}

// The MNG reader allocates the frame its header declares, and the library keeps every image the
// stream defines as an object of its own (at 4 bytes a pixel, 8 for 16-bit samples), whatever the
// frame's size. The frame is reported with the largest of them.
PictureWeight MngPictures(const QByteArray& bytes)
{
    PictureWeight weight;
    if (!Has(bytes, 0, 8 + 16) || bytes.mid(12, 4) != "MHDR")
        return weight;
    weight.width = Be32(bytes, 16);
    weight.height = Be32(bytes, 20);
    weight.decodedBytes = DecodedBytesOf(weight.width, weight.height, kLibraryPictureBytesPerPixel);
    for (std::uint64_t at = 8; Has(bytes, at, 12);) {
        const std::uint64_t length = Be32(bytes, qsizetype(at));
        const QByteArray type = bytes.mid(qsizetype(at) + 4, 4);
        if ((type == "IHDR" || type == "JHDR" || type == "BASI") && length >= 10 && Has(bytes, at + 8, 10)) {
            const std::uint64_t width = Be32(bytes, qsizetype(at) + 8);
            const std::uint64_t height = Be32(bytes, qsizetype(at) + 12);
            const std::uint8_t depth = std::uint8_t(bytes[qsizetype(at) + (type == "JHDR" ? 17 : 16)]);
            weight.decodedBytes = AddCapped(weight.decodedBytes, DecodedBytesOf(width, height, depth > 8 ? 8 : 4));
            KeepLarger(weight, width, height);
        }
        at = AddCapped(at, AddCapped(length, 12));
    }
    return weight;
}

// An icon's entries are small (the readers take 256 x 256 at most, 1024 x 1024 for ICNS kinds),
// except those that hold a PNG picture, which the reader decodes at the size its header declares.
// The largest of them.
PictureWeight IcoPictures(const QByteArray& bytes)
{
    PictureWeight weight;
    if (!Has(bytes, 0, 6))
        return weight;
    const std::uint64_t count = Le16(bytes, 4);
    for (std::uint64_t i = 0; i < count && Has(bytes, 6 + 16 * i, 16); ++i) {
        const qsizetype entry = qsizetype(6 + 16 * i);
        std::uint64_t width = std::uint8_t(bytes[entry]), height = std::uint8_t(bytes[entry + 1]);
        width = width == 0 ? 256 : width;
        height = height == 0 ? 256 : height;
        const std::uint64_t offset = std::uint64_t(std::uint8_t(bytes[entry + 12])) | std::uint64_t(std::uint8_t(bytes[entry + 13])) << 8
            | std::uint64_t(std::uint8_t(bytes[entry + 14])) << 16 | std::uint64_t(std::uint8_t(bytes[entry + 15])) << 24;
        PngSizeAt(bytes, offset, width, height);
        KeepLarger(weight, width, height);
    }
    return weight;
}

PictureWeight IcnsPictures(const QByteArray& bytes)
{
    PictureWeight weight;
    for (std::uint64_t at = 8; Has(bytes, at, 8);) {
        const std::uint64_t length = Be32(bytes, qsizetype(at) + 4);
        std::uint64_t width = 0, height = 0;
        if (PngSizeAt(bytes, at + 8, width, height))
            KeepLarger(weight, width, height);
        if (length < 8)
            break;
        at += length;
    }
    return weight;
}
// The number a "#define <name> <number>" line ends with; 0 for any other line.
std::uint64_t DefinedNumber(const QByteArray& line)
{
    const QList<QByteArray> words = line.simplified().split(' ');
    if (words.size() != 3 || words[0] != "#define")
        return 0;
    bool ok = false;
    const std::uint64_t number = words[2].toULongLong(&ok);
    return ok ? number : 0;
}
// The scans of a whole JPEG file. The bytes are read, not mapped: a file cut short under a mapping
// would end the program.
JpegScanWork WalkJpegFile(QFile& file)
{
    const QByteArray bytes = file.readAll();
    return WalkJpegScans(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
}
} // namespace

std::uint64_t LibraryBytesPerPixel(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Grayscale8:
        return 1;
    case QImage::Format_Grayscale16:
        return 2;
    default:
        return kLibraryPictureBytesPerPixel;
    }
}

std::optional<PictureWeight> WeighBitmapHeader(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = file.read(64);
    const std::uint64_t fileBytes = std::uint64_t(file.size());
    if (head.startsWith("BM") && head.size() >= 30 && Le16(head, 14) >= 40) {
        // BITMAPINFOHEADER and its successors: signed 32-bit width and height (a negative height
        // is a top-down picture), then the planes and the bits a pixel.
        const auto le32 = [&head](qsizetype at) { return std::int32_t(std::uint32_t(Le16(head, at) | Le16(head, at + 2) << 16)); };
        const std::int64_t width = le32(18), height = le32(22);
        const std::uint64_t bits = Le16(head, 28);
        if (width <= 0 || height == 0)
            return std::nullopt;
        return WeighPicture(std::uint64_t(width), std::uint64_t(height < 0 ? -height : height), bits == 1 ? 1 : kLibraryPictureBytesPerPixel,
                            fileBytes);
    }
    if (!path.endsWith(QLatin1String(".wbmp"), Qt::CaseInsensitive) || head.size() < 4 || head[0] != 0 || head[1] != 0)
        return std::nullopt;
    // Type 0 (bilevel, no extension headers), then width and height as multi-byte integers.
    qsizetype at = 2;
    const auto number = [&head, &at]() -> std::optional<std::uint64_t> {
        std::uint64_t value = 0;
        for (int i = 0; i < 5 && at < head.size(); ++i) {
            const std::uint8_t byte = std::uint8_t(head[at++]);
            value = value << 7 | (byte & 0x7F);
            if ((byte & 0x80) == 0)
                return value;
        }
        return std::nullopt;
    };
    const std::optional<std::uint64_t> width = number();
    const std::optional<std::uint64_t> height = width ? number() : std::nullopt;
    if (!height || *width == 0 || *height == 0)
        return std::nullopt;
    return WeighPicture(*width, *height, 1, fileBytes);
}

std::optional<PictureWeight> WeighXbmText(const QString& path)
{
    constexpr qint64 kLongestLine = 299, kHeaderBytes = 4096, kLargestSide = 32767;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray line;
    for (qint64 read = 0; !line.startsWith('#');) {
        line = file.readLine(kLongestLine);
        if (line.isEmpty() || line.size() >= kLongestLine || (read += line.size()) >= kHeaderBytes)
            return std::nullopt;
    }
    const std::uint64_t width = DefinedNumber(line);
    const std::uint64_t height = DefinedNumber(file.readLine(kLongestLine));
    if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide)
        return std::nullopt;
    return WeighPicture(width, height, kLibraryPictureBytesPerPixel, std::uint64_t(file.size()));
}

std::optional<PictureWeight> WeighLibraryPicture(const QString& path, const QByteArray& format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::uint64_t fileBytes = std::uint64_t(file.size());
    PictureWeight weight;
    std::uint64_t bytesPerPixel = kLibraryPictureBytesPerPixel;
    if (format == "gif") {
        // The blocks are walked only for a screen of no width or height.
        QByteArray bytes = file.read(13);
        if (bytes.size() == 13 && (Le16(bytes, 6) == 0 || Le16(bytes, 8) == 0))
            bytes += file.readAll();
        weight = GifCanvas(bytes);
    } else if (format == "mng" || format == "ico" || format == "cur" || format == "icns") {
        const QByteArray bytes = file.readAll();
        weight = format == "mng" ? MngPictures(bytes) : format == "icns" ? IcnsPictures(bytes) : IcoPictures(bytes);
    } else if (format == "xbm") {
        return WeighXbmText(path);
    } else if (format == "jpeg" || format == "jpg") {
        // One walk of the scans: a stream it cannot read, or of far more scans than its picture
        // needs, is refused as it stands; the rest are weighed.
        return WeighJpegScans(WalkJpegFile(file), fileBytes);
    } else {
        file.close();
        QImageReader reader(path, format);
        if (!reader.supportsOption(QImageIOHandler::Size))
            return std::nullopt;
        const QSize size = reader.size();
        if (!size.isValid())
            return std::nullopt;
        weight.width = std::uint64_t(size.width());
        weight.height = std::uint64_t(size.height());
        bytesPerPixel = LibraryBytesPerPixel(reader.imageFormat());
    }
    weight.fileBytes = fileBytes;
    weight.decodedBytes = std::max(weight.decodedBytes, DecodedBytesOf(weight.width, weight.height, bytesPerPixel));
    return weight;
}

std::optional<PictureWeight> WeighJpegScans(const JpegScanWork& jpeg, std::uint64_t fileBytes)
{
    if (!jpeg.readable || jpeg.overBound || jpeg.width <= 0 || jpeg.height <= 0)
        return std::nullopt;
    PictureWeight weight = WeighPicture(std::uint64_t(jpeg.width), std::uint64_t(jpeg.height),
                                        kLibraryPictureBytesPerPixel, fileBytes);
    // A stream of several scans (a progressive one) is decoded first into its coefficients:
    // three quarters of the picture's 4 bytes a pixel for colour sampled 4:2:0, twice them for CMYK.
    if (const std::uint64_t coefficients = JpegCoefficientBytes(jpeg))
        weight.decodedBytes = AddCapped(weight.decodedBytes, coefficients);
    return weight;
}

QString PixelBudgetRefusal(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels)
{
    if (maxPixels == 0 || (width <= maxPixels && (width == 0 || height <= maxPixels / width)))
        return QString();
    return QStringLiteral("its %1 x %2 picture is more than the %3 pixels this read takes").arg(width).arg(height).arg(maxPixels);
}
