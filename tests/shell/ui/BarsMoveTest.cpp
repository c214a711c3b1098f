// Every bar a load fills while a file decodes, read in the program's own progress window as the
// program drives it, opened from the command line of the real main window: the strips of a TIFF
// (planar too) and its tiles, the bytes a PNG read takes in, the rows of a JPEG photograph and the
// work of a progressive one, the tiles of a JPEG 2000 code stream and of a .jp2 file, and the bands
// of rows of a lone RLE or JPEG DICOM frame and the tiles of a lone JPEG 2000 one. Each decode is
// held when its reader has told a quarter, a half and three quarters of its pieces, and when the
// last piece alone is left: the bar has moved on from where it stood at the hold before and is
// short of full; no value it takes goes back; by the end every piece the file holds was counted.
// The decodes are held by hooks, so nothing here depends on how fast the machine is.

#include "common/CraftedFiles.h"
#include "common/LoadingApp.h"
#include "common/NoisePicture.h"
#include "common/Patience.h"
#include "common/ReferenceTools.h"
#include "document/AbandonedWork.h"
#include "document/COrlinDICOMDoc.h"
#include "document/ui/MCProgressDialog.h"
#include "imaging/DecodeCount.h"
#include "imaging/JpegEncoder.h"
#include "imaging/MCImage.h"
#include "imaging/RleEncoder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace
{
// The program's progress window, shown or not yet.
MCProgressDialog* AnyProgress()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<MCProgressDialog*>(top))
            return dialog;
    return nullptr;
}

// Decoding threads counted at once at most (a JPEG 2000 picture's bands): while a decode is held,
// each other thread may count the piece it was decoding, no more.
constexpr std::uint64_t kMostThreads = 16;

// One load's bar, read as the decode is held at a quarter, a half and three quarters of the
// pieces its reader tells, and every value it takes.
class BarWatch
{
public:
    struct Look
    {
        std::uint64_t heldAt = 0;  // pieces told when the decode was held
        std::uint64_t pieces = 0;
        int value = 0;
        int maximum = 0;
    };

    BarWatch()
    {
        DecodeCount::SetPieceHook([this](std::uint64_t done, std::uint64_t pieces) { Told(done, pieces); });
        QObject::connect(&m_timer, &QTimer::timeout, [this] { LookAtTheBar(); });
        m_timer.start(2);
    }
    ~BarWatch()
    {
        m_timer.stop();
        QObject::disconnect(m_values);
        DecodeCount::SetPieceHook({});
        std::lock_guard lock(m_mutex);
        m_holding = false;
        m_changed.notify_all();
    }

    // What was seen, to be taken once the load has returned.
    struct Seen
    {
        std::vector<Look> looks;
        std::vector<int> values;  // every value the bar took, in order, from the first look at it on
        std::uint64_t mostDone = 0;
        std::uint64_t pieces = 0;
        bool timedOut = false;
        bool wholeChanged = false;
    };
    Seen seen;

private:
    // On a decoding thread, after each piece is counted.
    void Told(std::uint64_t done, std::uint64_t of)
    {
        std::unique_lock lock(m_mutex);
        // The whole the count is told against stays once counting began: grown midway, the share
        // shown would go back (between two looks of the loader, unseen by the bar's values).
        if (seen.pieces != 0 && of != seen.pieces)
            seen.wholeChanged = true;
        seen.pieces = of;
        seen.mostDone = std::max(seen.mostDone, done);
        if (m_holding) {
            // Another thread waits while the bar is looked at, so the count stays about where it is.
            m_changed.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return !m_holding; });
            return;
        }
        // At a quarter, a half and three quarters, and when the last piece alone is left.
        const bool quarter = m_next <= 3 && done * 4 >= of * m_next;
        const bool last = !m_lastHeld && of >= 8 && done + 1 == of;
        if (of == 0 || done >= of || (!quarter && !last))
            return;
        while (m_next <= 3 && done * 4 >= of * m_next)
            ++m_next;
        m_lastHeld = m_lastHeld || last;
        m_holding = true;
        m_heldAt = done;
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(patience::kEventMs), [&] { return !m_holding; })) {
            seen.timedOut = true;
            m_holding = false;
            m_next = 4;
            m_changed.notify_all();
        }
    }

    // On the window's thread, every few milliseconds while the load runs.
    void LookAtTheBar()
    {
        MCProgressDialog* progress = AnyProgress();
        QProgressBar* bar = progress ? progress->Bar(0) : nullptr;
        if (bar == nullptr)
            return;
        if (m_bar != bar) {
            m_bar = bar;
            seen.values.push_back(bar->value());
            QObject::disconnect(m_values);
            m_values = QObject::connect(bar, &QProgressBar::valueChanged, bar, [this](int value) { seen.values.push_back(value); });
        }
        std::lock_guard lock(m_mutex);
        if (!m_holding || bar->maximum() <= 0)
            return;
        // The loader looks at the count again and again while the decode is held: once the bar shows
        // the pieces held at (of the nine tenths a lone frame's decode fills), it is read.
        const double held = double(m_heldAt) / double(seen.pieces);
        if (double(bar->value()) < 0.9 * held * bar->maximum() - 1)
            return;
        seen.looks.push_back({m_heldAt, seen.pieces, bar->value(), bar->maximum()});
        m_holding = false;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    int m_next = 1;  // the quarter the next hold is at
    bool m_lastHeld = false;
    std::uint64_t m_heldAt = 0;
    QTimer m_timer;
    QPointer<QProgressBar> m_bar;
    QMetaObject::Connection m_values;
};

struct Case
{
    QString name;
    QString path;
    std::uint64_t pieces;  // what the file holds, as its own structure tells; 0: steps of work
};

class BarsMove : public LoadingApp
{
protected:
    static constexpr int kSide = 512;

    QString Path(const QString& name) const { return folder.filePath(name); }

    // Opens the file from the command line and checks its bar as it moves.
    void ExpectTheBarMoves(const Case& c, int width)
    {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_FALSE(c.path.isEmpty());
        BarWatch::Seen seen;
        {
            BarWatch watch;
            const bool started = Start({c.path});
            EXPECT_TRUE(started);
            seen = watch.seen;
        }
        const auto& [looks, values, mostDone, pieces, timedOut, wholeChanged] = seen;
        EXPECT_TRUE(AbandonedWork::WaitAll(std::chrono::milliseconds(patience::kEventMs)));
        Settle();
        EXPECT_FALSE(timedOut) << "the bar never showed the pieces the decode was held at";
        // Every piece the file holds is counted, and no more.
        ASSERT_GT(pieces, 0u);
        EXPECT_EQ(mostDone, pieces);
        EXPECT_FALSE(wholeChanged) << "the pieces to count changed after counting began";
        if (c.pieces != 0) {
            EXPECT_EQ(pieces, c.pieces);
        }
        // Held at a quarter, a half and three quarters (and with the last piece alone left, when
        // the reader tells its pieces one by one): each time further on, never full, and no further
        // than the pieces told then (and one a thread for the others still decoding; of a lone
        // frame, its read's tenth more).
        ASSERT_GE(looks.size(), 3u);
        ASSERT_LE(looks.size(), 4u);
        int before = 0;
        for (const BarWatch::Look& look : looks) {
            SCOPED_TRACE(QStringLiteral("held at %1 of %2, the bar at %3 of %4")
                             .arg(look.heldAt).arg(look.pieces).arg(look.value).arg(look.maximum).toStdString());
            EXPECT_GT(look.value, before);
            EXPECT_LT(look.value, look.maximum);
            const double most = 0.1 + double(look.heldAt + kMostThreads) / double(look.pieces);
            EXPECT_LE(double(look.value), most * look.maximum + 1);
            before = look.value;
        }
        // The values the bar took: never back, several between empty and full.
        ASSERT_FALSE(values.empty());
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << ::testing::PrintToString(values);
        std::vector<int> between;
        for (const int v : values)
            if (v > 0 && (looks.empty() || v < looks.front().maximum))
                between.push_back(v);
        between.erase(std::unique(between.begin(), between.end()), between.end());
        EXPECT_GE(between.size(), 3u);
        // And the file opened whole.
        ASSERT_EQ(app->Documents().size(), 1u);
        const MCImage* frame = app->Documents().front()->GetFrameImage(0);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetWidth(), width);
        app.reset();
        Settle();
    }
};
} // namespace

TEST_F(BarsMove, ThePictureFilesBarsMoveOnToFullAndNeverBack)
{
    const QImage noise = NoisePicture(kSide);
    const QString ppm = Path("noise.ppm");
    ASSERT_TRUE(noise.save(ppm, "PPM"));
    const QString written = Path("written.tif");
    ASSERT_TRUE(noise.save(written, "TIFF"));
    const QString png = Path("noise.png");
    ASSERT_TRUE(noise.save(png, "PNG"));
    // libtiff's own copies: strips of 8 rows, the same with each colour a plane of its own, tiles
    // of 64 x 64.
    ASSERT_TRUE(reftools::Run("tiffcp", {"-r", "8", written, Path("strips.tif")}));
    ASSERT_TRUE(reftools::Run("tiffcp", {"-p", "separate", "-r", "8", written, Path("planar.tif")}));
    ASSERT_TRUE(reftools::Run("tiffcp", {"-t", "-w", "64", "-l", "64", written, Path("tiles.tif")}));
    ASSERT_TRUE(reftools::Run("cjpeg", {"-outfile", Path("baseline.jpg"), ppm}));
    ASSERT_TRUE(reftools::Run("cjpeg", {"-progressive", "-outfile", Path("progressive.jpg"), ppm}));
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", ppm, "-o", Path("tiled.j2k"), "-t", "32,32"}));
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", ppm, "-o", Path("tiled.jp2"), "-t", "32,32"}));

    constexpr std::uint64_t kStrips = kSide / 8;
    constexpr std::uint64_t kTiles = (kSide / 32) * (kSide / 32);
    const Case cases[] = {
        {"TIFF strips", Path("strips.tif"), kStrips},
        {"planar TIFF strips", Path("planar.tif"), 3 * kStrips},
        {"TIFF tiles", Path("tiles.tif"), (kSide / 64) * (kSide / 64)},
        {"PNG bytes read", png, std::uint64_t(QFileInfo(png).size())},
        {"JPEG photograph rows", Path("baseline.jpg"), kSide},
        {"progressive JPEG photograph", Path("progressive.jpg"), 0},
        {"JPEG 2000 code stream tiles", Path("tiled.j2k"), kTiles},
        {"JPEG 2000 .jp2 file tiles", Path("tiled.jp2"), kTiles},
    };
    for (const Case& c : cases)
        ExpectTheBarMoves(c, kSide);
}

TEST_F(BarsMove, ALoneFramesBarMovesOnToFullAndNeverBack)
{
    // Bands of 64 rows of a tall frame.
    constexpr std::uint32_t kColumns = 256, kRows = 2048;
    std::vector<std::uint8_t> plane(std::size_t(kColumns) * kRows);
    for (std::size_t i = 0; i < plane.size(); ++i)
        plane[i] = std::uint8_t((i % kColumns) / 2 + (i / kColumns) / 16 + (i * 7919 % 13));
    const QByteArray rle = [&] {
        const std::vector<std::uint8_t> segments = EncodeRleSegments({plane.data()}, kColumns, kRows);
        return QByteArray(reinterpret_cast<const char*>(segments.data()), qsizetype(segments.size()));
    }();
    const QByteArray jpeg = [&] {
        std::vector<std::uint8_t> stream;
        if (!EncodeJpegStream(plane.data(), std::int32_t(kColumns), std::int32_t(kRows), 8, 90, stream))
            return QByteArray();
        return QByteArray(reinterpret_cast<const char*>(stream.data()), qsizetype(stream.size()));
    }();
    ASSERT_FALSE(rle.isEmpty());
    ASSERT_FALSE(jpeg.isEmpty());
    const auto frameFile = [&](const QString& name, const char* transferSyntax, const QByteArray& fragment,
                               std::uint32_t rows, std::uint32_t columns) {
        const QString path = Path(name);
        const crafted::Stream s = crafted::ImageModule(rows, columns, 8, 8, 1);
        return reftools::WriteAll(path, crafted::Part10(transferSyntax, s.bytes + crafted::Encapsulated(fragment)))
            ? path
            : QString();
    };
    // A thousand tiles and more: the last one left is less than a thousandth of the bar.
    constexpr int kTiledSide = 1024;
    QImage grey(kTiledSide, kTiledSide, QImage::Format_Grayscale8);
    for (int y = 0; y < kTiledSide; ++y)
        for (int x = 0; x < kTiledSide; ++x)
            grey.scanLine(y)[x] = uchar((x * 7 + y * 3 + (x * y) % 11) & 0xFF);
    ASSERT_TRUE(grey.save(Path("grey.pgm"), "PGM"));
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", Path("grey.pgm"), "-o", Path("grey.j2k"), "-t", "32,32"}));

    const Case cases[] = {
        {"RLE frame bands", frameFile("rle.dcm", crafted::kRle, rle, kRows, kColumns), kRows / 64},
        {"JPEG frame bands", frameFile("jpeg.dcm", "1.2.840.10008.1.2.4.50", jpeg, kRows, kColumns), kRows / 64},
        {"JPEG 2000 frame tiles",
         frameFile("j2k.dcm", "1.2.840.10008.1.2.4.90", reftools::ReadAll(Path("grey.j2k")), kTiledSide, kTiledSide),
         (kTiledSide / 32) * (kTiledSide / 32)},
    };
    ExpectTheBarMoves(cases[0], int(kColumns));
    ExpectTheBarMoves(cases[1], int(kColumns));
    ExpectTheBarMoves(cases[2], kTiledSide);
}
