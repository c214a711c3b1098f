// Rules of the engine that the oracle tables do not show on their own: clamped radii,
// rounding of negative values, the median's middle value, self-inverse invert, padded
// CT frames, collapsed contrast, mask orientation, regions, failures and reentrancy.

#include "EngineFixtures.h"

#include "common/CraftedFiles.h"
#include "imaging/CDicomFile.h"
#include "imaging/CombineFunctions.h"
#include "imaging/MCRegion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

using namespace enginetest;
using S = MCFilterSource;

namespace {

// Runs one operation on a source made from the whole image and returns its samples in row order. A
// failed operation gives an empty vector, so comparing it with expected samples fails without
// dereferencing a null result.
std::vector<std::int64_t> Apply(const std::function<MCImageProc::Result(const S&)>& op, const MCImage& image)
{
    auto r = op(MCImageProc::MakeSource(&image));
    return r ? Samples(*r) : std::vector<std::int64_t>{};
}

// Takes the image by value, so the caller's frame keeps its header. The operations clamp to this
// minValue..maxValue range, so tests widen it to keep clamping out of the way or set it to a
// chosen range.
MCImage WithRange(MCImage image, std::int32_t m, std::int32_t M)
{
    image.GetHeader()->minValue = m;
    image.GetHeader()->maxValue = M;
    return image;
}

} // namespace

// Each filter is run at radius 1 and radius 12. Radius 0, a negative radius and 1000 must give
// exactly the results of the nearest end.
TEST(EngineRulesTest, RadiusIsClampedToOneToTwelve)
{
    const MCImage image = Grey8(30, 28, 21);
    using RadiusOp = std::function<MCImageProc::Result(const S&, int)>;
    const std::vector<std::pair<const char*, RadiusOp>> ops = {
        {"box", [](const S& s, int r) { return MCImageProc::BoxMean(s, r); }},
        {"local", [](const S& s, int r) { return MCImageProc::LocalAverage(s, r, 300); }},
        {"unsharp", [](const S& s, int r) { return MCImageProc::UnsharpMask(s, r, 200, 0); }},
        {"min", [](const S& s, int r) { return MCImageProc::MinimumFilter(s, r); }},
        {"median", [](const S& s, int r) { return MCImageProc::MedianFilter(s, r); }},
        {"max", [](const S& s, int r) { return MCImageProc::MaximumFilter(s, r); }},
        {"dust", [](const S& s, int r) { return MCImageProc::DustAndScratches(s, r, 0); }},
    };
    for (const auto& [name, op] : ops) {
        // Binds the radius into a one-argument operation for Apply. The lambda captures by
        // reference, which holds because it is called at once inside this loop pass.
        auto at = [&](int r) { return Apply([&](const S& s) { return op(s, r); }, image); };
        const auto one = at(1), twelve = at(12);
        // Proves the frame tells the two ends apart. Without it, the equalities below could hold
        // for a filter that ignores the radius.
        EXPECT_NE(one, twelve) << name;
        EXPECT_EQ(at(0), one) << name;
        EXPECT_EQ(at(-3), one) << name;
        EXPECT_EQ(at(1000), twelve) << name;
    }
}

// Bounds inside the image: every window is clipped to the bounds and the pixels outside them keep
// their values. The frames are wide enough for the 16-bit filters' vector loops and hold the whole
// sample range.
TEST(EngineRulesTest, RankFiltersKeepToTheirBounds)
{
    enum Kind { kMin, kMax, kMedian };
    struct Op {
        const char* name;
        Kind kind;
        int r;
    };
    const Op ops[] = {{"min r1", kMin, 1}, {"max r2", kMax, 2}, {"min r3", kMin, 3},
                      {"median r1", kMedian, 1}, {"median r2", kMedian, 2}};
    // Bounds are inclusive, as the check at each pixel shows (x <= right). That makes columns
    // 4..41 and rows 3..22 the filtered block, with a margin of three or four pixels on every
    // side.
    const int w = 45, h = 26, left = 4, top = 3, right = 41, bottom = 22;
    for (const bool isSigned : {true, false}) {
        // Draws samples from the full signed or unsigned 16-bit span, so minimum and maximum
        // windows meet the extreme values of each type.
        const MCImage image = Random16(w, h, isSigned, isSigned ? -32768 : 0, isSigned ? 32767 : 65535, 42);
        const auto src = Samples(image);
        // The bounds are set on the source, not the image. The pixels outside them must come back
        // unchanged in the result frame.
        S s = MCImageProc::MakeSource(&image);
        s.bounds.left = left;
        s.bounds.top = top;
        s.bounds.right = right;
        s.bounds.bottom = bottom;
        for (const Op& op : ops) {
            const auto result = op.kind == kMin ? MCImageProc::MinimumFilter(s, op.r)
                                : op.kind == kMax ? MCImageProc::MaximumFilter(s, op.r)
                                                  : MCImageProc::MedianFilter(s, op.r);
            ASSERT_TRUE(result) << op.name;
            const auto got = Samples(*result);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Outside the bounds the expected value is the source sample itself.
                    std::int64_t expected = src[std::size_t(y) * w + x];
                    if (x >= left && x <= right && y >= top && y <= bottom) {
                        std::vector<std::int64_t> window;
                        // The window is clipped to the bounds, not to the image. For x = 4 and r =
                        // 3 it spans columns 4..7, although columns 1..3 exist in the frame, so
                        // pixels in the margin never feed a result.
                        for (int j = std::max(top, y - op.r); j <= std::min(bottom, y + op.r); ++j)
                            for (int i = std::max(left, x - op.r); i <= std::min(right, x + op.r); ++i)
                                window.push_back(src[std::size_t(j) * w + i]);
                        std::sort(window.begin(), window.end());
                        // For the median, the sorted window's element at size / 2 is taken. A
                        // clipped window of 6 values therefore gives the 4th smallest, the upper
                        // of the two middle values, with no averaging.
                        expected = op.kind == kMin ? window.front()
                                   : op.kind == kMax ? window.back()
                                                     : window[window.size() / 2];
                    }
                    // ASSERT rather than EXPECT ends the case at the first wrong pixel instead of
                    // reporting thousands.
                    ASSERT_EQ(got[std::size_t(y) * w + x], expected)
                        << op.name << (isSigned ? " signed" : " unsigned") << " at " << x << "," << y;
                }
        }
    }
}

TEST(EngineRulesTest, NegativeValuesRoundToNearest)
{
    // A uniform signed frame of -1000 stays -1000 under every smoothing.
    const MCImage flat = WithRange(Image16(std::vector<std::int32_t>(7 * 9, -1000), 7, 9, true), -2000, 2000);
    // Each of these smoothings has weights that sum to one, so the uniform -1000 frame must come
    // back exactly. -999 or -1001 would show rounding applied on the wrong side of a negative
    // value.
    const std::vector<std::pair<const char*, std::function<MCImageProc::Result(const S&)>>> ops = {
        {"box", [](const S& s) { return MCImageProc::BoxMean(s, 2); }},
        {"gauss", [](const S& s) { return MCImageProc::GaussianBlur(s, 1.0); }},
        {"local", [](const S& s) { return MCImageProc::LocalAverage(s, 1, 5); }},
        {"sharpen more", [](const S& s) { return MCImageProc::SharpenMore(s); }},
        {"laplacian enhance", [](const S& s) { return MCImageProc::LaplacianEnhance(s); }},
        {"sharpen mask", [](const S& s) { return MCImageProc::Convolve(s, MakeSharpenMask()); }},
    };
    for (const auto& [name, op] : ops)
        EXPECT_EQ(Apply(op, flat), std::vector<std::int64_t>(7 * 9, -1000)) << name;

    // Window means of a row -4, -4, -3 with r = 1: -4, -3.67, -3.5, each rounded half up.
    const MCImage row = WithRange(Image16({-4, -4, -3}, 3, 1, true), -10, 10);
    // The windows shrink at the row ends, so the ends divide by 2 and the middle by 3. floor(m +
    // 0.5) gives -4 for -4, -4 for -3.67 (-3.17 floors to -4) and -3 for -3.5. Truncation toward
    // zero would give -3 for the middle pixel.
    const std::vector<double> means{-8.0 / 2, -11.0 / 3, -7.0 / 2};
    std::vector<std::int64_t> expected;
    for (double m : means)
        expected.push_back(std::int64_t(std::floor(m + 0.5)));
    EXPECT_EQ(Apply([](const S& s) { return MCImageProc::BoxMean(s, 1); }, row), expected);
    // Pins the expected row as literals, so a mistake in the rounding formula above cannot make
    // both sides agree.
    EXPECT_EQ(expected, (std::vector<std::int64_t>{-4, -4, -3}));
}

TEST(EngineRulesTest, MedianIsTheMiddleValueOfTheWindow)
{
    for (const Fixture& f : StandardFixtures()) {
        // Only single-channel fixtures are checked, because the samples are indexed as one value
        // per pixel.
        if (Channels(f.image) != 1)
            continue;
        const int w = f.image.GetWidth(), h = f.image.GetHeight();
        const auto src = Samples(f.image);
        for (int r : {1, 2}) {
            const auto got = Apply([r](const S& s) { return MCImageProc::MedianFilter(s, r); }, f.image);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    std::vector<std::int32_t> window;
                    // This window is clipped to the image edges, the default bounds of a source
                    // made from the whole image.
                    for (int j = std::max(0, y - r); j <= std::min(h - 1, y + r); ++j)
                        for (int i = std::max(0, x - r); i <= std::min(w - 1, x + r); ++i)
                            window.push_back(std::int32_t(src[std::size_t(j) * w + i]));
                    // The filter's integer result is compared as a double with MedianOfInts of the
                    // same window.
                    ASSERT_EQ(double(got[std::size_t(y) * w + x]), MedianOfInts(window))
                        << f.name << " r" << r << " at " << x << "," << y;
                }
        }
    }
    // The nine values 1..9 give 5; a corner of 10, 20, 30, 40 gives the upper middle 30.
    const MCImage nine = Image16({1, 2, 3, 4, 5, 6, 7, 8, 9}, 3, 3, false);
    // Index 4 is the centre of the 3 x 3 frame, the one pixel whose r = 1 window holds all nine
    // values.
    EXPECT_EQ(Apply([](const S& s) { return MCImageProc::MedianFilter(s, 1); }, nine)[4], 5);
    const MCImage corner = Image16({10, 20, 30, 40}, 2, 2, false);
    // In a 2 x 2 frame every pixel's r = 1 window is the whole frame. Sorted 10, 20, 30, 40, the
    // element at index 2 is 30, not the average 25.
    EXPECT_EQ(Apply([](const S& s) { return MCImageProc::MedianFilter(s, 1); }, corner)[0], 30);
}

TEST(EngineRulesTest, InvertTwiceGivesTheImageBack)
{
    auto fixtures = StandardFixtures();
    MCImage palette = Grey8(5, 4, 22);
    // Entries take four bytes each, so 4 * 7 is the first byte of entry 7. Raising it to 200 makes
    // the table differ from a plain grey ramp, and Invert must restore that entry too.
    palette.GetBlock()->palette.Edit()[4 * 7] = 200; // entry 7 becomes a colour
    // Changing the format code sends Invert down its palette path for this fixture instead of
    // inverting pixel values.
    palette.GetBlock()->header.formatCode = kImageFormatPalette8;
    fixtures.push_back({"palette8", std::move(palette)});
    // The header range is set to exactly the sampled span, so m + M - p keeps each sample inside
    // -1000..3000.
    fixtures.push_back({"signed -1000..3000", WithRange(Random16(6, 5, true, -1000, 3000, 23), -1000, 3000)});
    for (const Fixture& f : fixtures) {
        const auto once = MCImageProc::Invert(MCImageProc::MakeSource(&f.image));
        ASSERT_TRUE(once) << f.name;
        // The second Invert reads the first result, so the pair must restore both pixels and
        // palette bit for bit.
        const auto twice = MCImageProc::Invert(MCImageProc::MakeSource(once.get()));
        ASSERT_TRUE(twice) << f.name;
        EXPECT_EQ(twice->GetBlock()->pixels, f.image.GetBlock()->pixels) << f.name;
        EXPECT_EQ(twice->GetBlock()->palette, f.image.GetBlock()->palette) << f.name;
        const MCImageHeader& h = *f.image.GetHeader();
        // For 16-bit fixtures, the once-inverted samples must also lie inside the original header
        // range.
        if (h.bitsPerPixel == 16)
            for (std::int64_t v : Samples(*once)) {
                ASSERT_GE(v, h.minValue) << f.name;
                ASSERT_LE(v, h.maxValue) << f.name;
            }
    }
    // m + M - p: -1000 and 3000 trade places.
    const MCImage ends = WithRange(Image16({-1000, 3000, 0}, 3, 1, true), -1000, 3000);
    // Here m + M - p is 2000 - p: -1000 gives 3000, 3000 gives -1000 and 0 gives 2000.
    EXPECT_EQ(Apply([](const S& s) { return MCImageProc::Invert(s); }, ends), (std::vector<std::int64_t>{3000, -1000, 2000}));
}

// The frames of a 16-bit palette colour cine share the file's one colour table: inverting one frame
// (its palette, 255 - each entry) gives that frame a table of its own and leaves the table of the
// frame it was made from and of every other frame as the file's tables give it.
TEST(EngineRulesTest, InvertingOneFrameOfAPaletteCineLeavesTheOtherFramesTables)
{
    constexpr std::uint32_t kFrames = 6;
    CDicomFile file;
    ASSERT_TRUE(file.OpenFromMemory(crafted::PaletteCineFile(kFrames, 8), true));
    ASSERT_EQ(file.GetFrameImageCount(), kFrames);
    // Entry e of every colour as the file's 16-bit tables give it (their high byte), inverted or not.
    const auto expectEntries = [](const MCImage& image, bool inverted, const char* what) {
        const MCPalette& palette = image.GetBlock()->palette;
        // A 16-bit palette has 65536 entries of four bytes each. Only the first three bytes of
        // each entry are checked.
        ASSERT_EQ(palette.size(), 65536u * 4) << what;
        // Mismatches are counted rather than asserted one by one, so a wrong table gives one
        // failure instead of nearly 200,000.
        int wrong = 0;
        for (std::uint32_t e = 0; e < 65536; ++e)
            for (int c = 0; c < 3; ++c) {
                // The file's table entries are 16 bits wide. Shifting right by 8 keeps the high
                // byte, the 8-bit value the palette stores.
                const int want = crafted::PaletteCineEntry(c, e) >> 8;
                wrong += palette[4 * e + std::size_t(c)] != (inverted ? 255 - want : want);
            }
        EXPECT_EQ(wrong, 0) << what;
    };
    const MCImage* source = file.GetFrame(3);
    ASSERT_NE(source, nullptr);
    // Precondition for the rest of the test: before any edit, frame 3 and frame 0 share one table.
    ASSERT_TRUE(source->GetBlock()->palette.SharesWith(file.GetFrame(0)->GetBlock()->palette));
    auto inverted = MCImageProc::Invert(MCImageProc::MakeSource(source));
    ASSERT_TRUE(inverted);
    // Inverting a palette frame leaves its pixel indices untouched. Only the table changes.
    EXPECT_EQ(inverted->GetBlock()->pixels, source->GetBlock()->pixels);
    expectEntries(*inverted, true, "inverted");
    // The shared table must still hold the original entries, so Invert wrote into a table of its
    // own rather than into the shared storage.
    expectEntries(*source, false, "the frame it was made from");
    EXPECT_FALSE(inverted->GetBlock()->palette.SharesWith(source->GetBlock()->palette));
    // The inverted frame is moved into slot 3, and the test expects a null return from SetFrame.
    ASSERT_EQ(file.SetFrame(3, std::move(inverted)), nullptr);
    for (std::uint32_t f = 0; f < kFrames; ++f) {
        SCOPED_TRACE(f);
        const MCImage* frame = file.GetFrame(f);
        ASSERT_NE(frame, nullptr);
        // Only frame 3 must now show inverted entries. Every other frame must still share frame
        // 0's table, so replacing one frame did not detach or rewrite the others.
        expectEntries(*frame, f == 3, "frame");
        if (f != 3) {
            EXPECT_TRUE(frame->GetBlock()->palette.SharesWith(file.GetFrame(0)->GetBlock()->palette));
        }
    }
}

TEST(EngineRulesTest, PaddedCtStaysInsideItsRange)
{
    const MCImage ct = PaddedCt(64, 48, 24);
    const MCImageHeader& h = *ct.GetHeader();
    ASSERT_EQ(h.minValue, -32768);
    // The header span holds more than 32767 values, so the difference between maximum and minimum
    // does not fit a signed 16-bit quantity. Each operation below must still keep its results
    // inside the span.
    ASSERT_GT(std::int64_t(h.maxValue) - h.minValue + 1, 32767);
    const std::vector<std::pair<const char*, std::function<MCImageProc::Result(const S&)>>> ops = {
        {"equalize", [](const S& s) { return MCImageProc::Equalize(s); }},
        {"invert", [](const S& s) { return MCImageProc::Invert(s); }},
        {"auto levels", [](const S& s) { return MCImageProc::AutoLevels(s); }},
        {"min", [](const S& s) { return MCImageProc::MinimumFilter(s, 2); }},
        {"median", [](const S& s) { return MCImageProc::MedianFilter(s, 3); }},
        {"max", [](const S& s) { return MCImageProc::MaximumFilter(s, 1); }},
        {"dust", [](const S& s) { return MCImageProc::DustAndScratches(s, 2, 5); }},
        {"brightness", [](const S& s) { return MCImageProc::BrightnessContrast(nullptr, s, 40, 70); }},
    };
    for (const auto& [name, op] : ops) {
        const auto r = op(MCImageProc::MakeSource(&ct));
        ASSERT_TRUE(r) << name;
        const auto v = Samples(*r);
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        EXPECT_GE(*lo, h.minValue) << name;
        EXPECT_LE(*hi, h.maxValue) << name;
        // Equalize is the one operation here whose result header is checked. Its minValue and
        // maxValue must equal the extremes of the new pixels.
        if (std::string(name) == "equalize") { // the header describes the new pixels
            EXPECT_EQ(r->GetHeader()->minValue, *lo);
            EXPECT_EQ(r->GetHeader()->maxValue, *hi);
        }
    }
    // The padding column is the minimum of every window that reaches it.
    const auto mins = Apply([](const S& s) { return MCImageProc::MinimumFilter(s, 1); }, ct);
    for (int y = 0; y < 48; ++y)
        EXPECT_EQ(mins[std::size_t(y) * 64 + 1], -32768) << y;
}

TEST(EngineRulesTest, FullContrastOnASignedRangeIsAStep)
{
    std::vector<std::int32_t> values;
    // Seventeen values from -1000 to 1000 in steps of 125. Image16 takes the header range from
    // them, as the two asserts confirm.
    for (int v = -1000; v <= 1000; v += 125)
        values.push_back(v);
    const MCImage image = Image16(values, int(values.size()), 1, true);
    ASSERT_EQ(image.GetHeader()->minValue, -1000);
    ASSERT_EQ(image.GetHeader()->maxValue, 1000);
    std::vector<std::int32_t> hist;
    // Contrast 100 collapses the range to a step at its middle: each value of 0 or more becomes
    // 1000, and each negative value becomes -1000.
    const auto r = MCImageProc::BrightnessContrast(&hist, MCImageProc::MakeSource(&image), 0, 100);
    ASSERT_TRUE(r);
    const auto got = Samples(*r);
    // The histogram has one bin per value of the range: 1000 - (-1000) + 1 = 2001. Bin i counts
    // the result pixels equal to -1000 + i.
    ASSERT_EQ(hist.size(), 2001u);
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(got[i], values[i] >= 0 ? 1000 : -1000) << values[i];
    // The eight negative inputs land in bin 0, and the nine inputs from 0 to 1000 land in bin
    // 2000.
    EXPECT_EQ(hist[0], std::count(got.begin(), got.end(), -1000));
    EXPECT_EQ(hist[2000], std::count(got.begin(), got.end(), 1000));
}

TEST(EngineRulesTest, SixteenBitGradientsDoNotOverflow)
{
    // Gy = 4 x (-32000) - 4 x 32000 at the centre: far beyond 32-bit squares.
    const MCImage image = Image16({-32000, -32000, -32000, 0, 0, 0, 32000, 32000, 32000}, 3, 3, true);
    // The centre row sits between a row of -32000 and a row of 32000. Sobel's vertical gradient
    // there is -256000 and Prewitt's is -192000, whose squares (about 6.6e10 and 3.7e10) exceed
    // 32-bit range. The magnitude must come out clamped to the frame's maximum, 32000, not
    // wrapped.
    for (auto op : {&MCImageProc::SobelEdges, &MCImageProc::PrewittEdges})
        EXPECT_EQ(Apply(op, image)[4], 32000);
    EXPECT_EQ(Apply([](const S& s) { return MCImageProc::SobelEnhance(s); }, image)[4], 32000);
}

TEST(EngineRulesTest, MaskCellRowIsVerticalAndColumnHorizontal)
{
    const int w = 6, h = 5;
    std::vector<std::uint8_t> px(w * h);
    // Pixel (x, y) holds 1 + 10y + x, so every pixel is nonzero and distinct. A 0 in the result
    // can only come from a read outside the frame.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[std::size_t(y) * w + x] = std::uint8_t(1 + 10 * y + x);
    const MCImage image = MCImage::FromPixels(px.data(), 8, w, h, false, 0, 0);
    struct Case {
        int row, column, dx, dy;
    };
    for (const Case c : {Case{3, 4, 1, 0}, Case{4, 3, 0, 1}, Case{2, 3, 0, -1}, Case{3, 1, -2, 0}}) {
        MCConvolutionMask m;
        // Radius index 3 puts the centre of the 7 x 7 grid at row 3, column 3. A single weight of
        // 1 at (row, column) makes each output copy the source pixel at x + column - 3, y + row -
        // 3.
        m.radiusIndex = 3;
        m.maskCount = 1;
        m.masks.assign(kMaskGridCells, 0);
        // The grid is stored row by row, seven cells per row, so a cell's index is 7 * row +
        // column.
        m.masks[std::size_t(7 * c.row + c.column)] = 1;
        // Divisor 1 and offset 0 leave the single weighted read unchanged, so the output equals
        // the pixel read.
        m.divisors = {1};
        m.offsets = {0};
        const auto got = Apply([&](const S& s) { return MCImageProc::Convolve(s, m); }, image);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int sx = x + c.dx, sy = y + c.dy;
                const bool inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
                // Reads that fall outside the frame contribute 0. For cell (3, 1), dx = -2, so
                // columns 0 and 1 of every row come out 0.
                EXPECT_EQ(got[std::size_t(y) * w + x], inside ? px[std::size_t(sy) * w + sx] : 0)
                    << "cell " << c.row << "," << c.column << " at " << x << "," << y;
            }
    }
}

TEST(EngineRulesTest, RegionLimitsThePixelsWritten)
{
    const MCImage image = Grey8(9, 7, 25);
    MCRegion region;
    region.Reset(9, 7);
    region.AddPoint({1, 1});
    std::vector<std::uint8_t> mask(9 * 7, 0);
    // Every third pixel is admitted, some with mask value 128 and some with 255. The expectations
    // below treat both alike, so any nonzero value admits the pixel fully rather than blending.
    for (int i = 0; i < 9 * 7; i += 3)
        mask[std::size_t(i)] = i % 2 ? 128 : 255;
    ASSERT_TRUE(region.SetMask(mask));
    const S withRegion = MCImageProc::MakeSourceWithRegion(&region, &image);
    ASSERT_EQ(withRegion.region, &region);
    const auto src = Samples(image);
    // Unary plus turns each captureless lambda into a plain function pointer, so the braced list
    // has a single element type.
    for (auto op : {+[](const S& s) { return MCImageProc::BoxMean(s, 2); },
                    +[](const S& s) { return MCImageProc::MedianFilter(s, 1); },
                    +[](const S& s) { return MCImageProc::SobelEdges(s); }}) {
        const auto whole = Apply(op, image);
        const auto part = Samples(*op(withRegion));
        // Admitted pixels must equal the whole-image result, so their windows still read the
        // pixels outside the region at source values. Pixels outside the region must keep their
        // source values.
        for (std::size_t i = 0; i < src.size(); ++i)
            EXPECT_EQ(part[i], mask[i] ? whole[i] : src[i]) << i;
    }
    // The Gaussian's vertical pass reads the pixels outside the region at their source value.
    for (const Fixture& f : {Fixture{"grey8", Grey8(9, 7, 29)}, Fixture{"signed16", Random16(9, 7, true, -3000, 3000, 30)},
                             Fixture{"rgb32", Colour(32, 9, 7, 31)}}) {
        const S s = MCImageProc::MakeSourceWithRegion(&region, &f.image);
        const auto r = MCImageProc::GaussianBlur(s, 1.0);
        ASSERT_TRUE(r);
        // The expected Gaussian samples come from the oracle, not from the whole-image result. The
        // region is passed as an "admit" array holding one boolean per pixel, taken from the same
        // mask.
        QJsonObject c = OracleCase("gauss", P({{"sigma", 1.0}}), f.image);
        QJsonArray admit;
        for (auto b : mask)
            admit.append(b != 0);
        c["admit"] = admit;
        QString error;
        const auto expected = RunOracle({c}, &error);
        // Exactly one result is expected for the one case. The oracle's error text is shown when
        // it fails.
        ASSERT_EQ(expected.size(), 1u) << error.toStdString();
        EXPECT_EQ(Samples(*r), expected[0]) << f.name;
    }
    // Points without a mask admit no pixel.
    MCRegion points;
    // This region gets a point but no mask. The box mean must then leave every pixel as it was.
    points.Reset(9, 7);
    points.AddPoint({2, 2});
    const S none = MCImageProc::MakeSourceWithRegion(&points, &image);
    ASSERT_EQ(none.region, &points);
    EXPECT_EQ(Samples(*MCImageProc::BoxMean(none, 1)), src);
}

TEST(EngineRulesTest, NoImageGivesNoResult)
{
    const S nothing = MCImageProc::MakeSource(nullptr);
    const MCImage empty;
    const S blank = MCImageProc::MakeSource(&empty);
    // A source on an image without pixels has bounds whose right and bottom are -1, an empty
    // rectangle.
    EXPECT_EQ(blank.bounds.right, -1);
    EXPECT_EQ(blank.bounds.bottom, -1);
    const std::vector<std::pair<const char*, std::function<MCImageProc::Result(const S&)>>> neighbourhood = {
        {"box", [](const S& s) { return MCImageProc::BoxMean(s, 1); }},
        {"median", [](const S& s) { return MCImageProc::MedianFilter(s, 1); }},
        {"kirsch", [](const S& s) { return MCImageProc::KirschEdges(s); }},
        {"gauss", [](const S& s) { return MCImageProc::GaussianBlur(s, 1.0); }},
        {"mask", [](const S& s) { return MCImageProc::Convolve(s, MakeSharpenMask()); }},
    };
    const std::vector<std::pair<const char*, std::function<MCImageProc::Result(const S&)>>> tables = {
        {"auto levels", [](const S& s) { return MCImageProc::AutoLevels(s); }},
        {"equalize", [](const S& s) { return MCImageProc::Equalize(s); }},
        {"invert", [](const S& s) { return MCImageProc::Invert(s); }},
        {"brightness", [](const S& s) { return MCImageProc::BrightnessContrast(nullptr, s, 10, 10); }},
    };
    // Neighbourhood operations fail on a null image, but on an empty one they return an empty
    // copy.
    for (const auto& [name, op] : neighbourhood) {
        EXPECT_FALSE(op(nothing)) << name;
        const auto r = op(blank); // the copy of a frame without pixels
        ASSERT_TRUE(r) << name;
        EXPECT_TRUE(r->IsEmpty()) << name;
    }
    // Table operations return nothing for both a null and an empty image.
    for (const auto& [name, op] : tables) {
        EXPECT_FALSE(op(nothing)) << name;
        EXPECT_FALSE(op(blank)) << name;
    }
    EXPECT_FALSE(MCImageProc::CopySourceImage(nothing));
    // A depth the engine does not compute: neighbourhood operations return the copy,
    // table operations nothing.
    MCImage odd = Grey8(5, 4, 28);
    // Declaring 12 bits per pixel over 8-bit data makes a depth the operations do not compute.
    // Neighbourhood operations hand back the pixels unchanged, and table operations fail.
    odd.GetHeader()->bitsPerPixel = 12;
    for (const auto& [name, op] : neighbourhood) {
        const auto r = op(MCImageProc::MakeSource(&odd));
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(r->GetBlock()->pixels, odd.GetBlock()->pixels) << name;
    }
    for (const auto& [name, op] : tables)
        EXPECT_FALSE(op(MCImageProc::MakeSource(&odd))) << name;
    // A record whose arrays are shorter than its count is refused.
    MCConvolutionMask broken = MakeSharpenMask();
    // A count of 2 on a record built for fewer masks is refused rather than read past its arrays.
    broken.maskCount = 2;
    const MCImage image = Grey8(4, 4, 26);
    EXPECT_FALSE(MCImageProc::Convolve(MCImageProc::MakeSource(&image), broken));
}

TEST(EngineRulesTest, OperationsRunConcurrently)
{
    // A 1200 x 1000 frame, large enough for the engine to split the work over cores.
    const MCImage image = PaddedCt(1200, 1000, 27);
    const std::vector<std::function<MCImageProc::Result(const S&)>> ops = {
        [](const S& s) { return MCImageProc::MedianFilter(s, 2); },
        [](const S& s) { return MCImageProc::SobelEnhance(s); },
        [](const S& s) { return MCImageProc::GaussianBlur(s, 1.0); },
        [](const S& s) { return MCImageProc::Equalize(s); },
        [](const S& s) { return MCImageProc::BoxMean(s, 3); },
        [](const S& s) { return MCImageProc::SharpenMore(s); },
        [](const S& s) { return MCImageProc::Convolve(s, MakeSharpenMask()); },
        [](const S& s) { return MCImageProc::MinimumFilter(s, 3); },
        [](const S& s) {
            MCConvolutionMask m = MakeEditorMask(3, {}, 1, 0);
            // Each cell gets its column minus 3, so every row of the grid reads -3..3 and the
            // weights sum to zero. The sums are therefore negative on one side of each edge.
            for (int i = 0; i < kMaskGridCells; ++i)
                m.masks[std::size_t(i)] = i % 7 - 3;
            return MCImageProc::Convolve(s, m);
        },
    };
    // Frames this large are split over the cores; the same call on one thread must agree.
    std::vector<std::vector<std::int64_t>> alone;
    // Reference results are computed one operation at a time before any thread starts.
    for (const auto& op : ops)
        alone.push_back(Apply(op, image));
    // Two threads run each operation at once, eighteen in all. Each thread writes only its own
    // slot, so the vector needs no lock.
    std::vector<std::vector<std::int64_t>> together(ops.size() * 2);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < together.size(); ++i)
        threads.emplace_back([&, i] {
            // The second caller of each operation keeps it on its own thread.
            std::optional<MCProcThreadScope> own;
            // Threads in the second half hold an MCProcThreadScope for the whole call. The
            // optional builds it only for them and destroys it when the lambda returns.
            if (i >= ops.size())
                own.emplace();
            together[i] = Apply(ops[i % ops.size()], image);
        });
    for (auto& t : threads)
        t.join();
    // Slot i and slot i + 9 ran the same operation, one split over cores and one on its own
    // thread. Both must equal the reference.
    for (std::size_t i = 0; i < together.size(); ++i)
        EXPECT_EQ(together[i], alone[i % ops.size()]) << i;
}

// The 16-bit short ways on a frame split into many row bands over the cores (windows that
// cross band borders, each band with its own rows and counts) agree with one thread.
TEST(EngineRulesTest, SixteenBitBandsOnSeveralCoresAgreeWithOne)
{
    // A 2048 x 1024 signed frame, so the work is cut into many row bands whose windows cross band
    // borders.
    const MCImage image = Random16(2048, 1024, true, -3000, 3000, 33);
    const std::vector<std::function<MCImageProc::Result(const S&)>> ops = {
        [](const S& s) { return MCImageProc::BoxMean(s, 1); },
        [](const S& s) { return MCImageProc::BoxMean(s, 4); },
        [](const S& s) { return MCImageProc::SharpenMore(s); },
        [](const S& s) { return MCImageProc::Convolve(s, MakeCrossSharpenMask()); },
        [](const S& s) { return MCImageProc::GaussianBlur(s, 1.0); },
        [](const S& s) { return MCImageProc::GaussianBlur(s, 2.5); },
    };
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const std::vector<std::int64_t> several = Apply(ops[i], image);
        // The scope is created only after the split result has been taken and lasts until the end
        // of this loop pass. Only the second Apply therefore runs on one thread.
        const MCProcThreadScope one;
        EXPECT_EQ(several, Apply(ops[i], image)) << i;
    }
}

// Headers whose range does not describe the samples (after Invert of a shifted range, or
// from a careless producer): every operation stays inside its tables and the result inside
// the range it clamps to.
TEST(EngineRulesTest, SamplesOutsideTheHeaderRange)
{
    // Operations that compute every pixel; the others keep some source values (edge rows, or
    // pixels that fail their threshold) as they are.
    const std::vector<std::pair<const char*, std::function<MCImageProc::Result(const S&)>>> computed = {
        {"box", [](const S& s) { return MCImageProc::BoxMean(s, 2); }},
        {"sharpen more", [](const S& s) { return MCImageProc::SharpenMore(s); }},
        {"min", [](const S& s) { return MCImageProc::MinimumFilter(s, 1); }},
        {"median", [](const S& s) { return MCImageProc::MedianFilter(s, 2); }},
        {"max", [](const S& s) { return MCImageProc::MaximumFilter(s, 1); }},
        {"dust", [](const S& s) { return MCImageProc::DustAndScratches(s, 1, 0); }},
        {"laplacian", [](const S& s) { return MCImageProc::LaplacianEnhance(s); }},
        {"gauss", [](const S& s) { return MCImageProc::GaussianBlur(s, 1.5); }},
        {"auto levels", [](const S& s) { return MCImageProc::AutoLevels(s); }},
        {"invert", [](const S& s) { return MCImageProc::Invert(s); }},
        {"equalize", [](const S& s) { return MCImageProc::Equalize(s); }},
        {"brightness", [](const S& s) { return MCImageProc::BrightnessContrast(nullptr, s, 30, 80); }},
        {"mask", [](const S& s) { return MCImageProc::Convolve(s, MakeSharpenMask()); }},
    };
    // These operations only have to succeed. Their results may keep source values lying outside
    // the header range.
    const std::vector<std::pair<const char*, std::function<MCImageProc::Result(const S&)>>> partial = {
        {"local", [](const S& s) { return MCImageProc::LocalAverage(s, 1, 100); }},
        {"unsharp", [](const S& s) { return MCImageProc::UnsharpMask(s, 2, 300, 0); }},
        {"kirsch", [](const S& s) { return MCImageProc::KirschEnhance(s); }},
        {"sobel", [](const S& s) { return MCImageProc::SobelEnhance(s); }},
        {"edge enhance", [](const S& s) { return MCImageProc::EdgeEnhance(s, 70); }},
    };
    struct Range {
        const char* name;
        bool isSigned;
        std::int32_t m, M;
    };
    for (const Range& range : {Range{"narrower", true, -100, 100}, Range{"reversed", true, 500, -500},
                               Range{"beyond 16 bits", false, -70000, 140000}, Range{"one value", false, 7, 7}}) {
        // Samples span -3000..3000 when signed and 0..3000 when unsigned. The header range is then
        // overwritten so it no longer matches them.
        MCImage image = Random16(8, 6, range.isSigned, range.isSigned ? -3000 : 0, 3000, 32);
        image.GetHeader()->minValue = range.m;
        image.GetHeader()->maxValue = range.M;
        for (const auto& [name, op] : partial)
            EXPECT_TRUE(op(MCImageProc::MakeSource(&image))) << range.name << " " << name;
        for (const auto& [name, op] : computed) {
            const auto r = op(MCImageProc::MakeSource(&image));
            ASSERT_TRUE(r) << range.name << " " << name;
            // The "reversed" case (500 > -500) and the "beyond 16 bits" case (-70000 < -32768)
            // skip the range check. "narrower" and "one value" are checked, so in the latter every
            // result sample must be 7.
            if (range.m > range.M || range.m < -32768)
                continue; // the engine then works in the samples' own range
            if (std::string(name) == "equalize")
                continue; // rewrites the header range from its result
            for (std::int64_t v : Samples(*r)) {
                ASSERT_GE(v, range.m) << range.name << " " << name;
                ASSERT_LE(v, range.M) << range.name << " " << name;
            }
        }
    }
}

// Values the filters' definitions give for small hand-made rows.
TEST(EngineRulesTest, WorkedExamples)
{
    std::vector<std::uint8_t> px{0, 64, 128, 192, 255};
    const MCImage ramp = MCImage::FromPixels(px.data(), 8, 5, 1, false, 0, 0);
    struct Bc {
        int b, c;
        std::vector<std::int64_t> expected;
    };
    // Brightness 20 shifts by 51, 20% of 255: 64 gives 115, and 255 gives 306, clamped to 255.
    // Brightness -20 subtracts 51: 64 gives 13, and 0 is clamped to 0. Contrast 100 sends values
    // below 128 to 0 and the rest to 255.
    for (const Bc& t : {Bc{20, 0, {51, 115, 179, 243, 255}}, Bc{-20, 0, {0, 13, 77, 141, 204}},
                        Bc{0, 20, {0, 39, 128, 218, 255}}, Bc{0, -20, {26, 77, 128, 179, 229}},
                        Bc{0, 100, {0, 0, 255, 255, 255}}, Bc{0, -100, {128, 128, 127, 127, 127}},
                        Bc{100, 0, {255, 255, 255, 255, 255}}, Bc{-100, 0, {0, 0, 0, 0, 0}}})
        EXPECT_EQ(Apply([&](const S& s) { return MCImageProc::BrightnessContrast(nullptr, s, t.b, t.c); }, ramp),
                  t.expected)
            << t.b << " " << t.c;
    // 16-bit 0..1000 brightened by 10: t = 100.1.
    const MCImage wide = WithRange(Image16({0, 500, 900, 1000}, 4, 1, false), 0, 1000);
    // 100.1 is ten percent of 1001, the count of values from 0 to 1000. Added and rounded, 0 gives
    // 100 and 500 gives 600, and 900 and 1000 are clamped to the header maximum of 1000.
    EXPECT_EQ(Apply([](const S& s) { return MCImageProc::BrightnessContrast(nullptr, s, 10, 0); }, wide),
              (std::vector<std::int64_t>{100, 600, 1000, 1000}));
    // Gaussian, sigma 1: an impulse, and a value at the first column.
    std::vector<std::uint8_t> impulse{0, 0, 0, 0, 100, 0, 0, 0, 0};
    const MCImage row = MCImage::FromPixels(impulse.data(), 8, 9, 1, false, 0, 0);
    // 100 times the normal density at offsets 0, 1 and 2 (0.399, 0.242, 0.054) rounds to 40, 24
    // and 5.
    EXPECT_EQ(Apply([](const S& s) { return MCImageProc::GaussianBlur(s, 1.0); }, row),
              (std::vector<std::int64_t>{0, 0, 5, 24, 40, 24, 5, 0, 0}));
    std::vector<std::uint8_t> first{100, 0, 0, 0};
    const MCImage edge = MCImage::FromPixels(first.data(), 8, 4, 1, false, 0, 0);
    // 57 is about 40 divided by 0.70, the share of the kernel that lies inside the row at the
    // first column. The weights falling off the row are dropped and the rest rescaled, rather than
    // treated as zeros (which would give 40).
    EXPECT_EQ(Apply([](const S& s) { return MCImageProc::GaussianBlur(s, 1.0); }, edge)[0], 57);
    // Laplacian at a corner: 50 with neighbours 60, 70, 80 gives 260 - 200.
    std::vector<std::uint8_t> corner{50, 60, 70, 80};
    const MCImage c2 = MCImage::FromPixels(corner.data(), 8, 2, 2, false, 0, 0);
    EXPECT_EQ(Apply([](const S& s) { return MCImageProc::LaplacianEdges(s); }, c2)[0], 60);
    // Auto levels, 200 x 200 (clip 200): 50 and 200 are the outermost values held by more than
    // 200 pixels, so 50 -> 0, 125 -> trunc(127.5 + 0.5), 200 -> 255, the rest outside clipped.
    {
        std::vector<std::uint8_t> v;
        v.insert(v.end(), 201, 50);
        v.insert(v.end(), 201, 200);
        // The other 39598 pixels cycle through the remaining 254 values, so each appears 155 or
        // 156 times, below the clip of 200. That leaves 50 and 200 as the only values above it.
        for (int i = 0; v.size() < 40000; ++i) {
            const int value = i % 256;
            if (value != 50 && value != 200)
                v.push_back(std::uint8_t(value));
        }
        const MCImage image = MCImage::FromPixels(v.data(), 8, 200, 200, false, 0, 0);
        const auto r = MCImageProc::AutoLevels(MCImageProc::MakeSource(&image));
        ASSERT_TRUE(r);
        const auto out = Samples(*r);
        // Reads the output at the first pixel holding the given value. All five values asked for
        // occur in the cycle, so find never returns the end.
        auto mapped = [&](std::uint8_t value) {
            return out[std::size_t(std::find(v.begin(), v.end(), value) - v.begin())];
        };
        EXPECT_EQ(mapped(50), 0);
        EXPECT_EQ(mapped(125), 128);
        EXPECT_EQ(mapped(200), 255);
        EXPECT_EQ(mapped(10), 0);
        EXPECT_EQ(mapped(250), 255);
    }
    // Equalisation of 100 x 100, half 10 and half 20: 128 and 255, then stretched to 0 and 255.
    {
        std::vector<std::uint8_t> v(10000, 10);
        std::fill(v.begin() + 5000, v.end(), 20);
        const MCImage image = MCImage::FromPixels(v.data(), 8, 100, 100, false, 0, 0);
        const auto out = Apply([](const S& s) { return MCImageProc::Equalize(s); }, image);
        // Pixel 0 holds 10 and pixel 9999 holds 20, one from each half.
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[9999], 255);
    }
    // Grey of pure red and pure blue.
    std::vector<std::uint8_t> rgb{255, 0, 0, 0, 0, 255};
    const MCImage colours = MCImage::FromPixels(rgb.data(), 24, 2, 1, false, 0, 0);
    // 76 and 29 match 255 x 0.299 and 255 x 0.114, the red and blue weights of the grey
    // conversion.
    EXPECT_EQ(Apply([](const S& s) { return MCImageProc::ConvertToGray(s); }, colours), (std::vector<std::int64_t>{76, 29}));
    // RGB of a grey image repeats the value.
    const auto asRgb = MCImageProc::ConvertToRgb(MCImageProc::MakeSource(&ramp));
    ASSERT_TRUE(asRgb);
    // A grey 8-bit image converts to 24 bits per pixel, three equal samples for each source value.
    ASSERT_EQ(asRgb->GetBitsPerPixel(), 24);
    std::vector<std::int64_t> triple;
    for (auto v : px)
        triple.insert(triple.end(), {v, v, v});
    EXPECT_EQ(Samples(*asRgb), triple);
}
