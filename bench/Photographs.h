#pragma once

// A photograph-like picture (smooth colour ramps with grain) written by numpy as PPM and by cjpeg
// as a baseline (or progressive) JPEG at quality 90, made once and kept beside the benchmark
// program; and the tools' runs that make it.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace bench
{
inline const char* const kPhotographScript = R"(
import sys, numpy as np
w, h, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
x = np.arange(w, dtype=np.int32)
img = np.empty((h, w, 3), np.uint8)
grain = np.random.default_rng(7).integers(0, 24, (1 << 20) + 7, dtype=np.uint8)
with open(path, 'wb') as ppm:
    ppm.write(b'P6\n%d %d\n255\n' % (w, h))
    for top in range(0, h, 500):
        y = np.arange(top, min(h, top + 500), dtype=np.int32)[:, None]
        band = img[top:top + len(y)]
        band[..., 0] = 16 + x * 180 // w + (y * 7 % 13)
        band[..., 1] = 16 + y * 180 // h + (x * 5 % 11)
        band[..., 2] = 16 + (x + y) * 90 // (w + h)
        band += np.resize(grain, band.shape)
        band.tofile(ppm)
)";

// True when the program ran and exited with 0; its error output goes to ours.
inline bool Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The photograph of width x height; empty when it could not be made (python3 with numpy, cjpeg).
inline QString Photograph(int width, int height, bool progressive)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/bench-photographs");
    const QString jpeg = folder
        + QStringLiteral("/photo-%1x%2-q90%3.jpg").arg(width).arg(height).arg(progressive ? "-progressive" : "");
    if (QFileInfo(jpeg).isFile())
        return jpeg;
    QDir().mkpath(folder);
    const QString ppm = folder + QStringLiteral("/photo.ppm");
    const QString part = jpeg + QStringLiteral(".part");
    const bool made = Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kPhotographScript),
                                                               QString::number(width), QString::number(height), ppm})
        && Run(QStringLiteral("cjpeg"), (progressive ? QStringList{QStringLiteral("-progressive")} : QStringList())
                                            + QStringList{QStringLiteral("-quality"), QStringLiteral("90"),
                                                          QStringLiteral("-outfile"), part, ppm})
        && QFile::rename(part, jpeg);
    QFile::remove(ppm);
    return made ? jpeg : QString();
}
} // namespace bench
