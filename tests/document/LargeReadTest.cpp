// Files whose pixel data runs past the first megabyte of a read, loaded as the document loads
// them, against pydicom's pixel arrays: every byte of a large value comes from its own place in
// the file, whether the value is read whole, frame by frame or fragment by fragment.

#include "common/MultiFrameFixtures.h"
#include "common/PydicomFixtures.h"
#include "common/RecordingMessages.h"
#include "document/MCFrameState.h"
#include "document/MCImageSeries.h"
#include "document/MCLayer.h"
#include "imaging/MCImage.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>

namespace
{
constexpr std::int64_t kMB = 1024 * 1024;

// Each file is written by pydicom with seeded random samples (every megabyte differs from the
// others), and its pixel array is written beside it as the reference, frame after frame.
const char* kWriteScript = R"PY(
folder = sys.argv[1]
rng = np.random.default_rng(20240611)

def write(name, frames, rows, cols, bits):
    ds = base(rows, cols, bits)
    dtype = np.uint16 if bits == 16 else np.uint8
    a = rng.integers(0, 1 << bits, size=(frames, rows, cols), dtype=np.uint64).astype(dtype)
    if frames > 1:
        ds.NumberOfFrames = frames
    ds.PixelData = a.astype('<u2' if bits == 16 else 'u1').tobytes()
    save(ds, folder + '/' + name + '.dcm')
    back = pydicom.dcmread(folder + '/' + name + '.dcm').pixel_array.reshape(frames, rows, cols)
    with open(folder + '/' + name + '.ref', 'wb') as out:
        out.write(back.astype('<u2' if bits == 16 else 'u1').tobytes())

write('one16', 1, 1100, 1024, 16)
write('frames8', 24, 320, 320, 8)
write('frames16', 3, 768, 768, 16)
)PY";

class LargeRead : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(pyfixture::Run(QString::fromLatin1(kWriteScript), {dir.path()}));
    }

    QTemporaryDir dir;
    RecordingMessages messages;
};

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every frame of the loaded series holds the reference's bytes for it.
void ExpectFramesAsReference(const MCImageSeries& series, const QByteArray& reference, std::uint32_t frames, int rows,
                             int cols, int bits)
{
    const std::int64_t frameBytes = std::int64_t(rows) * cols * (bits / 8);
    ASSERT_EQ(reference.size(), frameBytes * frames);
    ASSERT_EQ(series.GetFrameCount(), frames);
    for (std::uint32_t k = 0; k < frames; ++k) {
        SCOPED_TRACE(k);
        const MCFrameState* state = series.GetFrameStateAt(k);
        const MCImage* image = state && state->GetLayer() ? state->GetLayer()->PeekImage() : nullptr;
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->GetWidth(), cols);
        ASSERT_EQ(image->GetHeight(), rows);
        ASSERT_EQ(image->GetBitsPerPixel(), bits);
        const char* want = reference.constData() + k * frameBytes;
        const auto* got = reinterpret_cast<const char*>(image->GetPixels());
        // Where the first difference lies tells which megabyte of the read went wrong.
        std::int64_t first = -1;
        for (std::int64_t i = 0; i < frameBytes && first < 0; ++i)
            if (got[i] != want[i])
                first = i;
        EXPECT_EQ(first, -1) << "first differing byte of frame " << k << " at " << first << " (file offset about "
                             << (k * frameBytes + first) / kMB << " MB into the pixel data)";
    }
}
} // namespace

TEST_F(LargeRead, PixelDataPastOneMegabyteIsReadFromItsOwnPlace)
{
    const QString native8 = dir.filePath("frames8.dcm");
    const QString rle = dir.filePath("frames8-rle.dcm");
    ASSERT_TRUE(multiframe::Gdcmconv(QStringLiteral("--rle"), native8, rle));
    const struct
    {
        const char* name;
        QString path;
        QString reference;
        std::uint32_t frames;
        int rows, cols, bits;
    } cases[] = {
        // One frame of 2.1 MB, read straight into its image.
        {"one native 16-bit frame of 2 MB", dir.filePath("one16.dcm"), dir.filePath("one16.ref"), 1, 1100, 1024, 16},
        // 8-bit frames of 2.3 MB in all, read straight into their images: frames 11 on lie past its
        // first megabyte.
        {"native 8-bit frames, read into their images", native8, dir.filePath("frames8.ref"), 24, 320, 320, 8},
        // Frames of 1.1 MB each, each read into its own image.
        {"native 16-bit frames of more than 1 MB each", dir.filePath("frames16.dcm"), dir.filePath("frames16.ref"), 3,
         768, 768, 16},
        // Fragments past the first megabyte of the file.
        {"RLE frames (gdcmconv --rle)", rle, dir.filePath("frames8.ref"), 24, 320, 320, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(QFileInfo(c.path).size(), 2 * kMB);
        const QByteArray reference = ReadAll(c.reference);
        for (int threads : {1, 0}) {
            SCOPED_TRACE(threads);
            MCImageSeries series;
            series.SetLoaderThreads(threads);
            ASSERT_TRUE(series.LoadFile(c.path));
            ExpectFramesAsReference(series, reference, c.frames, c.rows, c.cols, c.bits);
        }
    }
    EXPECT_TRUE(messages.shown.empty());
}
