#pragma once
// Running the DCMTK / GDCM command-line tools as independent references.

#include "common/Patience.h"
#include "imaging/MCImage.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace reftools
{
// A tool run to its end and whether it succeeded; `said` gets what it wrote, output and errors
// together.
inline bool RunSaying(const QString& program, const QStringList& arguments, QString& said,
                      int timeoutMs = patience::kProcessMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(patience::kProcessMs))
        return false;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        qWarning("%s did not end within %d s", qPrintable(program), timeoutMs / 1000);
        return false;
    }
    said = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline bool Run(const QString& program, const QStringList& arguments, int timeoutMs = patience::kProcessMs)
{
    QString said;
    return RunSaying(program, arguments, said, timeoutMs);
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// An image's samples as we keep them, to set beside a tool's output.
inline QByteArray PixelsOf(const MCImage& image)
{
    const MCImageBlock* b = image.GetBlock();
    return b ? QByteArray(reinterpret_cast<const char*>(b->pixels.data()), qsizetype(b->pixels.size())) : QByteArray();
}

// The file dcmdump +W wrote the top-level Pixel Data value to, as its (7fe0,0010) line names it
// ("(7fe0,0010) OW =folder/name.3.raw ..."); empty when it wrote none.
inline QString PixelDataRawPath(const QString& dumpOutput)
{
    for (const QString& line : dumpOutput.split('\n')) {
        if (!line.startsWith(QLatin1String("(7fe0,0010)")))
            continue;
        const qsizetype eq = line.indexOf('=');
        const qsizetype hash = line.lastIndexOf(QLatin1String(" #"));
        if (eq < 0 || (hash >= 0 && hash < eq))
            return {};
        return line.mid(eq + 1, hash < 0 ? -1 : hash - eq - 1).trimmed();
    }
    return {};
}

// Raw value bytes of (7FE0,0010) of a native file, as dcmdump +W writes them; empty when dcmdump
// fails or writes no pixel data file. The dump is asked for whole values (+L): by default dcmdump
// cuts a long value short with "...", and the written file's path is such a value when the
// folder's path is long.
inline QByteArray DumpPixelData(const QString& dicomPath, const QString& folder)
{
    QDir().mkpath(folder);
    QProcess process;
    process.start("dcmdump", {"-q", "+L", "+W", folder, dicomPath});
    if (!process.waitForFinished(patience::kProcessMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    const QString raw = PixelDataRawPath(QString::fromLocal8Bit(process.readAllStandardOutput()));
    return raw.isEmpty() ? QByteArray() : ReadAll(raw);
}

struct Pnm
{
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 grey, 3 colour
    int maxValue = 0;
    std::vector<uint8_t> pixels;
};

// Binary PGM (P5) or PPM (P6) with 8-bit samples.
inline bool ReadPnm(const QString& path, Pnm& out)
{
    const QByteArray data = ReadAll(path);
    if (data.size() < 3 || data[0] != 'P' || (data[1] != '5' && data[1] != '6'))
        return false;
    out.channels = data[1] == '6' ? 3 : 1;
    qsizetype pos = 2;
    int values[3] = {};
    for (int k = 0; k < 3; ++k) {
        while (pos < data.size()) {
            if (data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n')
                    ++pos;
            } else if (QChar(data[pos]).isSpace()) {
                ++pos;
            } else {
                break;
            }
        }
        int v = 0;
        while (pos < data.size() && data[pos] >= '0' && data[pos] <= '9')
            v = v * 10 + (data[pos++] - '0');
        values[k] = v;
    }
    ++pos;
    out.width = values[0];
    out.height = values[1];
    out.maxValue = values[2];
    const qsizetype need = qsizetype(out.width) * out.height * out.channels;
    if (out.maxValue > 255 || data.size() - pos < need)
        return false;
    out.pixels.assign(data.begin() + pos, data.begin() + pos + need);
    return true;
}
}
