// A file of one JPEG 2000 frame, loaded as the program loads it, decodes that frame on every core:
// a picture of one big tile gives the library a thread a core, a picture of many tiles is decoded
// in bands on threads of their own. The decoder's threads are counted where the library is asked
// for them: this program's definitions of two of its calls stand in front of the library's own.
#include "common/CraftedFiles.h"
#include "common/RecordingMessages.h"
#include "common/ReferenceTools.h"
#include "document/MCImageSeries.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <openjpeg.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace
{
std::mutex g_mutex;
int g_mostLibraryThreads = 0;            // the most threads a decoder was given
std::set<std::thread::id> g_tileThreads;  // the threads that decoded a tile

void ForgetCalls()
{
    std::lock_guard lock(g_mutex);
    g_mostLibraryThreads = 0;
    g_tileThreads.clear();
}

// The library's own definition of `name`, behind this program's.
template <typename Function>
Function Library(const char* name)
{
    Function f = nullptr;
    void* symbol = dlsym(RTLD_NEXT, name);
    static_assert(sizeof f == sizeof symbol);
    std::memcpy(&f, &symbol, sizeof f);
    return f;
}
}

extern "C" OPJ_BOOL OPJ_CALLCONV opj_codec_set_threads(opj_codec_t* codec, int threads)
{
    using Function = OPJ_BOOL (*)(opj_codec_t*, int);
    static const Function library = Library<Function>("opj_codec_set_threads");
    {
        std::lock_guard lock(g_mutex);
        g_mostLibraryThreads = std::max(g_mostLibraryThreads, threads);
    }
    return library != nullptr ? library(codec, threads) : OPJ_FALSE;
}

extern "C" OPJ_BOOL OPJ_CALLCONV opj_decode_tile_data(opj_codec_t* codec, OPJ_UINT32 tile, OPJ_BYTE* data,
                                                      OPJ_UINT32 size, opj_stream_t* stream)
{
    using Function = OPJ_BOOL (*)(opj_codec_t*, OPJ_UINT32, OPJ_BYTE*, OPJ_UINT32, opj_stream_t*);
    static const Function library = Library<Function>("opj_decode_tile_data");
    {
        std::lock_guard lock(g_mutex);
        g_tileThreads.insert(std::this_thread::get_id());
    }
    return library != nullptr ? library(codec, tile, data, size, stream) : OPJ_FALSE;
}

namespace
{
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A PGM of a smooth pattern, coded by opj_compress with `options`, in a DICOM file of one frame.
bool WriteFrameFile(const QTemporaryDir& dir, const QString& path, int side, const QStringList& options)
{
    QByteArray pgm = "P5\n" + QByteArray::number(side) + ' ' + QByteArray::number(side) + "\n255\n";
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            pgm.append(char((x / 3 + y / 5 + (x * y) % 7) & 0xFF));
    const QString source = dir.filePath("frame.pgm"), coded = dir.filePath("frame.j2k");
    QFile::remove(coded);
    if (!WriteBytes(source, pgm) || !reftools::Run("opj_compress", QStringList{"-i", source, "-o", coded} + options))
        return false;
    QByteArray stream = reftools::ReadAll(coded);
    if (stream.size() % 2 != 0)
        stream.append('\0');
    crafted::Stream s = crafted::ImageModule(std::uint32_t(side), std::uint32_t(side), 8, 8, 1);
    s.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu).Item(0).Item(std::uint32_t(stream.size())).Raw(stream).SequenceEnd();
    return WriteBytes(path, crafted::Part10("1.2.840.10008.1.2.4.90", s.bytes));
}
}

TEST(Jpeg2000LoneFrameCores, ALoneFrameIsDecodedOnEveryCore)
{
    const int cores = QThread::idealThreadCount();
    if (cores < 2)
        GTEST_SKIP() << "one core";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingMessages messages;
    // 2048 x 2048: 4 million samples, a picture worth more than one thread.
    constexpr int kSide = 2048;
    struct Case
    {
        const char* name;
        QStringList options;
        bool tiled;
    };
    const Case cases[] = {
        {"one tile", {}, false},
        {"tiles of 256 x 256", {"-t", "256,256"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("lone.dcm");
        ASSERT_TRUE(WriteFrameFile(dir, path, kSide, c.options));
        ForgetCalls();
        MCImageSeries series;  // threads as the program has them: one per core
        ASSERT_TRUE(series.LoadFile(path));
        ASSERT_EQ(series.GetFrameCount(), 1u);
        std::lock_guard lock(g_mutex);
        if (c.tiled) {
            // Bands of tiles, each decoded on a thread of its own.
            EXPECT_GE(g_tileThreads.size(), 2u);
        } else {
            // The library shares out the tile among a thread a core (at most 16).
            EXPECT_EQ(g_mostLibraryThreads, std::min(cores, 16));
        }
    }
    EXPECT_TRUE(messages.shown.empty());
}
