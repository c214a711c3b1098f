// What opening a file costs the real program from the command line, up to the first paint of its
// window: peak resident memory (VmHWM) and the processor time of every thread beyond the program's
// start (the "main" start-up mark to the "first-paint" one). Fresh processes, offscreen.
//
// Picture: a 1-bit PNG of 32120 x 32120 (a bilevel pattern), weighed at one byte a pixel; its peak
// is held against 1.5 x its weight plus 100 MB. Frame lists: native 1 x 1 16-bit frames, 50,000,
// 100,000 and 150,000 in files of 2 bytes a frame; the processor time should grow with the frames.
// Large JPEG 2000 frames: a blank 8-bit picture of 16384 x 16384 (and 30000 x 30000) coded by
// opj_compress in tiles of 1024 x 1024, in a file padded to the bytes that answer for it (the frame
// and the decoder's 32-bit samples), as a grey frame, a grey frame with a 1 x 1 overlay plane and a
// palette colour frame (ORLINVIEW_BENCH_HUGE=1 for the 30000 ones), and the same frames
// uncompressed; each peak is held against its weight plus 100 MB.
#include "common/CraftedFiles.h"
#include "common/CraftedOverlayFrames.h"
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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

// A blank 8-bit grey picture of side x side as opj_compress codes it (lossless, tiles of 1024 x
// 1024), made once a run; empty when the encoder fails.
QByteArray BlankJpeg2000Stream(int side)
{
    static std::map<int, QByteArray> made;
    if (const auto it = made.find(side); it != made.end())
        return it->second;
    QTemporaryDir dir;
    const QString pgm = dir.filePath(QStringLiteral("blank.pgm")), out = dir.filePath(QStringLiteral("blank.j2k"));
    {
        std::ofstream file(pgm.toStdString(), std::ios::binary);
        file << "P5\n" << side << ' ' << side << "\n255\n";
        const std::string row(std::size_t(side), '\0');
        for (int y = 0; y < side; ++y)
            file.write(row.data(), std::streamsize(row.size()));
        if (!file)
            return {};
    }
    QProcess encoder;
    encoder.start(QStringLiteral("opj_compress"),
                  {QStringLiteral("-i"), pgm, QStringLiteral("-o"), out, QStringLiteral("-t"), QStringLiteral("1024,1024")});
    if (!encoder.waitForFinished(1800000) || encoder.exitStatus() != QProcess::NormalExit || encoder.exitCode() != 0)
        return {};
    QFile coded(out);
    if (!coded.open(QIODevice::ReadOnly))
        return {};
    return made[side] = coded.readAll();
}

enum class FrameKind { Grey, GreyWithOverlay, PaletteColour };

void BM_LargeFrame(benchmark::State& state)
{
    const int side = int(state.range(0));
    const auto kind = FrameKind(state.range(1));
    const bool jpeg2000 = state.range(2) != 0;
    if (side > 16384 && std::getenv("ORLINVIEW_BENCH_HUGE") == nullptr) {
        state.SkipWithError("set ORLINVIEW_BENCH_HUGE=1 for pictures beyond 16384 x 16384");
        return;
    }
    const QByteArray stream = jpeg2000 ? BlankJpeg2000Stream(side) : QByteArray();
    if (jpeg2000 && stream.isEmpty()) {
        state.SkipWithError("opj_compress did not code the picture");
        return;
    }
    crafted::Stream s = crafted::ImageModule(uint32_t(side), uint32_t(side), 8, 8, 1, true,
                                             kind == FrameKind::PaletteColour ? "PALETTE COLOR" : "MONOCHROME2");
    if (kind == FrameKind::PaletteColour) {
        for (uint16_t element : {0x1101, 0x1102, 0x1103})
            s.Header(0x0028, element, "US", 6).U16(256).U16(0).U16(16);
        for (int channel = 0; channel < 3; ++channel) {
            s.Header(0x0028, uint16_t(0x1201 + channel), "OW", 512);
            for (int i = 0; i < 256; ++i)
                s.U16(uint16_t(((i + 40 * channel) % 256) * 257));
        }
    }
    // The blank stream is a few hundred bytes: a private element pads the file to the bytes that
    // answer for its frame at the ratio's edge: the frame kept, and for JPEG 2000 the decoder's
    // 32-bit samples besides (656 KB for 16384 x 16384, 2.2 MB for 30000 x 30000).
    const std::uint64_t weighed = std::uint64_t(side) * side * (jpeg2000 ? 5 : 1);
    const qsizetype padding = qsizetype(weighed / 2048 + 4096);
    s.Element(0x0029, 0x0010, "LO", "PADDING").Element(0x0029, 0x1010, "OB", QByteArray(padding, '\0'));
    if (kind == FrameKind::GreyWithOverlay)
        s.Raw(crafted::OverlayElements({{1, 1, [](int, int) { return true; }}}));
    if (!jpeg2000) {
        // The same blank frame uncompressed: the file holds every byte of it.
        s.Header(0x7FE0, 0x0010, "OB", uint32_t(std::uint64_t(side) * side));
        s.Raw(QByteArray(qsizetype(side) * side, '\0'));
    }
    const QByteArray bytes = jpeg2000 ? crafted::Part10("1.2.840.10008.1.2.4.90", s.bytes + crafted::Encapsulated(stream))
                                      : crafted::Part10(crafted::kExplicitLE, s.bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frame.dcm"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        state.SkipWithError("the file was not written");
        return;
    }
    file.close();
    Report(state, path);
    // Kept at one byte a pixel, and the decoder's four a sample: what the weighing counts.
    const double weighedMB = double(weighed) / 1e6;
    state.counters["file_KB"] = double(bytes.size()) / 1e3;
    state.counters["weighed_MB"] = weighedMB;
    state.counters["bound_MB"] = weighedMB + 100;
}
BENCHMARK(BM_LargeFrame)
    ->ArgsProduct({{16384, 30000}, {int(FrameKind::Grey), int(FrameKind::GreyWithOverlay), int(FrameKind::PaletteColour)}, {1, 0}})
    ->ArgNames({"side", "kind", "jpeg2000"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
} // namespace

BENCHMARK_MAIN();
