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

QString DecodedBeyondBytesReason(std::uint64_t width, std::uint64_t height, std::uint64_t frames,
                                 std::uint64_t decodedBytes, std::uint64_t fileBytes)
{
    const QString size = QStringLiteral("%1 x %2").arg(width).arg(height);
    const QString what = frames == 1 ? QStringLiteral("its %1 picture").arg(size)
                                     : QStringLiteral("its %1 frames of %2").arg(frames).arg(size);
    const QString amount = QString::number(double(decodedBytes) / (1024.0 * 1024.0), 'f', 1);
    return QStringLiteral("%1 would take %2 MB in memory, far more than its %3 bytes can hold")
        .arg(what, amount)
        .arg(fileBytes);
}
