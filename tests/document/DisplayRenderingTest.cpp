// Display pictures of frames against DCMTK's dcm2pnm with the same window, pydicom's
// apply_voi_lut and overlay_array, and the window bounds of the display conversion.

#include "common/PydicomFixtures.h"
#include "common/ReferenceTools.h"
#include "common/ScopedServices.h"
#include "document/DisplayRendering.h"
#include "document/MCFrameState.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");

// Our levels: trunc((v - lo) / (hi - lo) * 255 + 0.5) with lo = c - w/2 + 1, hi = c + w/2 + 1
// (integer halves, stored units). dcm2pnm: ((v - (c - 0.5)) / (w - 1) + 0.5) * 255 on modality
// values. The two lines are one value apart in position (255 / w levels) and differ in slope by
// w / (w - 1) (at most 255 / (w - 1) levels over the window); with the rounding of both that is
// below 2 * 255 / (w - 1) + 1.5 levels. Palette colour is not windowed by dcm2pnm; ours passes
// each channel through the image's default window.
int RoundingDifference(double width)
{
    return int(2.0 * 255.0 / std::max(1.0, width - 1.0) + 1.5);
}

struct RenderCase
{
    const char* name;
    QString (*make)(const QString& folder); // path of the file to render
    double centre;                          // modality units
    double width;
};

QString CtSmall(const QString&) { return kTestFiles + "CT_small.dcm"; }
QString MrSmall(const QString&) { return kTestFiles + "MR_small.dcm"; }

QString Monochrome1(const QString& folder)
{
    const QString path = folder + "/mono1.dcm";
    const bool ok = pyfixture::Run(R"PY(
ds = base(48, 64, 16, 0, 'MONOCHROME1')
ds.BitsStored = 12
ds.HighBit = 11
a = (np.arange(48 * 64, dtype=np.uint32) * 7 % 4096).astype(np.uint16).reshape(48, 64)
ds.PixelData = a.tobytes()
save(ds, sys.argv[1])
)PY", {path});
    return ok ? path : QString();
}

QString PaletteColour(const QString& folder)
{
    const QString path = folder + "/palette.dcm";
    const bool ok = pyfixture::Run(R"PY(
ds = base(32, 40, 8, 0, 'PALETTE COLOR')
a = (np.arange(32 * 40) % 256).astype(np.uint8).reshape(32, 40)
ds.PixelData = a.tobytes()
i = np.arange(256)
for name, values in (('Red', i), ('Green', 255 - i), ('Blue', (i * 3) % 256)):
    setattr(ds, name + 'PaletteColorLookupTableDescriptor', [256, 0, 16])
    ds[0x0028, {'Red': 0x1101, 'Green': 0x1102, 'Blue': 0x1103}[name]].VR = 'US'
    setattr(ds, name + 'PaletteColorLookupTableData', (values.astype(np.uint16) * 257).tobytes())
save(ds, sys.argv[1])
)PY", {path});
    return ok ? path : QString();
}

// Renders frame 0 with the window given in modality units, as the document does.
QImage RenderWithWindow(CDicomFile& file, double centre, double width)
{
    MCImage* image = file.GetFrame(0);
    if (image == nullptr)
        return {};
    int32_t c = static_cast<int32_t>(centre);
    int32_t w = static_cast<int32_t>(width);
    file.ModalityToStoredWindow(w, c);
    image->GetHeader()->windowCentre = c;
    image->GetHeader()->windowWidth = w;
    return ToGdiplusBitmap(*image, &file, file.IsMonochrome1(), false, 0);
}

// Largest and mean channel difference between our picture and dcm2pnm's rendering of frame 1
// with the same window; false when dcm2pnm gives no picture of that size.
bool CompareWithDcm2pnm(const QString& path, CDicomFile& file, const QImage& ours, double centre, double width,
                        const QString& folder, int& worst, double& mean)
{
    const QString pnm = folder + "/ref.pnm";
    QStringList args{"--write-raw-pnm"};
    if (!file.IsPaletteColor())
        args += {"+Ww", QString::number(centre), QString::number(width)};
    args += {path, pnm};
    reftools::Pnm ref;
    if (!reftools::Run("dcm2pnm", args) || !reftools::ReadPnm(pnm, ref) || ref.width != ours.width()
        || ref.height != ours.height())
        return false;

    worst = 0;
    int64_t total = 0;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            const QRgb p = ours.pixel(x, y);
            const size_t at = (size_t(y) * ref.width + x) * ref.channels;
            const int mine[3] = {qRed(p), qGreen(p), qBlue(p)};
            for (int ch = 0; ch < 3; ++ch) {
                int theirs = ref.channels == 3 ? ref.pixels[at + ch] : ref.pixels[at];
                if (file.IsPaletteColor()) {
                    // The colour goes through the image's default window 128/256 (lo 1, hi 257).
                    theirs = std::clamp(int((theirs - 1) / 256.0 * 255.0 + 0.5), 0, 255);
                }
                const int d = std::abs(mine[ch] - theirs);
                worst = std::max(worst, d);
                total += d;
            }
        }
    mean = double(total) / (3.0 * ref.width * ref.height);
    return true;
}

class RenderVsDcmtk : public testing::TestWithParam<RenderCase>
{
};

TEST_P(RenderVsDcmtk, EqualsDcm2pnmWithinRounding)
{
    const RenderCase& rc = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = rc.make(dir.path());
    ASSERT_FALSE(path.isEmpty());
    CDicomFile file;
    ASSERT_TRUE(file.Open(path, true));
    const QImage ours = RenderWithWindow(file, rc.centre, rc.width);
    ASSERT_FALSE(ours.isNull());
    int worst = 0;
    double mean = 0;
    ASSERT_TRUE(CompareWithDcm2pnm(path, file, ours, rc.centre, rc.width, dir.path(), worst, mean));
    EXPECT_LE(worst, file.IsPaletteColor() ? 0 : RoundingDifference(rc.width)) << rc.name;
    // Most pixels agree exactly or by one level.
    EXPECT_LT(mean, 1.0) << rc.name;
}

// Every grey file of the folders in ORLINVIEW_EXTRA_CORPUS, frame 1 through its own initial
// window. Files we or dcm2pnm do not render are listed, not failed.
TEST(RenderExtraCorpus, EqualsDcm2pnmWithinRounding)
{
    const QString folders = qEnvironmentVariable("ORLINVIEW_EXTRA_CORPUS");
    if (folders.isEmpty())
        GTEST_SKIP() << "ORLINVIEW_EXTRA_CORPUS is not set";
    QTemporaryDir dir;
    int compared = 0, skipped = 0;
    for (const QString& folder : folders.split(':', Qt::SkipEmptyParts)) {
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            CDicomFile file;
            if (!file.Open(path, true) || !file.IsMonochrome() || file.GetFrame(0) == nullptr
                || file.GetFrame(0)->GetBitsPerPixel() != 16) {
                ++skipped;
                continue;
            }
            const MCImageHeader* h = file.GetFrame(0)->GetHeader();
            int32_t c = h->windowCentre;
            int32_t w = std::max(h->windowWidth, 2);
            file.StoredToModalityWindow(w, c);
            const QImage ours = RenderWithWindow(file, c, w);
            int worst = 0;
            double mean = 0;
            if (ours.isNull() || !CompareWithDcm2pnm(path, file, ours, c, w, dir.path(), worst, mean)) {
                ++skipped;
                continue;
            }
            ++compared;
            EXPECT_LE(worst, RoundingDifference(w)) << path.toStdString() << " window " << c << "/" << w;
        }
    }
    std::printf("compared %d files, %d not compared\n", compared, skipped);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RenderVsDcmtk,
    testing::Values(RenderCase{"CT_small soft tissue", CtSmall, 40, 400},
                    RenderCase{"CT_small wide", CtSmall, 300, 2000},
                    RenderCase{"MR_small own window", MrSmall, 600, 1600},
                    RenderCase{"MR_small narrow", MrSmall, 1000, 300},
                    RenderCase{"MONOCHROME1", Monochrome1, 2048, 2000},
                    RenderCase{"palette colour", PaletteColour, 128, 256}),
    [](const testing::TestParamInfo<RenderCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(DisplayBounds, WindowEdgeCases)
{
    struct Case
    {
        int32_t c, w, mn, mx;
        int64_t lo, hi;
    };
    // Each row worked out by hand from the bounds rule.
    const Case cases[] = {
        {40, 400, -1024, 3071, -159, 241},   // an ordinary CT window
        {100, 0, 0, 255, 101, 102},          // width 0: still a step of one value
        {100, 1, 0, 255, 101, 102},          // width 1
        {5000, 100, 0, 1000, 999, 5051},     // above the maximum: lo pulled to max - 1
        {-500, 100, 0, 1000, -549, 1},       // below the minimum: hi raised to min + 1
    };
    for (const Case& k : cases) {
        MCImageHeader h;
        h.windowCentre = k.c;
        h.windowWidth = k.w;
        h.minValue = k.mn;
        h.maxValue = k.mx;
        const DisplayBounds b = ComputeDisplayBounds(h);
        EXPECT_EQ(b.lo, k.lo) << k.c << "/" << k.w;
        EXPECT_EQ(b.hi, k.hi) << k.c << "/" << k.w;
        EXPECT_GT(b.hi, b.lo);
    }
    const DisplayBounds ct{-159, 241};
    EXPECT_EQ(DisplayBoundsLevel(-159, ct), 0);
    EXPECT_EQ(DisplayBoundsLevel(241, ct), 255);
    EXPECT_EQ(DisplayBoundsLevel(5000, ct), 255);
    EXPECT_EQ(DisplayBoundsLevel(41, ct), 128);
}

// The default window of 8-bit data (centre 127, width 256) shows every value as itself: grey
// (8 bits, and 8-bit values widened to 16), inverted grey and RGB, on a ramp of 0..255.
TEST(DisplayRendering, DefaultWindowOfEightBitDataShowsEachValue)
{
    std::vector<std::uint8_t> ramp8(256), rgb(3 * 256);
    std::vector<std::uint16_t> ramp16(256);
    for (int v = 0; v < 256; ++v) {
        ramp8[size_t(v)] = std::uint8_t(v);
        ramp16[size_t(v)] = std::uint16_t(v);
        // Each channel its own value, so that a swap shows too.
        rgb[size_t(3 * v)] = std::uint8_t(v);
        rgb[size_t(3 * v + 1)] = std::uint8_t(255 - v);
        rgb[size_t(3 * v + 2)] = std::uint8_t((v * 7) & 0xFF);
    }
    struct Case
    {
        const char* name;
        const void* pixels;
        int bits;
        bool inverted;
    };
    const Case cases[] = {
        {"8-bit grey", ramp8.data(), 8, false},
        {"8-bit grey inverted", ramp8.data(), 8, true},
        {"8-bit values in 16 bits", ramp16.data(), 16, false},
        {"RGB", rgb.data(), 24, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const MCImage image = MCImage::FromPixels(k.pixels, k.bits, 256, 1, false, 127, 256);
        const QImage shown = ToGdiplusBitmap(image, nullptr, k.inverted, false, 0);
        ASSERT_EQ(shown.size(), QSize(256, 1));
        int wrong = 0;
        for (int v = 0; v < 256; ++v) {
            const QRgb c = shown.pixel(v, 0);
            const int grey = k.inverted ? 255 - v : v;
            const QRgb want = k.bits == 24 ? qRgb(rgb[size_t(3 * v)], rgb[size_t(3 * v + 1)], rgb[size_t(3 * v + 2)])
                                           : qRgb(grey, grey, grey);
            if (c != want && wrong++ < 3)
                ADD_FAILURE() << "value " << v << ": shown " << qRed(c) << " " << qGreen(c) << " " << qBlue(c);
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A 16-bit signed image whose padding value lies inside the pixel range, and CT_small, whose
// padding (-2000) lies outside it: the first shows padded pixels black also when inverted, the
// second renders exactly as without a header.
TEST(DisplayRendering, PaddingValue)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/padded.dcm";
    ASSERT_TRUE(pyfixture::Run(R"PY(
ds = base(8, 8, 16, 1)
a = np.arange(64, dtype=np.int16).reshape(8, 8) * 10 - 305
a[2, 3] = -50
a[5, 5] = -50
ds.PixelData = a.tobytes()
ds.PixelPaddingValue = -50
ds['PixelPaddingValue'].VR = 'SS'
save(ds, sys.argv[1])
)PY", {path}));
    for (bool inverted : {false, true}) {
        CDicomFile file;
        ASSERT_TRUE(file.Open(path, true));
        MCImage* image = file.GetFrame(0);
        ASSERT_NE(image, nullptr);
        image->GetHeader()->windowCentre = 0;
        image->GetHeader()->windowWidth = 700;
        const QImage withHeader = ToGdiplusBitmap(*image, &file, inverted, false, 0);
        const QImage plain = ToGdiplusBitmap(*image, nullptr, inverted, false, 0);
        ASSERT_FALSE(withHeader.isNull());
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool padded = (y == 2 && x == 3) || (y == 5 && x == 5);
                if (padded) {
                    EXPECT_EQ(withHeader.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y << " inverted " << inverted;
                    EXPECT_NE(plain.pixel(x, y), qRgb(0, 0, 0));
                } else {
                    EXPECT_EQ(withHeader.pixel(x, y), plain.pixel(x, y));
                }
            }
    }

    CDicomFile ct;
    ASSERT_TRUE(ct.Open(kTestFiles + "CT_small.dcm", true));
    MCImage* image = ct.GetFrame(0);
    ASSERT_NE(image, nullptr);
    ASSERT_GT(image->GetHeader()->minValue, -2000); // the padding lies outside the table
    const QImage withHeader = ToGdiplusBitmap(*image, &ct, false, false, 0);
    const QImage plain = ToGdiplusBitmap(*image, nullptr, false, false, 0);
    ASSERT_FALSE(withHeader.isNull());
    EXPECT_EQ(withHeader, plain);
}

// A picture with fewer pixels than its value range (a thumbnail) is coloured pixel by pixel, a
// larger one through a table: the same pixels come out the same either way.
TEST(DisplayRendering, SmallPictureOfAWideRangeEqualsTheTable)
{
    constexpr int kSmall = 8;
    constexpr int kWide = 8192;  // kSmall * kWide pixels: more than the 60001 values
    std::vector<int16_t> small(kSmall * kSmall);
    std::vector<int16_t> wide(size_t(kSmall) * kWide);
    for (int y = 0; y < kSmall; ++y)
        for (int x = 0; x < kWide; ++x) {
            const int16_t v = int16_t((x * 7919 + y * 104729) % 60001 - 30000);
            wide[size_t(y) * kWide + x] = v;
            if (x < kSmall)
                small[size_t(y) * kSmall + x] = v;
        }
    for (const auto& [centre, width] : {std::pair{0, 2000}, std::pair{-29000, 100}, std::pair{100, 70000}}) {
        MCImage a = MCImage::FromPixels(small.data(), 16, kSmall, kSmall, true, centre, width);
        MCImage b = MCImage::FromPixels(wide.data(), 16, kWide, kSmall, true, centre, width);
        ASSERT_FALSE(a.IsEmpty());
        ASSERT_FALSE(b.IsEmpty());
        for (MCImage* image : {&a, &b}) {
            image->GetHeader()->minValue = -30000;
            image->GetHeader()->maxValue = 30000;
        }
        for (bool inverted : {false, true}) {
            const QImage fromSmall = ToGdiplusBitmap(a, nullptr, inverted, false, 0);
            const QImage fromWide = ToGdiplusBitmap(b, nullptr, inverted, false, 0);
            ASSERT_EQ(fromSmall.size(), QSize(kSmall, kSmall));
            EXPECT_EQ(fromSmall, fromWide.copy(0, 0, kSmall, kSmall)) << centre << " " << width << " " << inverted;
        }
    }
}

// VOI LUT path against pydicom's apply_voi_lut: our output level is the LUT value placed on
// 0..255 between the LUT's smallest and largest values, trunc(k / (hc - lc) * 255 + 0.5).
TEST(DisplayRendering, VoiLutMatchesApplyVoiLut)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/voilut.dcm";
    QByteArray expected;
    ASSERT_TRUE(pyfixture::Run(R"PY(
from pydicom.pixel_data_handlers.util import apply_voi_lut
ds = base(16, 16, 16, 0)
a = (np.arange(256, dtype=np.uint16) * 9).reshape(16, 16)
ds.PixelData = a.tobytes()
items = []
for first, n, mul in ((300, 1000, 3), (0, 500, 1)):
    it = Dataset()
    it.LUTDescriptor = [n, first, 16]
    it['LUTDescriptor'].VR = 'US'
    it.LUTData = [int((k * mul) % 4000) for k in range(n)]
    it['LUTData'].VR = 'US'
    items.append(it)
ds.VOILUTSequence = Sequence(items)
save(ds, sys.argv[1])
ds = pydicom.dcmread(sys.argv[1])
for index in (0, 1):
    out = apply_voi_lut(ds.pixel_array, ds, index=index).astype(np.float64)
    lut = np.array(ds.VOILUTSequence[index].LUTData, dtype=np.float64)
    lc, hc = lut.min(), lut.max()
    level = np.clip(np.trunc((out - lc) / (hc - lc) * 255 + 0.5), 0, 255).astype(np.uint8)
    sys.stdout.write(' '.join(str(int(v)) for v in level.ravel()) + '\n')
)PY", {path}, &expected));
    const QList<QByteArray> lines = expected.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    CDicomFile file;
    ASSERT_TRUE(file.Open(path, true));
    MCImage* image = file.GetFrame(0);
    ASSERT_NE(image, nullptr);
    for (int index = 0; index < 2; ++index) {
        const QList<QByteArray> values = lines[index].split(' ');
        ASSERT_EQ(values.size(), 256);
        for (bool inverted : {false, true}) {
            const QImage ours = ToGdiplusBitmap(*image, &file, inverted, true, index);
            ASSERT_FALSE(ours.isNull());
            for (int i = 0; i < 256; ++i) {
                const int level = values[i].toInt();
                const int want = inverted ? 255 - level : level;
                ASSERT_EQ(qRed(ours.pixel(i % 16, i / 16)), want) << "item " << index << " pixel " << i;
            }
        }
    }
    // Without the switch the window is used, not the LUT.
    const QImage windowed = ToGdiplusBitmap(*image, &file, false, false, 0);
    EXPECT_NE(windowed, ToGdiplusBitmap(*image, &file, false, true, 0));
}

// Overlay planes burnt into the display picture, against pydicom's overlay_array: plane 6000
// (every frame) in (255,128,255) and 6002 in (255,255,128); a plane with Image Frame Origin 3 only
// on frame number 2, as the third drawn plane in (128,255,255); a plane whose data is too short is not drawn.
TEST(DisplayRendering, OverlayPlanesMatchOverlayArray)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/overlay.dcm";
    QByteArray masks;
    ASSERT_TRUE(pyfixture::Run(R"PY(
ds = base(12, 20, 16, 0)
ds.PixelData = np.full((12, 20), 100, dtype=np.uint16).tobytes()
ds.WindowCenter = 100
ds.WindowWidth = 50
yy, xx = np.mgrid[0:12, 0:20]
shapes = {0x6000: (xx + yy) % 5 == 0, 0x6002: (xx > 12) & (yy < 4), 0x6004: (xx == yy)}
for g, m in shapes.items():
    ds.add_new((g, 0x0010), 'US', 12)
    ds.add_new((g, 0x0011), 'US', 20)
    ds.add_new((g, 0x0040), 'CS', 'G')
    ds.add_new((g, 0x0050), 'SS', [1, 1])
    ds.add_new((g, 0x0100), 'US', 1)
    ds.add_new((g, 0x0102), 'US', 0)
    ds.add_new((g, 0x3000), 'OW', pydicom.pixel_data_handlers.numpy_handler.pack_bits(m.ravel().astype(np.uint8)))
ds.add_new((0x6004, 0x0051), 'US', 3)
# 6006: a graphic plane whose data holds only half the bits it claims.
ds.add_new((0x6006, 0x0010), 'US', 12)
ds.add_new((0x6006, 0x0011), 'US', 20)
ds.add_new((0x6006, 0x0040), 'CS', 'G')
ds.add_new((0x6006, 0x3000), 'OW', b'\xff' * 14)
save(ds, sys.argv[1])
ds = pydicom.dcmread(sys.argv[1])
for g in (0x6000, 0x6002, 0x6004):
    sys.stdout.write(''.join(str(int(v)) for v in ds.overlay_array(g).ravel()) + '\n')
)PY", {path}, &masks));
    const QList<QByteArray> lines = masks.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    for (int frame : {0, 2}) {
        CDicomFile file;
        ASSERT_TRUE(file.Open(path, true));
        std::unique_ptr<MCImage> image = file.DetachFrame(0);
        ASSERT_TRUE(image);
        MCFrameState state(&file, std::move(image), frame);
        EXPECT_TRUE(state.HasOverlayPlanes(frame));
        state.BurnOverlayPlanes(frame);
        ASSERT_TRUE(state.GetLayer()->HasDisplayBitmap());
        const QImage& shown = state.GetLayer()->DisplayBitmap();
        const QRgb background = ToGdiplusBitmap(*state.GetLayer()->GetImage(), &file, false, false, 0).pixel(0, 0);
        for (int i = 0; i < 240; ++i) {
            QRgb want = background;
            if (lines[0][i] == '1')
                want = qRgb(255, 128, 255);
            if (lines[1][i] == '1')
                want = qRgb(255, 255, 128);
            if (frame == 2 && lines[2][i] == '1')
                want = qRgb(128, 255, 255);
            ASSERT_EQ(shown.pixel(i % 20, i / 20), want) << "frame " << frame << " pixel " << i;
        }
    }
    // With the application's switch off nothing is drawn.
    ScopedServices services;
    services.state.showOverlayPlanes = 0;
    CDicomFile file;
    ASSERT_TRUE(file.Open(path, true));
    MCFrameState state(&file, file.DetachFrame(0), 0);
    EXPECT_FALSE(state.HasOverlayPlanes(0));
    state.BurnOverlayPlanes(0);
    ASSERT_TRUE(state.GetLayer()->GetDisplayBitmap());
    EXPECT_EQ(state.GetLayer()->DisplayBitmap(), ToGdiplusBitmap(*state.GetLayer()->GetImage(), &file, false, false, 0));
}

// A frame has overlay planes exactly when burning them changes its picture: a region plane, a plane
// of another frame, one with too little data or one larger than the image is not drawn.
TEST(DisplayRendering, HasOverlayPlanesWhenBurningDrawsOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(pyfixture::Run(R"PY(
def plane(name, kind='G', rows=4, columns=8, data=b'\xff' * 4, origin=None):
    ds = base(4, 8, 16, 0)
    ds.PixelData = np.full((4, 8), 100, dtype=np.uint16).tobytes()
    ds.add_new((0x6000, 0x0010), 'US', rows)
    ds.add_new((0x6000, 0x0011), 'US', columns)
    ds.add_new((0x6000, 0x0040), 'CS', kind)
    if origin is not None:
        ds.add_new((0x6000, 0x0051), 'US', origin)
    ds.add_new((0x6000, 0x3000), 'OW', data)
    save(ds, sys.argv[1] + '/' + name + '.dcm')
plane('graphic')
plane('region', kind='R')
plane('short', data=b'\xff' * 2)
plane('wider', rows=4, columns=16, data=b'\xff' * 8)
plane('frame2', origin=2)
)PY", {dir.path()}));
    const struct
    {
        const char* name;
        std::int32_t frame;
        bool drawn;
    } cases[] = {{"graphic", 0, true}, {"region", 0, false}, {"short", 0, false},
                 {"wider", 0, false},  {"frame2", 0, false}, {"frame2", 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " frame " + std::to_string(c.frame));
        CDicomFile file;
        ASSERT_TRUE(file.Open(dir.path() + "/" + c.name + ".dcm", true));
        MCFrameState state(&file, file.DetachFrame(0), c.frame);
        EXPECT_EQ(state.HasOverlayPlanes(c.frame), c.drawn);
        const QImage plain = ToGdiplusBitmap(*state.GetLayer()->GetImage(), &file, false, false, 0);
        state.BurnOverlayPlanes(c.frame);
        ASSERT_TRUE(state.GetLayer()->HasDisplayBitmap());
        EXPECT_EQ(state.GetLayer()->DisplayBitmap() != plain, c.drawn);
    }
}

TEST(DisplayRendering, ThumbnailsKeepOnePixelPerSide)
{
    struct Case
    {
        int32_t width, height;
        QRect picture; // where the image lands in the 96 x 96 thumbnail
    };
    const Case cases[] = {
        {300, 100, QRect(0, 32, 96, 32)},  // 96 x 32 centred vertically
        {100, 300, QRect(32, 0, 32, 96)},
        {10000, 1, QRect(0, 47, 96, 1)},   // would round to no row at all
        {1, 10000, QRect(47, 0, 1, 96)},
        {50, 50, QRect(0, 0, 96, 96)},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> pixels(size_t(k.width) * k.height, 200);
        MCImage image = MCImage::FromPixels(pixels.data(), 8, k.width, k.height, false, 128, 256);
        ASSERT_FALSE(image.IsEmpty());
        QImage thumb;
        ASSERT_TRUE(MakeThumbnailBitmap(nullptr, &image, thumb, 96)) << k.width << "x" << k.height;
        ASSERT_EQ(thumb.size(), QSize(96, 96));
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x) {
                const bool inside = k.picture.contains(x, y);
                ASSERT_EQ(qRed(thumb.pixel(x, y)) > 0, inside)
                    << k.width << "x" << k.height << " at " << x << "," << y;
            }
    }
    QImage thumb;
    EXPECT_FALSE(MakeThumbnailBitmap(nullptr, nullptr, thumb, 96));
    EXPECT_EQ(thumb.pixel(10, 10), qRgb(0, 0, 0));
}

// A small image fills its thumbnail with each pixel over an equal square: pixel (x, y) of a
// 96 x 96 thumbnail of a 3 x 3 colour image shows the source pixel under its centre,
// floor((x + 0.5) * 3 / 96), so every source pixel covers 32 x 32 (not bands of 16, 32 and 48).
TEST(DisplayRendering, SmallImageThumbnailsGiveEveryPixelAnEqualSquare)
{
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            rgb.insert(rgb.end(), {uint8_t(40 + 80 * x), uint8_t(40 + 80 * y), uint8_t(20 + 10 * (3 * y + x))});
    const MCImage image = MCImage::FromPixels(rgb.data(), 24, 3, 3, false, 128, 256);
    ASSERT_FALSE(image.IsEmpty());
    // The colours the nine pixels are shown in at their own size, all different.
    const QImage shown = ToGdiplusBitmap(image, nullptr, false, false, 0);
    ASSERT_EQ(shown.size(), QSize(3, 3));
    QImage thumb;
    ASSERT_TRUE(MakeThumbnailBitmap(nullptr, &image, thumb, 96));
    ASSERT_EQ(thumb.size(), QSize(96, 96));
    int wrong = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) {
            const int sx = int(std::floor((x + 0.5) * 3 / 96)), sy = int(std::floor((y + 0.5) * 3 / 96));
            const QRgb expected = shown.pixel(sx, sy);
            if (thumb.pixel(x, y) != expected && wrong++ < 5)
                ADD_FAILURE() << "at " << x << "," << y << " shows " << std::hex << thumb.pixel(x, y) << " for source "
                              << std::dec << sx << "," << sy;
        }
    EXPECT_EQ(wrong, 0);
}

// A kept thumbnail of grey pixels takes one byte a pixel and shows the same colours; one pixel
// of colour keeps the whole picture in colour.
TEST(DisplayRendering, KeptThumbnailsOfGreyPicturesAreEightBit)
{
    QImage grey(96, 96, QImage::Format_RGB32);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) {
            const int v = (x * 7 + y * 3) % 256;
            grey.setPixel(x, y, qRgb(v, v, v));
        }
    const QImage kept = CompactThumbnail(grey);
    EXPECT_EQ(kept.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(kept.convertToFormat(QImage::Format_RGB32), grey);

    QImage colour = grey;
    colour.setPixel(95, 95, qRgb(10, 10, 11));
    EXPECT_EQ(CompactThumbnail(colour).format(), QImage::Format_RGB32);
    EXPECT_EQ(CompactThumbnail(colour), colour);
}

} // namespace
