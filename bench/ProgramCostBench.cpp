// What opening a file costs the real program from the command line, up to the first paint of its
// window: peak resident memory (VmHWM) and the processor time of every thread beyond the program's
// start (the "main" start-up mark to the "first-paint" one). Fresh processes, offscreen.
//
// Picture: a 1-bit PNG of 32120 x 32120 (a bilevel pattern), weighed at one byte a pixel; its peak
// is held against 1.5 x its weight plus 100 MB. Frame lists: native 1 x 1 16-bit frames, 50,000,
// 100,000 and 150,000 in files of 2 bytes a frame; the processor time should grow with the frames.
#include "common/CraftedFiles.h"
#include "common/CraftedPictures.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace
{
std::string ProgramFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

uint64_t ChildPeakKiB(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6));
    return 0;
}

struct Figures
{
    double peakMB = 0;
    double cpuSeconds = 0;
};

// The program on `path` until its first paint; nothing when it did not paint within 10 minutes.
std::optional<Figures> RunToFirstPaint(const QString& path)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORLINVIEW_REPORT_FIRST_PAINT"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    // The marks come on standard error; waiting for output waits on the channel read.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QString::fromStdString(ProgramFolder() + "/orlinview"), {path});
    if (!program.waitForStarted())
        return std::nullopt;
    QByteArray said;
    std::optional<Figures> figures;
    double mainCpu = -1;
    while (!figures && program.waitForReadyRead(600000)) {
        said += program.readAll();
        qsizetype end;
        while ((end = said.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = said.left(end).split(' ');
            said.remove(0, end + 1);
            if (words.size() < 4 || words[0] != "orlinview-mark")
                continue;
            const double cpu = words[3].toDouble() / 1e6;
            if (words[1] == "main")
                mainCpu = cpu;
            if (words[1] == "first-paint" && mainCpu >= 0)
                figures = Figures{double(ChildPeakKiB(program.processId())) * 1024 / 1e6, cpu - mainCpu};
        }
    }
    program.kill();
    program.waitForFinished();
    return figures;
}

void Report(benchmark::State& state, const QString& path)
{
    Figures last;
    for (auto _ : state) {
        const std::optional<Figures> figures = RunToFirstPaint(path);
        if (!figures) {
            state.SkipWithError("the program did not paint");
            return;
        }
        last = *figures;
        state.SetIterationTime(figures->cpuSeconds);
    }
    state.counters["peak_MB"] = last.peakMB;
    state.counters["cpu_s"] = last.cpuSeconds;
}

void BM_BilevelPicture(benchmark::State& state)
{
    QTemporaryDir dir;
    constexpr int kSide = 32120;
    QImage picture(kSide, kSide, QImage::Format_Mono);
    picture.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < kSide; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < picture.bytesPerLine(); ++x)
            row[x] = uchar((y / 64) % 2 ? 0xF0 : 0x0F);
    }
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    picture = QImage();
    // Padded by a private chunk after the header to 500,000 bytes: the bytes that answer for
    // its weight at the ratio's edge.
    constexpr qsizetype kFileBytes = 500000;
    const qsizetype header = 8 + 25;
    if (png.size() + 12 > kFileBytes) {
        state.SkipWithError("the picture is larger than its padded size");
        return;
    }
    png.insert(header, crafted::PngChunk("paDd", QByteArray(kFileBytes - png.size() - 12, '\0')));
    const QString path = dir.filePath(QStringLiteral("bilevel.png"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) {
        state.SkipWithError("the picture was not written");
        return;
    }
    file.close();
    const double weighedMB = double(kSide) * kSide / 1e6;
    Report(state, path);
    state.counters["weighed_MB"] = weighedMB;
    state.counters["bound_MB"] = 1.5 * weighedMB + 100;
}
BENCHMARK(BM_BilevelPicture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_TinyFrames(benchmark::State& state)
{
    QTemporaryDir dir;
    const auto frames = uint32_t(state.range(0));
    crafted::Stream s = crafted::ImageModule(1, 1, 16, 16, frames);
    QByteArray pixels(qsizetype(frames) * 2, '\0');
    for (qsizetype i = 0; i < pixels.size(); ++i)
        pixels[i] = char(i * 7);
    s.Header(0x7FE0, 0x0010, "OW", uint32_t(pixels.size())).Raw(pixels);
    const QByteArray bytes = crafted::Part10(crafted::kExplicitLE, s.bytes);
    const QString path = dir.filePath(QStringLiteral("frames.dcm"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        state.SkipWithError("the file was not written");
        return;
    }
    file.close();
    Report(state, path);
    state.counters["frames"] = double(frames);
}
BENCHMARK(BM_TinyFrames)->Arg(50000)->Arg(100000)->Arg(150000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
} // namespace

BENCHMARK_MAIN();
