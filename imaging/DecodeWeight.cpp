/*
 * Computes the memory a file's frames would take once decoded and phrases the messages that refuse
 * a file for it. Sizes are stretched to the shown aspect and multiplied with saturation, so a huge
 * declared picture reports the largest 64-bit value instead of wrapping. The reason texts give
 * megabytes, frame counts and byte counts, for a message that names the file first.
 */
#include "imaging/DecodeWeight.h"

#include "imaging/Jpeg2000Header.h"

#include <QStringList>

#include <limits>

namespace
{
std::uint64_t MulCapped(std::uint64_t a, std::uint64_t b)
{
    // A product that would overflow gives the largest 64-bit value, and it stays there through
    // later products unless a factor is 0 or 1.
    return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max() : a * b;
}
}

std::uint64_t DecodedBytesOf(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel,
                             std::uint64_t frames, double aspectRatio)
{
    // The size is taken after stretching for the aspect ratio, as the picture is shown.
    const StretchedSize shown = StretchForAspect(width, height, aspectRatio);
    return MulCapped(MulCapped(MulCapped(shown.width, shown.height), bytesPerPixel), frames);
}

namespace
{
QString Megabytes(std::uint64_t bytes)
{
    // Gives mebibytes with one decimal: 67108864 bytes become 64.0.
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}
}

QString FramesBeyondBytesReason(std::uint64_t frames, std::uint64_t heldBytes, std::uint64_t fileBytes)
{
    return QStringLiteral("its %1 frames would take %2 MB in memory, far more than its %3 bytes can hold")
        .arg(frames)
        .arg(Megabytes(heldBytes))
        .arg(fileBytes);
}

QString DecodedBeyondBytesReason(std::uint64_t width, std::uint64_t height, std::uint64_t frames,
                                 std::uint64_t decodedBytes, std::uint64_t fileBytes)
{
    const QString size = QStringLiteral("%1 x %2").arg(width).arg(height);
    // One frame is named as a picture; several are named by their count.
    const QString what = frames == 1 ? QStringLiteral("its %1 picture").arg(size)
                                     : QStringLiteral("its %1 frames of %2").arg(frames).arg(size);
    const QString amount = Megabytes(decodedBytes);
    return QStringLiteral("%1 would take %2 MB in memory, far more than its %3 bytes can hold")
        .arg(what, amount)
        .arg(fileBytes);
}

QString DecoderWorkBeyondBytesReason(std::uint64_t frames, const QString& what, std::uint64_t count,
                                     std::uint64_t fileBytes)
{
    const QString streams = frames == 1 ? QStringLiteral("its JPEG 2000 frame")
                                        : QStringLiteral("its %1 JPEG 2000 frames").arg(frames);
    return QStringLiteral("%1 would ask the decoder for %2 %3, far more than its %4 bytes can hold")
        .arg(streams)
        .arg(count)
        .arg(what)
        .arg(fileBytes);
}

QString Jpeg2000StreamFaultReason(Jpeg2000StreamFault fault, std::uint64_t frames, std::uint64_t bytes)
{
    // Zero frames are worded the same way as one.
    const bool one = frames <= 1;
    switch (fault) {
    case Jpeg2000StreamFault::Costly:
        return one ? QStringLiteral("its JPEG 2000 coding would ask far more of the decoder than its %1 bytes can hold").arg(bytes)
                   : QStringLiteral("the JPEG 2000 coding of its first frame would ask far more of the decoder than the "
                                    "frame's %1 bytes can hold")
                         .arg(bytes);
    case Jpeg2000StreamFault::CutBeforeEnd:
        return one ? QStringLiteral("its JPEG 2000 code stream is cut before its end")
                   : QStringLiteral("the JPEG 2000 code stream of its first frame is cut before its end");
    // No fault gives an empty string.
    case Jpeg2000StreamFault::None:
        break;
    }
    return QString();
}

QString UnreadablePictureReason(const QString& kind, const QString& librarySaid)
{
    const QString reason = QStringLiteral("its %1 picture could not be read").arg(kind);
    // The first line the library gave, without its full stop: what went wrong first.
    QString said;
    // Keeps the first line that has any text. If no line has text, the library's words are left
    // out.
    for (const QString& line : librarySaid.split(QLatin1Char('\n'))) {
        said = line.simplified();
        if (!said.isEmpty())
            break;
    }
    // Every trailing full stop goes, together with any spaces before it.
    while (said.endsWith(QLatin1Char('.')))
        said = said.chopped(1).trimmed();
    return said.isEmpty() ? reason : reason + QStringLiteral(": ") + said;
}

QString JpegScansBeyondPictureReason(const QString& what, std::uint64_t width, std::uint64_t height)
{
    return QStringLiteral("the scans of %1 would ask far more of the decoder than its %2 x %3 picture needs")
        .arg(what)
        .arg(width)
        .arg(height);
}
