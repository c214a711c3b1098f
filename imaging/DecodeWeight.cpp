#include "imaging/DecodeWeight.h"

#include <limits>

namespace
{
std::uint64_t MulCapped(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max() : a * b;
}
}

std::uint64_t DecodedBytesOf(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel,
                             std::uint64_t frames, double aspectRatio)
{
    const StretchedSize shown = StretchForAspect(width, height, aspectRatio);
    return MulCapped(MulCapped(MulCapped(shown.width, shown.height), bytesPerPixel), frames);
}

namespace
{
QString Megabytes(std::uint64_t bytes)
{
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
