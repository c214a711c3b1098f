// A JPEG photograph read into memory (12000 x 9000, made once by cjpeg from a numpy picture, as
// ImageBench makes it) beside libjpeg-turbo decoding the same file into one whole buffer of its own:
// the same 24-bit rows, the same memory to touch, its first touch included. djpeg, which streams
// its rows and touches little memory, is timed as well.
//  - BM_PhotoRead/ours: ReadPictureFile, the program's read of a picture file into the image kept;
//  - BM_PhotoRead/libjpeg_whole: the file read whole, then jpeg_read_scanlines into a fresh buffer;
//  - BM_PhotoRead/djpeg: `djpeg -outfile /dev/null`.
// Second argument 1: the progressive form. Goal: ours within 1.2x of libjpeg_whole, median and
// slowest of 5 (--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true), quiet and
// beside two busy processes a core. ORLINVIEW_BENCH_PHOTO (and ..._PROGRESSIVE) names another file.

#include "BenchMain.h"
#include "Photographs.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

namespace
{
enum class Reader { Ours, LibjpegWhole, Djpeg };

struct Failure
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void Fail(j_common_ptr common)
{
    std::longjmp(reinterpret_cast<Failure*>(common->err)->jump, 1);
}

// libjpeg-turbo's own decode of the whole file into one buffer it allocates, as a program keeping
// the picture in memory would; the buffer's first byte, 0 when it failed.
unsigned char WholeDecode(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = file.readAll();
    jpeg_decompress_struct cinfo{};
    Failure failure{};
    cinfo.err = jpeg_std_error(&failure.pub);
    failure.pub.error_exit = Fail;
    std::unique_ptr<unsigned char[]> pixels;
    if (setjmp(failure.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const std::size_t rowBytes = std::size_t(cinfo.output_width) * 3;
    pixels.reset(new unsigned char[rowBytes * cinfo.output_height]);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[16];
        const JDIMENSION wanted = std::min<JDIMENSION>(16, cinfo.output_height - cinfo.output_scanline);
        for (JDIMENSION i = 0; i < wanted; ++i)
            rows[i] = pixels.get() + rowBytes * (cinfo.output_scanline + i);
        jpeg_read_scanlines(&cinfo, rows, wanted);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pixels[0] | 1;
}

QString PhotoPath(bool progressive)
{
    const char* given = std::getenv(progressive ? "ORLINVIEW_BENCH_PHOTO_PROGRESSIVE" : "ORLINVIEW_BENCH_PHOTO");
    return given != nullptr ? QString::fromLocal8Bit(given) : bench::Photograph(12000, 9000, progressive);
}

void BM_PhotoRead(benchmark::State& state, Reader reader)
{
    const bool progressive = state.range(0) != 0;
    const QString path = PhotoPath(progressive);
    if (path.isEmpty()) {
        state.SkipWithError("the photograph could not be made (python3 with numpy, cjpeg)");
        return;
    }
    for (auto _ : state) {
        switch (reader) {
        case Reader::Ours: {
            PictureFile picture = ReadPictureFile(path);
            if (!picture.image) {
                state.SkipWithError(("not read: " + picture.refusal).toUtf8().constData());
                return;
            }
            benchmark::DoNotOptimize(picture.image->GetPixels());
            break;
        }
        case Reader::LibjpegWhole:
            if (WholeDecode(path) == 0) {
                state.SkipWithError("libjpeg-turbo failed");
                return;
            }
            break;
        case Reader::Djpeg:
            if (!bench::Run(QStringLiteral("djpeg"), {QStringLiteral("-outfile"), QStringLiteral("/dev/null"), path})) {
                state.SkipWithError("djpeg failed");
                return;
            }
            break;
        }
    }
    state.SetLabel(QStringLiteral("%1, %2 MB").arg(QFileInfo(path).fileName())
                       .arg(double(QFileInfo(path).size()) / 1e6, 0, 'f', 1).toStdString());
}
} // namespace

BENCHMARK_CAPTURE(BM_PhotoRead, ours, Reader::Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PhotoRead, libjpeg_whole, Reader::LibjpegWhole)
    ->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PhotoRead, djpeg, Reader::Djpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::RunBenchmarks(argc, argv);
}
