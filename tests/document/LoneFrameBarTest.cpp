// The bar of a lone compressed frame's load fills as the frame decodes: held halfway through its
// pieces (bands of rows of an RLE or JPEG frame, the tiles a JPEG 2000 stream holds), the window
// the load counts in shows about half, and the pieces all come in by the end. Tiles a JPEG 2000
// stream leaves out are no pieces.
#include "common/CraftedFiles.h"
#include "common/CraftedJpeg2000.h"
#include "common/Patience.h"
#include "document/MultiFrameLoader.h"
#include "imaging/CDicomFile.h"
#include "imaging/DecodeCount.h"
#include "imaging/JpegEncoder.h"
#include "imaging/RleEncoder.h"
#include "services/IProgress.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray Bytes(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// The window the load counts in: its bar's share, told to a decode held in its middle.
class SharedBar final : public IProgress
{
public:
    bool IsShown() const override { return true; }
    void SetRange(int bar, int steps) override
    {
        std::lock_guard lock(m_mutex);
        if (bar == 0)
            m_steps = steps;
    }
    void SetPosition(int bar, int position) override
    {
        std::lock_guard lock(m_mutex);
        if (bar == 0)
            m_position = position;
        m_changed.notify_all();
    }
    void SetText(int, const QString&) override {}
    void BringToTop() override {}
    bool IsCancelled() const override { return false; }
    void PumpWaitingMessages() override {}

    // Waits until the bar shows at least `share` (false once patience is out); the share it shows.
    double WaitFor(double share)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return Share() >= share; });
        return Share();
    }

private:
    double Share() const { return m_steps <= 0 ? 0.0 : double(m_position) / double(m_steps); }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_steps = 0;
    int m_position = 0;
};

constexpr uint32_t kSide = 1024;

std::vector<uint8_t> Ramp()
{
    std::vector<uint8_t> p(size_t(kSide) * kSide);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = uint8_t((i % kSide) / 4 + (i / kSide) / 8);
    return p;
}

QByteArray RleFile()
{
    const std::vector<uint8_t> plane = Ramp();
    crafted::Stream s = crafted::ImageModule(kSide, kSide, 8, 8, 1);
    return crafted::Part10(crafted::kRle,
                           s.bytes + crafted::Encapsulated(Bytes(EncodeRleSegments({plane.data()}, kSide, kSide))));
}

QByteArray JpegFile(int quality, const char* transferSyntax)
{
    const std::vector<uint8_t> plane = Ramp();
    std::vector<uint8_t> stream;
    if (!EncodeJpegStream(plane.data(), int32_t(kSide), int32_t(kSide), 8, quality, stream))
        return {};
    crafted::Stream s = crafted::ImageModule(kSide, kSide, 8, 8, 1);
    return crafted::Part10(transferSyntax, s.bytes + crafted::Encapsulated(Bytes(stream)));
}

// Tiles of 64 x 64, of which only those of every other row of tiles are in the stream.
constexpr uint32_t kTile = 64;
std::vector<uint16_t> TilesPresent()
{
    std::vector<uint16_t> present;
    constexpr uint32_t across = kSide / kTile;
    for (uint32_t row = 0; row < across; row += 2)
        for (uint32_t column = 0; column < across; ++column)
            present.push_back(uint16_t(row * across + column));
    return present;
}
} // namespace

TEST(LoneFrameBar, TheBarOfALoneCompressedFrameFillsAsItsPiecesAreDecoded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char* name;
        QByteArray bytes;
        uint64_t pieces;
    } cases[] = {
        {"RLE", RleFile(), kSide / 64},
        {"baseline JPEG", JpegFile(90, "1.2.840.10008.1.2.4.50"), kSide / 64},
        {"lossless JPEG", JpegFile(0, crafted::kJpegLossless), kSide / 64},
        {"JPEG 2000 with tiles left out",
         crafted::Jpeg2000FrameFile(crafted::Jpeg2000EmptyPacketTiles(kSide, kTile, TilesPresent()), kSide, kSide),
         TilesPresent().size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString path = dir.filePath(QStringLiteral("lone.dcm"));
        ASSERT_TRUE(WriteBytes(path, c.bytes));

        SharedBar bar;
        std::mutex mutex;
        std::condition_variable seen;
        uint64_t told = 0, done = 0;
        bool holding = false;
        double halfway = -1;
        DecodeCount::SetPieceHook([&](uint64_t now, uint64_t of) {
            std::unique_lock lock(mutex);
            told = of;
            done = std::max(done, now);
            if (now < of / 2 || halfway >= 0)
                return;
            if (holding) {
                // Another thread's piece past the half waits until the bar was looked at.
                seen.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return halfway >= 0; });
                return;
            }
            holding = true;
            lock.unlock();
            // The loader, which looks at its window again and again while the decode is held, shows
            // the half done; should it not, the decode goes on once patience is out.
            const double shown = bar.WaitFor(0.4);
            lock.lock();
            halfway = shown;
            seen.notify_all();
        });
        auto file = std::make_unique<CDicomFile>();
        const MCLoadObserver observer;
        const MultiFrameLoader::ProgressPlace place{&bar, 0, 1};
        const MultiFrameLoader::Outcome outcome =
            MultiFrameLoader(path, file, observer, MCFrameSettings{}, 0, &place).Run(true, true);
        DecodeCount::SetPieceHook({});
        ASSERT_EQ(outcome, MultiFrameLoader::Outcome::Opened);
        ASSERT_NE(file, nullptr);
        ASSERT_NE(file->GetFrame(0), nullptr);
        EXPECT_EQ(told, c.pieces);
        EXPECT_EQ(done, c.pieces);
        // The read's tenth and half the decode's nine tenths (and the pieces other threads were
        // finishing): about half the bar, short of full.
        EXPECT_GE(halfway, 0.4);
        EXPECT_LE(halfway, 0.75);
    }
}
