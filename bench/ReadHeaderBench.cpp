// Reading speed of the loads a user waits for: browsing a folder (ReadHeader of many files) and
// opening one large multi-frame file (ReadFile). DCMTK's and GDCM's readers can be measured side
// by side later (dcmdump -M / gdcmdump over the same folder).

#include "dicom/CDicomHeader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

QStringList PydicomFiles()
{
    QStringList files;
    QDirIterator it(QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files"), {QStringLiteral("*.dcm")}, QDir::Files);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// A folder of up to 500 files: the test files copied again and again.
struct Folder
{
    QTemporaryDir dir;
    QStringList files;
    Folder()
    {
        const QStringList sources = PydicomFiles();
        for (int i = 0; !sources.isEmpty() && files.size() < 500; ++i)
        {
            const QString target = dir.filePath(QStringLiteral("IM%1.dcm").arg(i, 4, 10, QLatin1Char('0')));
            if (QFile::copy(sources[i % sources.size()], target))
                files << target;
            else
                break;
        }
    }
};

void BM_ReadHeaderFolder(benchmark::State& state)
{
    static Folder folder;
    int64_t read = 0;
    for (auto _ : state)
    {
        for (const QString& file : folder.files)
        {
            CDicomHeader header;
            read += header.ReadHeader(file) ? 1 : 0;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * folder.files.size());
    state.counters["readable"] = double(read) / double(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_ReadHeaderFolder)->Unit(benchmark::kMillisecond);

void BM_ReadFileLargestMultiFrame(benchmark::State& state)
{
    // The largest file of the corpus that holds more than one frame.
    QString best;
    qint64 bestSize = -1;
    for (const QString& file : PydicomFiles())
    {
        CDicomHeader header;
        if (header.ReadHeader(file) && header.m_numberOfFrames > 1 && QFileInfo(file).size() > bestSize)
        {
            best = file;
            bestSize = QFileInfo(file).size();
        }
    }
    if (best.isEmpty())
    {
        state.SkipWithError("no multi-frame file");
        return;
    }
    state.SetLabel(QFileInfo(best).fileName().toStdString());
    for (auto _ : state)
    {
        CDicomHeader header;
        benchmark::DoNotOptimize(header.ReadFile(best));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bestSize);
}
BENCHMARK(BM_ReadFileLargestMultiFrame)->Unit(benchmark::kMillisecond);

// A 100-frame 512 x 512 16-bit file (50 MiB) written here, since the corpus has no large one.
QByteArray LargeMultiFrameFile()
{
    QByteArray out(128, '\0');
    out += "DICM";
    auto u16 = [&out](uint16_t v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(uint16_t(v & 0xFFFF)); u16(uint16_t(v >> 16)); };
    auto element = [&](uint16_t g, uint16_t e, const char* vr, const QByteArray& value) {
        u16(g);
        u16(e);
        out.append(vr, 2);
        u16(uint16_t(value.size()));
        out += value;
    };
    auto us = [&](uint16_t g, uint16_t e, uint16_t v) {
        QByteArray value;
        value.append(char(v & 0xFF)).append(char(v >> 8));
        element(g, e, "US", value);
    };
    element(0x0002, 0x0010, "UI", QByteArray("1.2.840.10008.1.2.1", 20));
    element(0x0008, 0x0060, "CS", "MR");
    us(0x0028, 0x0002, 1);
    element(0x0028, 0x0004, "CS", "MONOCHROME2 ");
    element(0x0028, 0x0008, "IS", "100 ");
    us(0x0028, 0x0010, 512);
    us(0x0028, 0x0011, 512);
    us(0x0028, 0x0100, 16);
    us(0x0028, 0x0101, 12);
    const uint32_t pixelBytes = 100u * 512 * 512 * 2;
    u16(0x7FE0);
    u16(0x0010);
    out.append("OW", 2);
    u16(0);
    u32(pixelBytes);
    out += QByteArray(qsizetype(pixelBytes), '\x11');
    return out;
}

void BM_ReadFileSynthetic(benchmark::State& state)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("large.dcm"));
    if (!QFileInfo::exists(path))
    {
        QFile file(path);
        const QByteArray bytes = LargeMultiFrameFile();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        {
            state.SkipWithError("cannot write the file");
            return;
        }
    }
    for (auto _ : state)
    {
        CDicomHeader header;
        benchmark::DoNotOptimize(header.ReadFile(path));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * QFileInfo(path).size());
}
BENCHMARK(BM_ReadFileSynthetic)->Unit(benchmark::kMillisecond);

// A grey TIFF of 11600 x 11600 (134 MB) whose directory follows its 8-byte header: its offset,
// read big-endian, is a length of 128 MiB that the file holds. Trying it as DICOM (as every open
// does before the picture readers) costs its first bytes only. The file stays for dcmdump to be
// timed on by hand (its path is printed).
void BM_ReadHeaderOfLargeTiff(benchmark::State& state)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.tif"));
    if (!QFileInfo::exists(path))
    {
        constexpr uint32_t kSide = 11600;
        QByteArray head(8 + 2 + 12 * 9 + 4, '\0');
        const auto le16 = [&](int at, uint16_t v) { head[at] = char(v & 0xFF); head[at + 1] = char(v >> 8); };
        const auto le32 = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) head[at + i] = char((v >> (8 * i)) & 0xFF); };
        head[0] = 'I';
        head[1] = 'I';
        le16(2, 42);
        le32(4, 8);
        le16(8, 9);
        const uint16_t tags[][2] = {{256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3}, {273, 4}, {277, 3}, {278, 4}, {279, 4}};
        const uint32_t values[] = {kSide, kSide, 8, 1, 1, uint32_t(head.size()), 1, kSide, kSide * kSide};
        for (int i = 0; i < 9; ++i)
        {
            const int at = 10 + 12 * i;
            le16(at, tags[i][0]);
            le16(at + 2, tags[i][1]);
            le32(at + 4, 1);
            if (tags[i][1] == 3)
                le16(at + 8, uint16_t(values[i]));
            else
                le32(at + 8, values[i]);
        }
        QFile file(path);
        QByteArray strip(qsizetype(kSide) * kSide, char(0x40));
        if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size() || file.write(strip) != strip.size())
        {
            state.SkipWithError("cannot write the file");
            return;
        }
        std::fprintf(stderr, "large TIFF: %s\n", qPrintable(path));
    }
    for (auto _ : state)
    {
        CDicomHeader header;
        benchmark::DoNotOptimize(header.ReadHeader(path));
    }
}
BENCHMARK(BM_ReadHeaderOfLargeTiff)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
