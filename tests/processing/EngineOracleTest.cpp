// Every engine operation against the numpy/scipy oracle (tests/processing/oracle.py),
// sample for sample, on the standard fixtures: one table per family.

#include "EngineFixtures.h"

#include "processing/Grey16Rows.h"

#include <gtest/gtest.h>

using namespace enginetest;
using S = MCFilterSource;

// Box means, local averages, Sharpen More and unsharp masks. Radius 12 exceeds every standard
// frame (at most 13 pixels on a side), so every window is clipped, and t = 70000 lies beyond the
// whole 16-bit range of 0 to 65535.
TEST(EngineOracleTest, NeighbourhoodMeans)
{
    CompareWithOracle(
        {
            {"box r1", "box", P({{"r", 1}}), [](const S& s) { return MCImageProc::BoxMean(s, 1); }},
            {"box r2", "box", P({{"r", 2}}), [](const S& s) { return MCImageProc::BoxMean(s, 2); }},
            {"box r12", "box", P({{"r", 12}}), [](const S& s) { return MCImageProc::BoxMean(s, 12); }},
            {"local r1 t20", "local", P({{"r", 1}, {"t", 20}}),
             [](const S& s) { return MCImageProc::LocalAverage(s, 1, 20); }},
            {"local r2 t70000", "local", P({{"r", 2}, {"t", 70000}}),
             [](const S& s) { return MCImageProc::LocalAverage(s, 2, 70000); }},
            {"sharpen more", "sharpenmore", {}, [](const S& s) { return MCImageProc::SharpenMore(s); }},
            {"unsharp r2 a150 t3", "unsharp", P({{"r", 2}, {"a", 150}, {"t", 3}}),
             [](const S& s) { return MCImageProc::UnsharpMask(s, 2, 150, 3); }},
            {"unsharp r1 a100 t0", "unsharp", P({{"r", 1}, {"a", 100}, {"t", 0}}),
             [](const S& s) { return MCImageProc::UnsharpMask(s, 1, 100, 0); }},
        },
        StandardFixtures());
}

// Minimum, maximum, median and dust-and-scratches filters; radius 3 makes a 7 x 7 window, as wide
// as the 7 x 9 frames.
TEST(EngineOracleTest, RankFilters)
{
    CompareWithOracle(
        {
            {"min r1", "min", P({{"r", 1}}), [](const S& s) { return MCImageProc::MinimumFilter(s, 1); }},
            {"min r3", "min", P({{"r", 3}}), [](const S& s) { return MCImageProc::MinimumFilter(s, 3); }},
            {"max r1", "max", P({{"r", 1}}), [](const S& s) { return MCImageProc::MaximumFilter(s, 1); }},
            {"max r2", "max", P({{"r", 2}}), [](const S& s) { return MCImageProc::MaximumFilter(s, 2); }},
            {"median r1", "median", P({{"r", 1}}), [](const S& s) { return MCImageProc::MedianFilter(s, 1); }},
            {"median r2", "median", P({{"r", 2}}), [](const S& s) { return MCImageProc::MedianFilter(s, 2); }},
            {"median r3", "median", P({{"r", 3}}), [](const S& s) { return MCImageProc::MedianFilter(s, 3); }},
            {"dust r1 t0", "dust", P({{"r", 1}, {"t", 0}}),
             [](const S& s) { return MCImageProc::DustAndScratches(s, 1, 0); }},
            {"dust r2 t10", "dust", P({{"r", 2}, {"t", 10}}),
             [](const S& s) { return MCImageProc::DustAndScratches(s, 2, 10); }},
        },
        StandardFixtures());
}

// Frames wide and tall enough for the 16-bit rank filters' vector loops and every edge case of
// their clipped windows, one of them with samples outside its header range.
TEST(EngineOracleTest, RankFiltersOnLargerFrames)
{
    std::vector<Fixture> fixtures;
    fixtures.push_back({"signed16 37x23 padded", PaddedCt(37, 23, 11)});
    fixtures.push_back({"signed16 41x3 extremes", Random16(41, 3, true, -32768, 32767, 12)});
    fixtures.push_back({"unsigned16 3x29 extremes", Random16(3, 29, false, 0, 65535, 13)});
    fixtures.push_back({"unsigned16 40x24 extremes", Random16(40, 24, false, 0, 65535, 15)});
    // Samples are drawn over 0..4095 while the header claims 900..3100, so many samples lie
    // outside the header range.
    MCImage narrowed = Random16(38, 21, false, 0, 4095, 14);
    narrowed.GetHeader()->minValue = 900;
    narrowed.GetHeader()->maxValue = 3100;
    fixtures.push_back({"unsigned16 38x21 beyond its range", std::move(narrowed)});
    CompareWithOracle(
        {
            {"min r1", "min", P({{"r", 1}}), [](const S& s) { return MCImageProc::MinimumFilter(s, 1); }},
            {"max r2", "max", P({{"r", 2}}), [](const S& s) { return MCImageProc::MaximumFilter(s, 2); }},
            {"min r5", "min", P({{"r", 5}}), [](const S& s) { return MCImageProc::MinimumFilter(s, 5); }},
            {"median r1", "median", P({{"r", 1}}), [](const S& s) { return MCImageProc::MedianFilter(s, 1); }},
            {"median r2", "median", P({{"r", 2}}), [](const S& s) { return MCImageProc::MedianFilter(s, 2); }},
        },
        fixtures);
}

// Fixed edge detectors and enhancers; only EdgeEnhance takes a parameter, tried at 30 and at 100.
TEST(EngineOracleTest, EdgeDetectionAndEnhancement)
{
    CompareWithOracle(
        {
            {"laplacian edges", "lapedges", {}, [](const S& s) { return MCImageProc::LaplacianEdges(s); }},
            {"laplacian enhance", "lapenhance", {}, [](const S& s) { return MCImageProc::LaplacianEnhance(s); }},
            {"kirsch edges", "kirschedges", {}, [](const S& s) { return MCImageProc::KirschEdges(s); }},
            {"kirsch enhance", "kirschenhance", {}, [](const S& s) { return MCImageProc::KirschEnhance(s); }},
            {"sobel edges", "sobeledges", {}, [](const S& s) { return MCImageProc::SobelEdges(s); }},
            {"prewitt edges", "prewittedges", {}, [](const S& s) { return MCImageProc::PrewittEdges(s); }},
            {"sobel enhance", "sobelenhance", {}, [](const S& s) { return MCImageProc::SobelEnhance(s); }},
            {"prewitt enhance", "prewittenhance", {}, [](const S& s) { return MCImageProc::PrewittEnhance(s); }},
            {"edge enhance 30", "edgeenhance", P({{"a", 30}}), [](const S& s) { return MCImageProc::EdgeEnhance(s, 30); }},
            {"edge enhance 100", "edgeenhance", P({{"a", 100}}),
             [](const S& s) { return MCImageProc::EdgeEnhance(s, 100); }},
        },
        StandardFixtures());
}

TEST(EngineOracleTest, GaussianBlur)
{
    // By the tap counts noted in LinearOps, sigma 0.4, 1.0 and 1.6 give one, five and seven taps.
    CompareWithOracle(
        {
            {"gauss 1.0", "gauss", P({{"sigma", 1.0}}), [](const S& s) { return MCImageProc::GaussianBlur(s, 1.0); }},
            {"gauss 1.6", "gauss", P({{"sigma", 1.6}}), [](const S& s) { return MCImageProc::GaussianBlur(s, 1.6); }},
            {"gauss 0.4", "gauss", P({{"sigma", 0.4}}), [](const S& s) { return MCImageProc::GaussianBlur(s, 0.4); }},
        },
        StandardFixtures());
}

// 16-bit grey frames wide and tall enough for the mean, Sharpen More and Gaussian vector loops
// and every clipped window: samples at both ends of the 16-bit ranges (the Gaussian's
// single-precision pass then most often falls back to the exact one), and samples beyond the
// header range.
std::vector<Fixture> LinearFixtures()
{
    // Odd widths and heights alongside one 256 x 128 frame; the 38 x 21 frame again has a header
    // range narrower than its samples.
    std::vector<Fixture> fixtures;
    fixtures.push_back({"signed16 37x23 padded", PaddedCt(37, 23, 21)});
    fixtures.push_back({"signed16 41x13 extremes", Random16(41, 13, true, -32768, 32767, 22)});
    fixtures.push_back({"unsigned16 19x29 extremes", Random16(19, 29, false, 0, 65535, 23)});
    // Large enough that single precision alone would round some pixels of each pass wrongly.
    fixtures.push_back({"unsigned16 256x128 extremes", Random16(256, 128, false, 0, 65535, 27)});
    fixtures.push_back({"signed16 70x18 CT values", Random16(70, 18, true, -1024, 3071, 24)});
    MCImage narrowed = Random16(38, 21, false, 0, 4095, 25);
    narrowed.GetHeader()->minValue = 900;
    narrowed.GetHeader()->maxValue = 3100;
    fixtures.push_back({"unsigned16 38x21 beyond its range", std::move(narrowed)});
    return fixtures;
}

// Copies every field of the mask record into oracle parameters, using the same keys as the
// hand-built object in RowBandsMatch.
QJsonObject MaskParams(const MCConvolutionMask& m)
{
    QJsonArray cells, div, off;
    for (auto v : m.masks)
        cells.append(v);
    for (auto v : m.divisors)
        div.append(v);
    for (auto v : m.offsets)
        off.append(v);
    return P({{"radius", m.radiusIndex}, {"count", m.maskCount}, {"combine", m.combineMode}, {"cells", cells},
              {"divisors", div}, {"offsets", off}, {"switch", m.thresholdSwitch}, {"threshold", m.threshold}});
}

// A single mask with every grid cell drawn from -9..9 by a seeded generator, whatever the radius,
// plus one divisor and one offset.
MCConvolutionMask OneMask(int radius, std::uint32_t seed, std::int32_t divisor, std::int32_t offset)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> cell(-9, 9);
    MCConvolutionMask m;
    m.radiusIndex = radius;
    m.maskCount = 1;
    for (int i = 0; i < kMaskGridCells; ++i)
        m.masks.push_back(cell(gen));
    m.divisors = {divisor};
    m.offsets = {offset};
    return m;
}

// The linear operations shared by the larger-frame test and the bounds test: five masks, five box
// radii, Sharpen More and five Gaussian widths.
std::vector<Op> LinearOps()
{
    std::vector<Op> ops;
    // Each lambda takes its own copy of the mask, because the vector of pairs is a temporary
    // destroyed once the loop ends.
    for (const auto& [label, mask] : std::vector<std::pair<std::string, MCConvolutionMask>>{
             {"sharpen", MakeSharpenMask()},
             {"cross sharpen", MakeCrossSharpenMask()},
             {"random 7x7 divisor 5 offset 3", OneMask(3, 28, 5, 3)},
             {"random 5x5 negative divisor", OneMask(2, 29, -4, 0)},
             {"random 2x2 offset -7", OneMask(0, 30, 3, -7)},
         })
        ops.push_back({label, "convolve", MaskParams(mask), [m = mask](const S& s) { return MCImageProc::Convolve(s, m); }});
    // Radius 12 covers the full 13-pixel height of the 41 x 13 frame, so those windows are clipped
    // top and bottom.
    for (int r : {1, 2, 3, 5, 12})
        ops.push_back({"box r" + std::to_string(r), "box", P({{"r", r}}),
                       [r](const S& s) { return MCImageProc::BoxMean(s, r); }});
    ops.push_back({"sharpen more", "sharpenmore", {}, [](const S& s) { return MCImageProc::SharpenMore(s); }});
    // One, three, five, seven and twenty-five taps.
    for (double sigma : {0.4, 0.6, 1.0, 1.6, 6.2})
        ops.push_back({"gauss " + std::to_string(sigma), "gauss", P({{"sigma", sigma}}),
                       [sigma](const S& s) { return MCImageProc::GaussianBlur(s, sigma); }});
    return ops;
}

// Each vector width the processor allows, and none (the general way).
TEST(EngineOracleTest, LinearFiltersOnLargerFrames)
{
    // A limit of 0 turns the vector loops off, so the general path is compared with the oracle as
    // well.
    for (int bits : {512, 256, 0}) {
        SCOPED_TRACE("vectors up to " + std::to_string(bits) + " bits");
        proc::SetVectorBitsLimit(bits);
        CompareWithOracle(LinearOps(), LinearFixtures());
    }
    // Restores the 512-bit limit for later tests. A failed comparison returns only from
    // CompareWithOracle, so this line still runs.
    proc::SetVectorBitsLimit(512);
}

// Bounds inside the image: the pixels inside are filtered as the bounds cut out on their own
// (windows clipped at the bounds), the rest keep their values.
TEST(EngineOracleTest, LinearFiltersWithinBounds)
{
    // A 45 x 30 signed frame with values -3000..3000; the bounds 5..40 by 4..25 enclose 36 x 22
    // pixels.
    const MCImage image = Random16(45, 30, true, -3000, 3000, 26);
    const std::vector<std::int64_t> all = Samples(image);
    const int left = 5, top = 4, right = 40, bottom = 25;
    const int cw = right - left + 1, ch = bottom - top + 1;
    std::vector<std::int32_t> inside;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            inside.push_back(std::int32_t(all[std::size_t(y) * 45 + std::size_t(x)]));
    // The crop holds the bounded pixels as a standalone frame with the full image's header range,
    // so the oracle filters exactly what the engine should filter inside the bounds.
    MCImage crop = Image16(inside, cw, ch, true);
    crop.GetHeader()->minValue = image.GetHeader()->minValue;
    crop.GetHeader()->maxValue = image.GetHeader()->maxValue;
    const std::vector<Op> ops = LinearOps();
    std::vector<QJsonObject> cases;
    std::vector<std::vector<std::int64_t>> results;
    for (const Op& op : ops) {
        // Each op gets a fresh source with the same bounds over the same unchanged image.
        MCFilterSource source = MCImageProc::MakeSource(&image);
        source.bounds.left = left;
        source.bounds.top = top;
        source.bounds.right = right;
        source.bounds.bottom = bottom;
        const MCImageProc::Result r = op.run(source);
        ASSERT_TRUE(r) << op.label;
        results.push_back(Samples(*r));
        // The oracle gets the crop rather than the full image, so each of its rows has 36 * 22 =
        // 792 samples.
        cases.push_back(OracleCase(op.oracle, op.params, crop));
    }
    QString error;
    const auto expected = RunOracle(cases, &error);
    ASSERT_EQ(expected.size(), ops.size()) << error.toStdString();
    for (std::size_t i = 0; i < ops.size(); ++i)
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 45; ++x) {
                const bool in = x >= left && x <= right && y >= top && y <= bottom;
                // Inside the bounds, pixel (x, y) maps to crop index (y - 4) * 36 + (x - 5), so
                // (5, 4) is crop sample 0; outside, the source sample must come back unchanged.
                const std::int64_t want = in ? expected[i][std::size_t(y - top) * cw + std::size_t(x - left)]
                                             : all[std::size_t(y) * 45 + std::size_t(x)];
                ASSERT_EQ(results[i][std::size_t(y) * 45 + std::size_t(x)], want)
                    << ops[i].label << " at " << x << "," << y;
            }
}

// Histograms that pile up on a few values, so that bins pass the clip level.
std::vector<Fixture> PeakedFixtures()
{
    std::vector<Fixture> f;
    std::mt19937 gen(17);
    // A binomial draw with n = 40 gives 0..40, piled near 20. Grey therefore runs 60..180 in steps
    // of 3 and peaks near 120, and the three colour channels span 30..110, 100..180 and 160..240,
    // all within a byte.
    std::binomial_distribution<int> peak(40, 0.5);
    std::vector<std::uint8_t> grey(40 * 40), rgb(40 * 40 * 3);
    for (auto& v : grey)
        v = std::uint8_t(60 + 3 * peak(gen));
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = std::uint8_t((i % 3 == 0 ? 30 : i % 3 == 1 ? 100 : 160) + 2 * peak(gen));
    f.push_back({"grey8 40x40 peaked", MCImage::FromPixels(grey.data(), 8, 40, 40, false, 0, 0)});
    f.push_back({"rgb24 40x40 peaked", MCImage::FromPixels(rgb.data(), 24, 40, 40, false, 0, 0)});
    return f;
}

TEST(EngineOracleTest, HistogramOperations)
{
    // Equalisation rewrites the 16-bit header range; the others keep it.
    CompareWithOracle(
        {
            {"auto levels", "autolevels", {}, [](const S& s) { return MCImageProc::AutoLevels(s); }},
            {"auto contrast", "autocontrast", {}, [](const S& s) { return MCImageProc::AutoContrast(s); }},
            {"invert", "invert", {}, [](const S& s) { return MCImageProc::Invert(s); }},
        },
        StandardFixtures());
    // The peaked frames are 8-bit only, so equalize is checked here with the header range held.
    CompareWithOracle(
        {
            {"auto levels", "autolevels", {}, [](const S& s) { return MCImageProc::AutoLevels(s); }},
            {"auto contrast", "autocontrast", {}, [](const S& s) { return MCImageProc::AutoContrast(s); }},
            {"equalize", "equalize", {}, [](const S& s) { return MCImageProc::Equalize(s); }},
        },
        PeakedFixtures());
    // rangeMayChange is set because equalize rewrites the header range of the 16-bit fixtures.
    CompareWithOracle(
        {
            {"equalize", "equalize", {}, [](const S& s) { return MCImageProc::Equalize(s); }},
        },
        StandardFixtures(), true);
    // Per-channel equalisation runs only on colour frames, including a 16 x 16 one.
    std::vector<Fixture> colour;
    colour.push_back({"rgb24 7x9", Colour(24, 7, 9, 8)});
    colour.push_back({"rgb32 7x9", Colour(32, 7, 9, 9)});
    colour.push_back({"rgb24 16x16", Colour(24, 16, 16, 10)});
    CompareWithOracle(
        {
            {"equalize per channel", "equalizeperchannel", {},
             [](const S& s) { return MCImageProc::EqualizePerChannel(s); }},
        },
        colour);
}

TEST(EngineOracleTest, BrightnessAndContrast)
{
    auto fixtures = StandardFixtures();
    // The MONOCHROME1 case differs from an ordinary grey frame only in its header flag; its pixels
    // are ordinary seeded bytes.
    MCImage mono = Grey8(7, 9, 11);
    mono.GetHeader()->isMonochrome1 = 1;
    fixtures.push_back({"grey8 7x9 MONOCHROME1", std::move(mono)});
    // Signed {-1000, 1000}: full contrast collapses the stretch to one level (a step).
    std::vector<std::int32_t> pm(63);
    // (i * 37) % 2001 - 1000 spreads values over -1000..1000 (i = 2 gives -926). Samples 0 and 1
    // are then forced to the two ends, so both ends occur.
    for (std::size_t i = 0; i < pm.size(); ++i)
        pm[i] = std::int32_t((i * 37) % 2001) - 1000;
    pm[0] = -1000;
    pm[1] = 1000;
    fixtures.push_back({"signed16 -1000..1000", Image16(pm, 7, 9, true)});
    // Nine brightness/contrast pairs, ranging from small shifts to the ±100 extremes.
    std::vector<Op> ops;
    for (auto [b, c] : std::vector<std::pair<int, int>>{
             {20, 0}, {-20, 0}, {0, 20}, {0, -20}, {0, 100}, {0, -100}, {30, 60}, {-50, -30}, {100, 0}})
        // Appended, not "b" + std::string: GCC 12 at -O3 sees a false overlap there (-Wrestrict).
        ops.push_back({std::string("b").append(std::to_string(b)).append(" c").append(std::to_string(c)), "bc",
                       P({{"b", b}, {"c", c}}),
                       [b, c](const S& s) { return MCImageProc::BrightnessContrast(nullptr, s, b, c); }});
    CompareWithOracle(ops, fixtures);
}

TEST(EngineOracleTest, UserMasks)
{
    std::mt19937 gen(12);
    std::uniform_int_distribution<int> cell(-9, 9);
    // gen is shared by reference, so each call draws fresh cells. The braced list below evaluates
    // its elements left to right, which fixes which call gets which cells on every run.
    auto randomMasks = [&](int count) {
        std::vector<std::int32_t> cells(std::size_t(count) * kMaskGridCells);
        for (auto& c : cells)
            c = cell(gen);
        return cells;
    };
    // Fills every field of the record directly, so the values reach Convolve exactly as given.
    auto make = [](int radius, int count, int combine, std::vector<std::int32_t> cells, std::vector<std::int32_t> div,
                   std::vector<std::int32_t> off, int sw, int threshold) {
        MCConvolutionMask m;
        m.radiusIndex = radius;
        m.maskCount = count;
        m.combineMode = combine;
        m.masks = std::move(cells);
        m.divisors = std::move(div);
        m.offsets = std::move(off);
        m.thresholdSwitch = sw;
        m.threshold = threshold;
        return m;
    };
    std::vector<std::int32_t> zeroSum = randomMasks(1);
    std::int64_t sum = 0;
    // Sums rows and columns 1..5, the 5 x 5 window of the 7-wide grid, then subtracts that sum
    // from the centre cell. A window sum of 12 with centre 4 leaves the centre at -8 and the sum
    // at 0.
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 5; ++j)
            sum += zeroSum[std::size_t(7 * i + j)];
    zeroSum[3 * 7 + 3] -= std::int32_t(sum); // the 5 x 5 window sums to 0
    std::vector<std::int32_t> large(kMaskGridCells);
    // Cells drawn over the whole ±kMaskValueLimit range produce weighted sums far larger than any
    // with small weights.
    std::uniform_int_distribution<int> big(-kMaskValueLimit, kMaskValueLimit);
    for (auto& c : large)
        c = big(gen);
    // The third make argument picks the combine mode and the seventh the threshold switch. The
    // labels name each choice: 1 mean, 4 minimum, 5 median, 6 maximum, 7 root sum of squares, and
    // switch 1 brighten, switch 2 darken.
    const std::vector<std::pair<std::string, MCConvolutionMask>> masks = {
        {"sharpen", MakeSharpenMask()},
        {"cross sharpen", MakeCrossSharpenMask()},
        {"random 7x7 divisor 5 offset 3", make(3, 1, 0, randomMasks(1), {5}, {3}, 0, 0)},
        {"random 7x7 negative divisor", make(3, 1, 0, randomMasks(1), {-4}, {0}, 0, 0)},
        {"5x5 summing to 0", make(2, 1, 0, zeroSum, {7}, {-2}, 0, 0)},
        {"2x2", make(0, 1, 0, randomMasks(1), {3}, {0}, 0, 0)},
        {"7x7 with weights near the cell limit", make(3, 1, 0, large, {999983}, {0}, 0, 0)},
        {"two chained 3x3", make(1, 2, 0, randomMasks(2), {2, 3}, {1, 0}, 0, 0)},
        {"threshold brighten", make(1, 1, 0, randomMasks(1), {1}, {0}, 1, 10)},
        {"threshold darken", make(1, 1, 0, randomMasks(1), {1}, {0}, 2, 10)},
        {"mean of three", make(1, 3, 1, randomMasks(3), {1, 2, 3}, {0, 5, -5}, 0, 0)},
        {"minimum of three", make(2, 3, 4, randomMasks(3), {1, 2, 3}, {0, 0, 0}, 0, 0)},
        {"median of three", make(1, 3, 5, randomMasks(3), {4, 2, 1}, {0, 0, 0}, 0, 0)},
        {"maximum of three", make(1, 3, 6, randomMasks(3), {1, 1, 1}, {0, 0, 0}, 0, 0)},
        {"root sum of squares", make(1, 2, 7, randomMasks(2), {3, 3}, {0, 0}, 0, 0)},
    };
    std::vector<Op> ops;
    for (const auto& [label, mask] : masks)
        ops.push_back({label, "convolve", MaskParams(mask), [m = mask](const S& s) { return MCImageProc::Convolve(s, m); }});
    // Every mask runs on every standard fixture, including the 1 x 1 and single-row frames, where
    // most of a 7 x 7 window is clipped.
    CompareWithOracle(ops, StandardFixtures());
}

TEST(EngineOracleTest, GreyConversionOfColour)
{
    for (int bits : {24, 32}) {
        const MCImage image = Colour(bits, 7, 9, 13);
        // Converts 24- and 32-bit colour to 8-bit grey; the oracle's "gray" case receives the
        // colour samples and returns the grey ones.
        const auto r = MCImageProc::ConvertToGray(MCImageProc::MakeSource(&image));
        ASSERT_TRUE(r);
        ASSERT_EQ(r->GetBitsPerPixel(), 8);
        QString error;
        const auto expected = RunOracle({OracleCase("gray", {}, image)}, &error);
        ASSERT_EQ(expected.size(), 1u) << error.toStdString();
        EXPECT_EQ(Samples(*r), expected[0]) << bits;
    }
}

// Images large enough that the rows are processed in several bands (band borders are the
// same whether the bands run on one thread or several; EngineRulesTest compares the two).
TEST(EngineOracleTest, RowBandsMatch)
{
    std::vector<Fixture> big;
    // The 320 x 240 and 200 x 150 frames are large enough to be split into several row bands.
    big.push_back({"padded CT 320x240", PaddedCt(320, 240, 14)});
    big.push_back({"rgb24 200x150", Colour(24, 200, 150, 15)});
    std::mt19937 gen(16);
    std::uniform_int_distribution<int> cell(-5, 9);
    MCConvolutionMask mask;
    mask.radiusIndex = 3;
    mask.maskCount = 1;
    mask.masks.resize(kMaskGridCells);
    QJsonArray cells;
    for (auto& c : mask.masks) {
        c = cell(gen);
        cells.append(c);
    }
    mask.divisors = {7};
    mask.offsets = {0};
    // Built by hand with the keys MaskParams would use, matching the mask above field by field.
    const QJsonObject maskJson = P({{"radius", 3}, {"count", 1}, {"combine", 0}, {"cells", cells},
                                    {"divisors", QJsonArray{7}}, {"offsets", QJsonArray{0}}, {"switch", 0},
                                    {"threshold", 0}});
    // Covers means, rank filters, Gaussian, edge operators and a user mask, so each kind of window
    // reaches across band borders.
    CompareWithOracle(
        {
            {"box r3", "box", P({{"r", 3}}), [](const S& s) { return MCImageProc::BoxMean(s, 3); }},
            {"local r2 t300", "local", P({{"r", 2}, {"t", 300}}),
             [](const S& s) { return MCImageProc::LocalAverage(s, 2, 300); }},
            {"median r1", "median", P({{"r", 1}}), [](const S& s) { return MCImageProc::MedianFilter(s, 1); }},
            {"median r3", "median", P({{"r", 3}}), [](const S& s) { return MCImageProc::MedianFilter(s, 3); }},
            {"min r3", "min", P({{"r", 3}}), [](const S& s) { return MCImageProc::MinimumFilter(s, 3); }},
            {"max r2", "max", P({{"r", 2}}), [](const S& s) { return MCImageProc::MaximumFilter(s, 2); }},
            {"gauss 1.0", "gauss", P({{"sigma", 1.0}}), [](const S& s) { return MCImageProc::GaussianBlur(s, 1.0); }},
            {"sobel edges", "sobeledges", {}, [](const S& s) { return MCImageProc::SobelEdges(s); }},
            {"laplacian edges", "lapedges", {}, [](const S& s) { return MCImageProc::LaplacianEdges(s); }},
            {"user 7x7", "convolve", maskJson, [mask](const S& s) { return MCImageProc::Convolve(s, mask); }},
        },
        big);
}
