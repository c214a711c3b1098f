/*
 * Builds small seeded test images (8-bit grey, 16-bit signed and unsigned, 24- and 32-bit colour,
 * and a padded CT-like frame) and checks engine results against a Python oracle script.
 * CompareWithOracle runs each Op on each Fixture and checks the result's size, depth, untouched
 * source, fourth byte and header range. For each run it queues one JSON case, then sends all cases
 * in a single RunOracle call and matches each returned row against the run at the same index.
 * Samples flattens any frame into the integer list that both sides are compared as.
 */
#pragma once
// Small seeded images for the engine tests and the numpy/scipy oracle that checks them.

#include "common/PythonReference.h"
#include "imaging/ImageBlockUtil.h"
#include "imaging/MCImage.h"
#include "processing/ImageProc.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace enginetest
{

// A named test image; the name goes into failure labels as "<op> on <name>".
struct Fixture {
    std::string name;
    MCImage image;
};

inline MCImage Grey8(int w, int h, std::uint32_t seed)
{
    // A fixed seed gives the same frame on every run, and each pixel takes the low byte of one
    // draw.
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> px(std::size_t(w) * h);
    for (auto& v : px)
        v = std::uint8_t(gen() & 0xFF);
    return MCImage::FromPixels(px.data(), 8, w, h, false, 0, 0);
}

inline MCImage Image16(const std::vector<std::int32_t>& values, int w, int h, bool isSigned)
{
    std::vector<std::uint8_t> px(values.size() * 2);
    for (std::size_t i = 0; i < values.size(); ++i)
        imageblock::Write16(px.data() + 2 * i, std::uint32_t(values[i]) & 0xFFFFu);
    return MCImage::FromPixels(px.data(), 16, w, h, isSigned, 0, 0);
}

inline MCImage Random16(int w, int h, bool isSigned, std::int32_t lo, std::int32_t hi, std::uint32_t seed)
{
    std::mt19937 gen(seed);
    // The distribution's bounds are inclusive, so lo and hi themselves can occur.
    std::uniform_int_distribution<std::int32_t> d(lo, hi);
    std::vector<std::int32_t> v(std::size_t(w) * h);
    for (auto& x : v)
        x = d(gen);
    return Image16(v, w, h, isSigned);
}

inline MCImage Colour(int bits, int w, int h, std::uint32_t seed)
{
    std::mt19937 gen(seed);
    // Each pixel takes bits / 8 bytes: 3 for 24 bits and 4 for 32 bits, with the fourth byte
    // random as well.
    std::vector<std::uint8_t> px(std::size_t(w) * h * std::size_t(bits / 8));
    for (auto& v : px)
        v = std::uint8_t(gen() & 0xFF);
    return MCImage::FromPixels(px.data(), bits, w, h, false, 0, 0);
}

// Signed CT-like frame: a body of -1000..2000 inside a border of -32768 padding, so the
// value range exceeds 32767.
inline MCImage PaddedCt(int w, int h, std::uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<std::int32_t> d(-1000, 2000);
    std::vector<std::int32_t> v(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[std::size_t(y) * w + x] = (x == 0 || y == 0 || x == w - 1) ? -32768 : d(gen);
    return Image16(v, w, h, true);
}

// The table of shapes and depths every family runs on.
inline std::vector<Fixture> StandardFixtures()
{
    std::vector<Fixture> f;
    f.push_back({"grey8 7x9", Grey8(7, 9, 1)});
    f.push_back({"grey8 13x1", Grey8(13, 1, 2)});
    f.push_back({"grey8 1x11", Grey8(1, 11, 3)});
    // The 13 x 1, 1 x 11 and 1 x 1 frames give windows clipped on one axis or on both.
    f.push_back({"grey8 1x1", Grey8(1, 1, 4)});
    f.push_back({"signed16 7x9 padded", PaddedCt(7, 9, 5)});
    f.push_back({"signed16 7x9 wide", Random16(7, 9, true, -32000, 32000, 6)});
    f.push_back({"unsigned16 7x9", Random16(7, 9, false, 0, 4095, 7)});
    // The whole unsigned range: 65536 table entries, cumulative counts up to 65536.
    MCImage full = Random16(7, 9, false, 0, 65535, 10);
    // Pixels 0 and 1 are set to the two ends, so the frame holds both 0 and 65535 whatever the
    // seed draws.
    imageblock::Write16(full.GetPixels(), 0);
    imageblock::Write16(full.GetPixels() + 2, 65535);
    UpdateBlockRange(full.GetBlock());
    f.push_back({"unsigned16 7x9 full range", std::move(full)});
    f.push_back({"rgb24 7x9", Colour(24, 7, 9, 8)});
    f.push_back({"rgb32 7x9", Colour(32, 7, 9, 9)});
    return f;
}

// 24- and 32-bit frames count three channels, so Samples never reads the fourth byte of a 32-bit
// pixel; 8- and 16-bit frames count one.
inline int Channels(const MCImage& image) { return image.GetBitsPerPixel() >= 24 ? 3 : 1; }

// The computed samples: one per grey pixel, the first three bytes of colour pixels.
inline std::vector<std::int64_t> Samples(const MCImage& image)
{
    const MCImageHeader& h = *image.GetHeader();
    // For 8-bit frames bytes is 1, and for colour it is the pixel stride, so a 7 x 9 rgb32 frame
    // yields 63 * 3 = 189 samples.
    const int bytes = h.bitsPerPixel / 8;
    const std::uint8_t* p = image.GetPixels();
    std::vector<std::int64_t> out;
    for (std::int64_t i = 0; i < std::int64_t(h.width) * h.height; ++i) {
        if (h.bitsPerPixel == 16)
            out.push_back(imageblock::Value16(p + 2 * i, h.isSigned != 0));
        else
            for (int c = 0; c < Channels(image); ++c)
                out.push_back(p[i * bytes + c]);
    }
    return out;
}

inline QJsonObject OracleCase(const std::string& op, const QJsonObject& params, const MCImage& image)
{
    const MCImageHeader& h = *image.GetHeader();
    QJsonObject c;
    c["op"] = QString::fromStdString(op);
    c["p"] = params;
    c["bpp"] = h.bitsPerPixel;
    c["signed"] = h.isSigned != 0;
    c["mono1"] = h.isMonochrome1 != 0;
    // The header range travels with the samples because samples may lie beyond it.
    c["m"] = h.minValue;
    c["M"] = h.maxValue;
    c["w"] = h.width;
    c["h"] = h.height;
    QJsonArray px;
    for (std::int64_t v : Samples(image))
        px.append(qint64(v));
    c["px"] = px;
    return c;
}

// Expected samples for each case, in order; empty on failure (with the error in `error`).
inline std::vector<std::vector<std::int64_t>> RunOracle(const std::vector<QJsonObject>& cases, QString* error)
{
    QByteArray input;
    for (const QJsonObject& c : cases)
        input += QJsonDocument(c).toJson(QJsonDocument::Compact) + '\n';
    // argv is reset before the script runs as __main__, and the script path is built from the
    // source-directory macro.
    const QString script = QStringLiteral("import runpy, sys; sys.argv = ['oracle']; runpy.run_path('%1', run_name='__main__')")
                               .arg(QStringLiteral(ORLINVIEW_SOURCE_DIR "/tests/processing/oracle.py"));
    const QByteArray out = pyref::Run(script, input, error);
    std::vector<std::vector<std::int64_t>> rows;
    for (const QList<double>& row : pyref::Numbers(out)) {
        std::vector<std::int64_t> r;
        for (double v : row)
            r.push_back(std::int64_t(v));
        rows.push_back(r);
    }
    // A wrong row count empties the result, so the callers' size assertions fail and print the
    // error.
    if (rows.size() != cases.size())
        rows.clear();
    return rows;
}

// One operation with its parameters, as the engine and the oracle see it.
struct Op {
    // label names the case in failure messages, oracle is sent as the case's op key, and run must
    // return a new image built from the source.
    std::string label;
    std::string oracle;
    QJsonObject params;
    std::function<MCImageProc::Result(const MCFilterSource&)> run;
};

// The engine's samples for one op on one fixture, kept until the single oracle run returns.
struct Outcome {
    std::string label;
    std::vector<std::int64_t> actual;
};

// Runs every operation on every fixture, checks the frame's promises (source untouched,
// fourth byte kept, header range kept unless `rangeMayChange`), and compares every sample
// with the oracle.
inline void CompareWithOracle(const std::vector<Op>& ops, const std::vector<Fixture>& fixtures,
                              bool rangeMayChange = false)
{
    std::vector<QJsonObject> cases;
    std::vector<Outcome> outcomes;
    for (const Op& op : ops)
        for (const Fixture& f : fixtures) {
            const std::string label = op.label + " on " + f.name;
            // The source block is cloned before the run, so any write to the source shows up as a
            // pixel difference.
            const MCImageBlockPtr before = f.image.CloneBlock();
            const MCFilterSource src = MCImageProc::MakeSource(&f.image);
            const MCImageProc::Result r = op.run(src);
            // An ASSERT failure returns only from this helper: it ends the whole comparison but
            // not the calling test.
            ASSERT_TRUE(r) << label;
            // The result must be a new image, never the source itself.
            ASSERT_NE(r.get(), &f.image);
            EXPECT_EQ(before->pixels, f.image.GetBlock()->pixels) << label << ": source changed";
            const MCImageHeader& rh = *r->GetHeader();
            ASSERT_EQ(rh.width, f.image.GetWidth()) << label;
            ASSERT_EQ(rh.height, f.image.GetHeight()) << label;
            ASSERT_EQ(rh.bitsPerPixel, f.image.GetBitsPerPixel()) << label;
            if (!rangeMayChange) {
                EXPECT_EQ(rh.minValue, before->header.minValue) << label;
                EXPECT_EQ(rh.maxValue, before->header.maxValue) << label;
            }
            if (rh.bitsPerPixel == 32) {
                // Bytes 3, 7, 11 and so on are the fourth byte of each 32-bit pixel, which every
                // operation must copy unchanged.
                for (std::size_t i = 3; i < before->pixels.size(); i += 4) {
                    ASSERT_EQ(r->GetBlock()->pixels[i], before->pixels[i]) << label << ": fourth byte at " << i / 4;
                }
            }
            // cases and outcomes grow together, so row i of the oracle's output belongs to
            // outcomes[i].
            cases.push_back(OracleCase(op.oracle, op.params, f.image));
            outcomes.push_back({label, Samples(*r)});
        }
    QString error;
    const auto expected = RunOracle(cases, &error);
    ASSERT_EQ(expected.size(), outcomes.size()) << error.toStdString();
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const auto& a = outcomes[i].actual;
        const auto& e = expected[i];
        ASSERT_EQ(a.size(), e.size()) << outcomes[i].label;
        for (std::size_t k = 0; k < a.size(); ++k)
            if (a[k] != e[k]) {
                ADD_FAILURE() << outcomes[i].label << ": sample " << k << " is " << a[k] << ", oracle " << e[k];
                break;
            }
    }
}

// Builds a JSON parameter object from key/value pairs; a repeated key keeps its last value.
inline QJsonObject P(std::initializer_list<std::pair<const char*, QJsonValue>> kv)
{
    QJsonObject o;
    for (const auto& [k, v] : kv)
        o[QString::fromLatin1(k)] = v;
    return o;
}

} // namespace enginetest
