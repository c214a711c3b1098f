// Stored sample values: how grey, palette and YBR samples read (against dcm2pnm on
// the same small files, made here with pydicom), and that a frame written back
// unchanged keeps its stored bytes in every stored form we write (against the
// DCMTK and GDCM decoders of the saved file).
#include "common/Dcmdump.h"
#include "common/Patience.h"
#include "common/ReferenceTools.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Writes one explicit little endian file. Grey samples are a ramp from lo to hi over
// all frames, stored with Bits Stored, High Bit and sign as DICOM keeps them (noise:
// the bits outside the stored ones set to 1); colour samples are a smooth gradient
// converted to the photometric interpretation asked for.
constexpr const char* kFixtureScript = R"PY(
import sys, json, numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
a = json.loads(sys.argv[1])
rows, cols, frames = a['rows'], a['cols'], a.get('frames', 1)
ba, bs, hb, pr, pi = a['ba'], a['bs'], a['hb'], a['pr'], a['pi']
n = rows * cols
meta = FileMetaDataset()
grey = pi in ('MONOCHROME1', 'MONOCHROME2', 'PALETTE COLOR')
# Nuclear medicine images for grey: GDCM refuses to compress several signed frames of secondary capture.
meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.20' if grey else '1.2.840.10008.5.1.4.1.1.7'
meta.MediaStorageSOPInstanceUID = generate_uid()
meta.TransferSyntaxUID = ExplicitVRLittleEndian
ds = Dataset(); ds.file_meta = meta
ds.is_little_endian = True; ds.is_implicit_VR = False
ds.SOPClassUID = meta.MediaStorageSOPClassUID; ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
ds.Modality = 'OT'; ds.PatientName = 'Round^Trip'
ds.Rows = rows; ds.Columns = cols; ds.BitsAllocated = ba; ds.BitsStored = bs; ds.HighBit = hb
ds.PixelRepresentation = pr; ds.PhotometricInterpretation = pi
if frames > 1: ds.NumberOfFrames = frames
t = np.arange(n * frames, dtype=np.float64) / max(n * frames - 1, 1)
if grey:
    ds.SamplesPerPixel = 1
    lo, hi = (-(1 << (bs - 1)), (1 << (bs - 1)) - 1) if pr else (0, (1 << bs) - 1)
    if 'range' in a: lo, hi = a['range']
    v = np.round(lo + t * (hi - lo)).astype(np.int64)
    shift = hb + 1 - bs
    w = (v & ((1 << bs) - 1)) << shift
    if pr: w = np.where(v < 0, w | (~0 << (hb + 1)), w)
    if a.get('noise'): w |= ~(((1 << bs) - 1) << shift)
    w &= (1 << (16 if ba == 12 else ba)) - 1
    if ba == 12:
        p = w.astype(np.uint16)
        out = bytearray()
        for i in range(0, len(p), 2):
            x, y = int(p[i]), int(p[i + 1])
            out += bytes([x & 0xFF, ((x >> 8) & 0x0F) | ((y & 0x0F) << 4), (y >> 4) & 0xFF])
        data = bytes(out)
    else:
        data = w.astype('<u2' if ba > 8 else 'u1').tobytes()
    if pi == 'PALETTE COLOR':
        entries, first, bits = a['lut']
        for c in ('Red', 'Green', 'Blue'):
            setattr(ds, c + 'PaletteColorLookupTableDescriptor', [entries, first, bits])
        k = np.arange(entries)
        tables = (k * 255 // max(entries - 1, 1), 255 - k * 255 // max(entries - 1, 1), (k * 97 + 13) % 256)
        for c, table in zip(('Red', 'Green', 'Blue'), tables):
            value = (table.astype('<u2') * 257).tobytes() if bits == 16 else table.astype('u1').tobytes()
            setattr(ds, c + 'PaletteColorLookupTableData', value)
else:
    ds.SamplesPerPixel = 3; ds.PlanarConfiguration = a.get('planar', 0)
    k = np.arange(n * frames)
    x = (k % cols) / max(cols - 1, 1); y = (k // cols) / max(rows * frames - 1, 1)
    R = 40 + 170 * x; G = 200 - 150 * y; B = 60 + 50 * (x + y)
    if pi == 'RGB':
        planes = [R, G, B]
    else:
        Y = 0.299 * R + 0.587 * G + 0.114 * B
        Cb = -0.168736 * R - 0.331264 * G + 0.5 * B + 128
        Cr = 0.5 * R - 0.418688 * G - 0.081312 * B + 128
        if pi == 'YBR_PARTIAL_422':
            Y = 16 + Y * 219 / 255; Cb = 128 + (Cb - 128) * 224 / 255; Cr = 128 + (Cr - 128) * 224 / 255
        planes = [Y, Cb, Cr]
    P = [np.clip(np.round(p), 0, 255).astype('u1') for p in planes]
    if pi.endswith('_422'):
        out = bytearray()
        for i in range(0, n * frames, 2):
            out += bytes([P[0][i], P[0][i + 1], P[1][i], P[2][i]])
        data = bytes(out)
    elif ds.PlanarConfiguration == 1:
        data = b''.join(np.concatenate([p[f * n:(f + 1) * n] for p in P]).tobytes() for f in range(frames))
    else:
        data = np.stack(P, axis=1).tobytes()
ds.PixelData = data
ds['PixelData'].VR = 'OW' if ba > 8 else 'OB'
ds.save_as(a['path'], write_like_original=False)
)PY";

// The pixel layout of one fixture, sent to the Python script as JSON by MakeFixture. Its defaults
// give an unsigned 8-bit MONOCHROME2 image of 16 × 16 pixels in two frames. The cases set members
// by designated initializers, so those must keep this member order.
struct Form
{
    // The script stores these as BitsAllocated, BitsStored, HighBit and PixelRepresentation. A ba
    // of 12 makes it pack two samples into three bytes.
    int ba = 8, bs = 8, hb = 7, pr = 0;
    const char* pi = "MONOCHROME2";
    int planar = 0;
    // Entries, first mapped value and bits per entry. A first count of 0 sends no palette at all.
    int lut[3] = {0, 0, 0};  // palette descriptor
    // The range is sent only when hi >= lo. The default hi of -1 is below lo 0, so the script
    // ramps over the whole stored range, for signed 8 bits -128..127.
    int lo = 0, hi = -1;     // grey ramp (hi < lo: the whole stored range)
    // When set, the script turns on every bit outside the stored field, so a reader must mask them
    // away.
    bool noise = false;
    int rows = 16, cols = 16, frames = 2;
};

// Runs python3 -c with the script, passing the compact JSON as argv[1]. On failure it adds a test
// failure carrying the script's stderr and returns false.
bool MakeFixture(const Form& f, const QString& path)
{
    QJsonObject a{{"path", path}, {"rows", f.rows}, {"cols", f.cols}, {"frames", f.frames}, {"ba", f.ba},
                  {"bs", f.bs},   {"hb", f.hb},     {"pr", f.pr},     {"pi", f.pi},         {"planar", f.planar},
                  {"noise", f.noise}};
    if (f.lut[0] != 0)
        a["lut"] = QJsonArray{f.lut[0], f.lut[1], f.lut[2]};
    if (f.hi >= f.lo)
        a["range"] = QJsonArray{f.lo, f.hi};
    QProcess p;
    p.start("/usr/bin/python3", {"-c", kFixtureScript, QJsonDocument(a).toJson(QJsonDocument::Compact)});
    // A timeout, a crash or a nonzero exit code all count as failure.
    if (!p.waitForFinished(patience::kProcessMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

using dcmdump::DumpValue;

// Copies the raw bytes of the image's block, or returns an empty vector when the image has no
// block.
Bytes PixelsOf(const MCImage& image)
{
    const MCImageBlock* b = image.GetBlock();
    return b ? Bytes(b->pixels.begin(), b->pixels.end()) : Bytes();
}

// Sample value i of one of our images: grey values as the image holds them, colour bytes.
int32_t Sample(const MCImage& image, size_t i)
{
    // Dereferences the block without a check, so callers first make sure the image is not empty.
    const MCImageBlock* b = image.GetBlock();
    // Any depth other than 16 is read one byte per sample, so for 24-bit colour, i indexes single
    // channel bytes.
    if (b->header.bitsPerPixel != 16)
        return b->pixels[i];
    // Little-endian word. For example, bytes 0x00, 0xF8 give 0xF800, which is 63488 unsigned or
    // -2048 once cast to int16 for a signed image.
    const uint16_t w = uint16_t(b->pixels[2 * i] | (b->pixels[2 * i + 1] << 8));
    return b->header.isSigned ? int32_t(int16_t(w)) : int32_t(w);
}

size_t SampleCount(const MCImage& image)
{
    const MCImageBlock* b = image.GetBlock();
    // The byte count is halved for 16-bit images, so the result matches the indices Sample
    // accepts. An image with no block counts 0.
    return b == nullptr ? 0 : b->pixels.size() / (b->header.bitsPerPixel == 16 ? 2 : 1);
}

// Rendering of one frame by dcm2pnm (no VOI window: the full stored range spans 0..255).
bool RenderReference(const QString& path, int frame, const QString& out, reftools::Pnm& pnm)
{
    // dcm2pnm's +F counts frames from 1 while this code counts from 0, hence frame + 1.
    return reftools::Run("dcm2pnm", {"+F", QString::number(frame + 1), path, out}) && reftools::ReadPnm(out, pnm);
}
}

// ---------------------------------------------------------------------------
// 8-bit grey samples: Bits Stored, High Bit and sign decide the value, as for 16 bits.

struct Grey8Case
{
    const char* name;
    Form form;
};
void PrintTo(const Grey8Case& c, std::ostream* os) { *os << c.name; }
class Grey8Values : public ::testing::TestWithParam<Grey8Case>
{
};

TEST_P(Grey8Values, MatchDcm2pnm)
{
    const Form& f = GetParam().form;
    QTemporaryDir dir;
    const QString path = dir.path() + "/grey8.dcm";
    ASSERT_TRUE(MakeFixture(f, path));
    CDicomFile file;
    ASSERT_TRUE(file.OpenLazy(path, true));
    ASSERT_EQ(file.GetFrameCount(), uint64_t(f.frames));
    // The smallest stored value: -(2^(bs-1)) when signed, for bs 7 that is -64, and 0 when
    // unsigned.
    const int32_t lowest = f.pr ? -(1 << (f.bs - 1)) : 0;
    for (int frame = 0; frame < f.frames; ++frame) {
        const MCImage image = file.DecodeFrameImage(uint32_t(frame));
        ASSERT_FALSE(image.IsEmpty());
        reftools::Pnm pnm;
        ASSERT_TRUE(RenderReference(path, frame, dir.path() + "/ref.pgm", pnm));
        ASSERT_EQ(pnm.channels, 1);
        ASSERT_EQ(SampleCount(image), pnm.pixels.size());
        // dcm2pnm maps the stored range lowest .. lowest + 2^bs - 1 onto 0..255.
        int32_t previous = INT32_MIN;
        for (size_t i = 0; i < pnm.pixels.size(); ++i) {
            const int32_t v = Sample(image, i);
            // Moves the value to start at 0, then scales by 2^(8-bs). For signed 7 bits, -64 gives
            // 0 and 63 gives 127 << 1 = 254. For 8 bits the shift is 0.
            ASSERT_EQ((v - lowest) << (8 - f.bs), pnm.pixels[i]) << "frame " << frame << " pixel " << i;
            // The fixture is a rising ramp, so a wrong sign or a bit left unmasked shows up as a
            // drop. previous restarts for each frame.
            EXPECT_GE(v, previous) << "the ramp must not break";
            previous = v;
        }
    }
}

// Every case but signed8 sets noise. In signed5HighBit6 the field holds bits 2..6, a shift of 6 +
// 1 - 5 = 2, and bits 0, 1 and 7 are set to 1.
INSTANTIATE_TEST_SUITE_P(
    Forms, Grey8Values,
    ::testing::Values(Grey8Case{"signed8", {.pr = 1}},
                      Grey8Case{"signed8Noise", {.bs = 7, .hb = 6, .pr = 1, .noise = true}},
                      Grey8Case{"unsigned6HighBit7", {.bs = 6, .hb = 7, .noise = true}},
                      Grey8Case{"signed5HighBit6", {.bs = 5, .hb = 6, .pr = 1, .noise = true}},
                      Grey8Case{"signed4HighBit3", {.bs = 4, .hb = 3, .pr = 1, .noise = true}}),
    [](const ::testing::TestParamInfo<Grey8Case>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Colour: YBR_PARTIAL_422 is studio swing and keeps every frame; palette colour
// starts at the descriptor's first mapped value.

struct ColourCase
{
    const char* name;
    Form form;
    // The largest difference allowed in any one channel byte of the frame.
    int tolerance;  // per channel, against dcm2pnm
};
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }
class ColourValues : public ::testing::TestWithParam<ColourCase>
{
};

TEST_P(ColourValues, MatchDcm2pnm)
{
    const ColourCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.path() + "/colour.dcm";
    ASSERT_TRUE(MakeFixture(c.form, path));
    CDicomFile file;
    ASSERT_TRUE(file.OpenLazy(path, true));
    ASSERT_EQ(file.GetFrameCount(), uint64_t(c.form.frames));
    for (int frame = 0; frame < c.form.frames; ++frame) {
        const MCImage image = file.DecodeFrameImage(uint32_t(frame));
        ASSERT_FALSE(image.IsEmpty()) << "frame " << frame;
        reftools::Pnm pnm;
        ASSERT_TRUE(RenderReference(path, frame, dir.path() + "/ref.ppm", pnm));
        ASSERT_EQ(pnm.channels, 3);
        const MCImageBlock* b = image.GetBlock();
        // Pixels per frame. dcm2pnm's PPM holds three bytes for each.
        const size_t n = size_t(c.form.rows) * size_t(c.form.cols);
        ASSERT_EQ(pnm.pixels.size(), 3 * n);
        int worst = 0;
        for (size_t i = 0; i < n; ++i) {
            for (int k = 0; k < 3; ++k) {
                int ours;
                // A 24-bit image holds the colour bytes itself. Any other depth holds palette
                // indices, read through Sample.
                if (b->header.bitsPerPixel == 24) {
                    ours = b->pixels[3 * i + size_t(k)];
                } else {
                    // Palette images: the entry the value selects; values past the palette its last.
                    const int64_t entries = b->header.bitsPerPixel == 8 ? 256 : b->header.paletteCount;
                    const int64_t index = std::min<int64_t>(Sample(image, i), entries - 1);
                    ours = b->palette[size_t(4 * index + k)];
                }
                // worst keeps the largest absolute difference over all pixels and channels of the
                // frame.
                worst = std::max(worst, std::abs(ours - int(pnm.pixels[3 * i + size_t(k)])));
            }
        }
        EXPECT_LE(worst, c.tolerance) << "frame " << frame;
    }
}

// The palette cases allow 0 difference; the YBR cases allow 2 per channel. palette16FirstMapped
// has 16 entries from 1000 and a ramp from 980 to 1030, so values fall on both sides of the mapped
// entries.
INSTANTIATE_TEST_SUITE_P(
    Forms, ColourValues,
    ::testing::Values(
        ColourCase{"ybrPartial422", {.pi = "YBR_PARTIAL_422", .rows = 4, .cols = 6, .frames = 3}, 2},
        ColourCase{"ybrFull422", {.pi = "YBR_FULL_422", .rows = 4, .cols = 6, .frames = 3}, 2},
        // Values 90..130 around entries 100..115.
        ColourCase{"palette8FirstMapped", {.pi = "PALETTE COLOR", .lut = {16, 100, 8}, .lo = 90, .hi = 130}, 0},
        ColourCase{"palette16FirstMapped",
                   {.ba = 16, .bs = 16, .hb = 15, .pi = "PALETTE COLOR", .lut = {16, 1000, 16}, .lo = 980, .hi = 1030},
                   0}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

TEST(ColourValues, StudioSwingWhiteIsWhite)
{
    // Y 235 with neutral chroma is the brightest white of the partial range.
    QTemporaryDir dir;
    const QString path = dir.path() + "/white.dcm";
    // A single 2 × 2 frame in 4:2:2 holds two pixel pairs of four bytes each, which the ASSERT on
    // the size checks as 8.
    Form f{.pi = "YBR_PARTIAL_422", .rows = 2, .cols = 2, .frames = 1};
    ASSERT_TRUE(MakeFixture(f, path));
    // The first pair of pixels becomes Y 235, 235 with Cb, Cr 128.
    QByteArray data = reftools::ReadAll(path);
    const QByteArray pixels = reftools::DumpPixelData(path, dir.path() + "/raw");
    ASSERT_EQ(pixels.size(), 8);
    // The raw Pixel Data is found in the file's bytes by searching from the end, where Pixel Data
    // lies as the last element.
    const qsizetype at = data.lastIndexOf(pixels);
    ASSERT_GT(at, 0);
    // Only the first four bytes change, the first pixel pair. The second pair stays as the script
    // made it.
    data.replace(at, 4, QByteArray("\xEB\xEB\x80\x80", 4));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(data);
    out.close();
    CDicomFile file;
    ASSERT_TRUE(file.OpenLazy(path, true));
    const MCImage image = file.DecodeFrameImage(0);
    ASSERT_FALSE(image.IsEmpty());
    const Bytes px = PixelsOf(image);
    // Checks only the first six bytes, the two RGB pixels of the edited pair.
    EXPECT_EQ(Bytes(px.begin(), px.begin() + 6), Bytes(6, 255));
    reftools::Pnm pnm;
    ASSERT_TRUE(RenderReference(path, 0, dir.path() + "/ref.ppm", pnm));
    for (int k = 0; k < 6; ++k)
        EXPECT_GE(pnm.pixels[size_t(k)], 254) << "dcm2pnm shows white too, to its rounding";
}

// ---------------------------------------------------------------------------
// Read, write back unchanged, save, read again: every stored form we write.

namespace
{
// How a stored form is made from the native fixture (compressor) and how a reference tool turns it
// back into native pixel data (decoder).
struct Codec
{
    QString compressor;  // "" = native
    QStringList compressorOptions;
    QString decoder;     // tool giving native pixel data back ("" = the file is native)
    QStringList decoderOptions;
};
const Codec kNative{};
const Codec kRle{"dcmcrle", {}, "dcmdrle", {}};
const Codec kJpegLossless{"dcmcjpeg", {"+e1"}, "dcmdjpeg", {}};
const Codec kJpegBaseline{"dcmcjpeg", {"+eb"}, "dcmdjpeg", {}};
const Codec kJpegBaselineRgb{"dcmcjpeg", {"+eb", "+cr"}, "dcmdjpeg", {}};
const Codec kJpegExtended{"dcmcjpeg", {"+ee"}, "dcmdjpeg", {}};
// gdcmconv serves both ways, compressing with --j2k and decoding with --raw.
const Codec kJ2k{"gdcmconv", {"--j2k"}, "gdcmconv", {"--raw"}};
const Codec kJ2kLossy{"gdcmconv", {"--j2k", "--lossy", "-q", "40"}, "gdcmconv", {"--raw"}};
}

struct RoundTripCase
{
    const char* name;
    Form form;
    Codec codec;
    double meanError;  // 0: the same stored bytes; else the mean value error allowed
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }
class StoredFormRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

namespace
{
// Native pixel bytes of a file, through the reference decoder when it is encapsulated.
QByteArray ReferenceBytes(const QString& path, const Codec& codec, const QString& folder, const QString& tag)
{
    // When the codec has a decoder, the file is first decoded to a native copy. tag keeps the
    // files for before and after apart. A failed decode returns an empty array.
    QString native = path;
    if (!codec.decoder.isEmpty()) {
        native = folder + "/native_" + tag + ".dcm";
        QStringList args = codec.decoderOptions;
        args << path << native;
        if (!reftools::Run(codec.decoder, args))
            return {};
    }
    return reftools::DumpPixelData(native, folder + "/raw_" + tag);
}

// Stored values of native grey or colour bytes (grey: High Bit, Bits Stored and sign applied).
std::vector<int32_t> StoredValues(const QByteArray& bytes, const Form& f)
{
    std::vector<int32_t> values;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    // PALETTE COLOR counts as grey, since its indices are stored like grey values with their own
    // Bits Stored and High Bit.
    const bool grey = QByteArray(f.pi) == "MONOCHROME2" || QByteArray(f.pi) == "MONOCHROME1"
        || QByteArray(f.pi) == "PALETTE COLOR";
    // Colour and 8-bit grey take one byte per sample. Colour is returned as raw bytes, with no
    // field taken out.
    if (!grey || f.ba == 8) {
        values.assign(p, p + bytes.size());
        if (!grey)
            return values;
    } else {
        // Other grey data is read as little-endian 16-bit words, two bytes per value.
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            values.push_back(p[i] | (p[i + 1] << 8));
    }
    // With 12 stored bits and High Bit 15 the shift is 4: the word 0x0F00 gives (0x0F00 >> 4) &
    // 0xFFF = 240.
    const int shift = f.hb + 1 - f.bs;
    for (int32_t& v : values) {
        v = (v >> shift) & ((1 << f.bs) - 1);
        // A set top bit of the field makes the value negative. For 12 bits, 0xFFF becomes 4095 -
        // 4096 = -1.
        if (f.pr && (v >> (f.bs - 1)) & 1)
            v -= 1 << f.bs;
    }
    return values;
}

double MeanDifference(const std::vector<int32_t>& a, const std::vector<int32_t>& b)
{
    // Mismatched or empty inputs return 1e9, so any tolerance check against them fails.
    if (a.size() != b.size() || a.empty())
        return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(a[i] - b[i]);
    return sum / double(a.size());
}

// Decodes every frame with this program's reader and joins their samples. The result is empty when
// the file won't open, holds another frame count or has an empty frame.
std::vector<int32_t> OurValues(const QString& path, int frames)
{
    std::vector<int32_t> values;
    CDicomFile file;
    if (!file.OpenLazy(path, true) || file.GetFrameCount() != uint64_t(frames))
        return values;
    for (int f = 0; f < frames; ++f) {
        const MCImage image = file.DecodeFrameImage(uint32_t(f));
        if (image.IsEmpty())
            return {};
        for (size_t i = 0; i < SampleCount(image); ++i)
            values.push_back(Sample(image, i));
    }
    return values;
}
}

TEST_P(StoredFormRoundTrip, UnchangedFramesKeepTheirValues)
{
    const RoundTripCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString input = dir.path() + "/native.dcm";
    ASSERT_TRUE(MakeFixture(c.form, input));
    // For an encapsulated codec the native fixture is first compressed with the reference tool,
    // and that file becomes the input.
    if (!c.codec.compressor.isEmpty()) {
        const QString made = dir.path() + "/input.dcm";
        QStringList args = c.codec.compressorOptions;
        args << input << made;
        ASSERT_TRUE(reftools::Run(c.codec.compressor, args)) << c.codec.compressor.toStdString();
        input = made;
    }
    // These are taken from the input after any compression, so the saved file is compared with
    // what was actually read.
    const QString photometric = DumpValue(input, "0028,0004");
    const QString highBit = DumpValue(input, "0028,0102");

    // Every frame decoded and written back as it is, then saved.
    CDicomFile file;
    ASSERT_TRUE(file.OpenLazy(input, true));
    ASSERT_EQ(file.GetFrameCount(), uint64_t(c.form.frames));
    // Each frame is encoded back exactly as decoded before the one WriteFile call.
    for (int f = 0; f < c.form.frames; ++f) {
        const MCImage image = file.DecodeFrameImage(uint32_t(f));
        ASSERT_FALSE(image.IsEmpty()) << "frame " << f;
        ASSERT_TRUE(file.EncodeFrame(uint32_t(f), image)) << "frame " << f;
    }
    const QString saved = dir.path() + "/saved.dcm";
    ASSERT_TRUE(file.WriteFile(saved));

    // The saved file says what it holds.
    EXPECT_EQ(DumpValue(saved, "0028,0004"), photometric);
    EXPECT_EQ(DumpValue(saved, "0028,0102"), highBit);
    // 0002,0010 is the transfer syntax. Keeping it equal lets the same reference decoder read both
    // files.
    EXPECT_EQ(DumpValue(saved, "0002,0010"), DumpValue(input, "0002,0010"));

    // The reference decoder reads the same stored bytes (or values within the codec's error).
    const QByteArray before = ReferenceBytes(input, c.codec, dir.path(), "before");
    const QByteArray after = ReferenceBytes(saved, c.codec, dir.path(), "after");
    ASSERT_FALSE(before.isEmpty());
    // The sizes must match even for lossy codecs; only the values may drift.
    ASSERT_EQ(after.size(), before.size());
    // A meanError of 0 demands identical bytes. Otherwise the stored values are compared with
    // StoredValues, which applies the form's field and sign.
    if (c.meanError == 0) {
        EXPECT_TRUE(after == before) << "stored bytes changed";
    } else {
        const std::vector<int32_t> a = StoredValues(before, c.form), b = StoredValues(after, c.form);
        EXPECT_LT(MeanDifference(a, b), c.meanError);
    }
    // And so do we, reading the saved file afresh.
    const std::vector<int32_t> ours = OurValues(input, c.form.frames);
    const std::vector<int32_t> oursAfter = OurValues(saved, c.form.frames);
    ASSERT_FALSE(ours.empty());
    if (c.meanError == 0)
        EXPECT_EQ(oursAfter, ours);
    else
        EXPECT_LT(MeanDifference(oursAfter, ours), c.meanError);
}

namespace
{
// Each form names only the members that differ from Form's defaults.
constexpr Form kGrey8{};
constexpr Form kGrey8Signed{.pr = 1};
constexpr Form kGrey8High{.bs = 6, .hb = 7};
constexpr Form kGrey8HighSigned{.bs = 6, .hb = 7, .pr = 1};
constexpr Form kGrey12{.ba = 16, .bs = 12, .hb = 11};
constexpr Form kGrey12Signed{.ba = 16, .bs = 12, .hb = 11, .pr = 1};
// Twelve stored bits under High Bit 15 fill bits 4..15, so values are shifted left by 4.
constexpr Form kGrey12High{.ba = 16, .bs = 12, .hb = 15};
constexpr Form kGrey12HighSigned{.ba = 16, .bs = 12, .hb = 15, .pr = 1};
constexpr Form kGrey16Signed{.ba = 16, .bs = 16, .hb = 15, .pr = 1};
constexpr Form kMono1{.pi = "MONOCHROME1"};
// Twelve allocated bits: the script packs two samples into three bytes.
constexpr Form kPacked12{.ba = 12, .bs = 12, .hb = 11};
constexpr Form kRgb{.pi = "RGB"};
constexpr Form kRgbPlanar{.pi = "RGB", .planar = 1};
constexpr Form kPalette8{.pi = "PALETTE COLOR", .lut = {256, 0, 8}};
// 64 entries from 32 cover values 32..95. The ramp from 20 to 120 reaches below and past them.
constexpr Form kPalette8Mapped{.pi = "PALETTE COLOR", .lut = {64, 32, 8}, .lo = 20, .hi = 120};
constexpr Form kPalette16{.ba = 16, .bs = 16, .hb = 15, .pi = "PALETTE COLOR", .lut = {1024, 500, 16}, .lo = 0, .hi = 2000};
constexpr Form kYbrFull{.pi = "YBR_FULL"};
constexpr Form kYbrFull422{.pi = "YBR_FULL_422"};
constexpr Form kYbrPartial422{.pi = "YBR_PARTIAL_422"};
}

// Lossy codecs get a nonzero mean error. The YBR forms are held to a mean value error of 1.5 even
// when native, and every other case to identical bytes.
INSTANTIATE_TEST_SUITE_P(
    Forms, StoredFormRoundTrip,
    ::testing::Values(
        RoundTripCase{"grey8Native", kGrey8, kNative, 0},
        RoundTripCase{"grey8Rle", kGrey8, kRle, 0},
        RoundTripCase{"grey8JpegLossless", kGrey8, kJpegLossless, 0},
        RoundTripCase{"grey8JpegBaseline", kGrey8, kJpegBaseline, 2.0},
        RoundTripCase{"grey8J2k", kGrey8, kJ2k, 0},
        RoundTripCase{"grey8J2kLossy", kGrey8, kJ2kLossy, 3.0},
        RoundTripCase{"mono1Native", kMono1, kNative, 0},
        RoundTripCase{"signed8Native", kGrey8Signed, kNative, 0},
        RoundTripCase{"signed8Rle", kGrey8Signed, kRle, 0},
        RoundTripCase{"signed8JpegLossless", kGrey8Signed, kJpegLossless, 0},
        RoundTripCase{"signed8J2k", kGrey8Signed, kJ2k, 0},
        RoundTripCase{"grey8HighBitNative", kGrey8High, kNative, 0},
        RoundTripCase{"grey8HighBitRle", kGrey8High, kRle, 0},
        RoundTripCase{"grey8HighBitJpegLossless", kGrey8High, kJpegLossless, 0},
        RoundTripCase{"grey8HighBitJpegBaseline", kGrey8High, kJpegBaseline, 1.0},
        RoundTripCase{"palette8JpegLossless", kPalette8Mapped, kJpegLossless, 0},
        RoundTripCase{"signed8HighBitNative", kGrey8HighSigned, kNative, 0},
        RoundTripCase{"grey12Native", kGrey12, kNative, 0},
        RoundTripCase{"grey12Rle", kGrey12, kRle, 0},
        RoundTripCase{"grey12JpegLossless", kGrey12, kJpegLossless, 0},
        RoundTripCase{"grey12JpegExtended", kGrey12, kJpegExtended, 4.0},
        RoundTripCase{"grey12J2k", kGrey12, kJ2k, 0},
        RoundTripCase{"signed12Native", kGrey12Signed, kNative, 0},
        RoundTripCase{"signed12Rle", kGrey12Signed, kRle, 0},
        RoundTripCase{"signed12JpegLossless", kGrey12Signed, kJpegLossless, 0},
        RoundTripCase{"signed12J2k", kGrey12Signed, kJ2k, 0},
        RoundTripCase{"grey12HighBit15Native", kGrey12High, kNative, 0},
        RoundTripCase{"grey12HighBit15Rle", kGrey12High, kRle, 0},
        RoundTripCase{"grey12HighBit15JpegLossless", kGrey12High, kJpegLossless, 0},
        RoundTripCase{"signed12HighBit15Native", kGrey12HighSigned, kNative, 0},
        RoundTripCase{"signed12HighBit15Rle", kGrey12HighSigned, kRle, 0},
        RoundTripCase{"signed16Native", kGrey16Signed, kNative, 0},
        RoundTripCase{"signed16Rle", kGrey16Signed, kRle, 0},
        RoundTripCase{"signed16JpegLossless", kGrey16Signed, kJpegLossless, 0},
        RoundTripCase{"signed16J2k", kGrey16Signed, kJ2k, 0},
        RoundTripCase{"packed12Native", kPacked12, kNative, 0},
        RoundTripCase{"rgbNative", kRgb, kNative, 0},
        RoundTripCase{"rgbPlanarNative", kRgbPlanar, kNative, 0},
        RoundTripCase{"rgbRle", kRgb, kRle, 0},
        RoundTripCase{"rgbJpegLossless", kRgb, kJpegLossless, 0},
        RoundTripCase{"rgbJpegBaselineCodedRgb", kRgb, kJpegBaselineRgb, 2.0},
        RoundTripCase{"rgbJpegBaselineYbr", kRgb, kJpegBaseline, 2.0},
        RoundTripCase{"rgbJ2k", kRgb, kJ2k, 0},
        RoundTripCase{"palette8Native", kPalette8, kNative, 0},
        RoundTripCase{"palette8FirstMappedNative", kPalette8Mapped, kNative, 0},
        RoundTripCase{"palette8Rle", kPalette8Mapped, kRle, 0},
        RoundTripCase{"palette16Native", kPalette16, kNative, 0},
        RoundTripCase{"palette16Rle", kPalette16, kRle, 0},
        RoundTripCase{"ybrFullNative", kYbrFull, kNative, 1.5},
        RoundTripCase{"ybrFullRle", kYbrFull, kRle, 1.5},
        RoundTripCase{"ybrFull422Native", kYbrFull422, kNative, 1.5},
        RoundTripCase{"ybrPartial422Native", kYbrPartial422, kNative, 1.5}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// An edited frame whose values leave what Bits Stored holds is held at its ends, never
// wrapped; saved twice it keeps its values (60 stays 60 with High Bit 15).
TEST(StoredFormWrite, EditedValuesAreClampedAndSurviveTwoSaves)
{
    // The edits go beyond both the signed 12-bit range -2048..2047 and the unsigned range 0..4095,
    // so both ends get clamped.
    const std::vector<int32_t> edit = {-5000, -2048, -1, 0, 60, 2047, 4095, 5000};
    for (const Form& base : {kGrey12High, kGrey12HighSigned, kGrey12Signed, kGrey16Signed}) {
        Form f = base;
        f.rows = 1;
        f.cols = int(edit.size());
        f.frames = 1;
        SCOPED_TRACE(testing::Message() << "bits stored " << f.bs << " high bit " << f.hb << " signed " << f.pr);
        QTemporaryDir dir;
        QString path = dir.path() + "/native.dcm";
        ASSERT_TRUE(MakeFixture(f, path));
        // Stored range of the form: signed 12 bits gives -2048..2047, unsigned 12 gives 0..4095,
        // signed 16 gives -32768..32767.
        const int64_t lo = f.pr ? -(int64_t(1) << (f.bs - 1)) : 0;
        const int64_t hi = f.pr ? (int64_t(1) << (f.bs - 1)) - 1 : (int64_t(1) << f.bs) - 1;
        std::vector<int16_t> words;
        std::vector<int32_t> expected;
        for (int32_t v : edit) {
            // For unsigned 12 bits, -5000 becomes 0 and 5000 is clamped to 4095. For signed 12
            // bits, 4095 becomes 2047 and -5000 becomes -2048. For signed 16 bits every edit is
            // kept.
            const int32_t shown = f.pr ? v : std::max(v, 0);  // an unsigned image holds no negatives
            // Each word is first limited to the range of a 16-bit sample of the image's sign, then
            // stored in an int16 as its raw bits.
            words.push_back(int16_t(std::clamp<int32_t>(shown, f.pr ? -32768 : 0, f.pr ? 32767 : 65535)));
            expected.push_back(int32_t(std::clamp<int64_t>(shown, lo, hi)));
        }
        const MCImage image = MCImage::FromPixels(words.data(), 16, f.cols, 1, f.pr != 0, 0, 0);
        // The first pass writes the edited image. The second reopens saved0 and writes its decoded
        // frame back unchanged, so the values must survive a second save.
        for (int save = 0; save < 2; ++save) {
            CDicomFile file;
            ASSERT_TRUE(file.OpenLazy(path, true));
            if (save == 0)
                ASSERT_TRUE(file.EncodeFrame(0, image));
            else
                ASSERT_TRUE(file.EncodeFrame(0, file.DecodeFrameImage(0)));
            const QString saved = dir.path() + QString("/saved%1.dcm").arg(save);
            ASSERT_TRUE(file.WriteFile(saved));
            path = saved;
            // dcmdump's raw words, read by the DICOM rule, and our own reading agree.
            const QByteArray raw = reftools::DumpPixelData(saved, dir.path() + QString("/raw%1").arg(save));
            EXPECT_EQ(StoredValues(raw, f), expected) << "save " << save;
            EXPECT_EQ(OurValues(saved, 1), expected) << "save " << save;
            // Bits below High Bit's field are zero, bits above it repeat the sign.
            const auto* p = reinterpret_cast<const uint8_t*>(raw.constData());
            for (size_t i = 0; i < expected.size(); ++i) {
                const uint16_t word = uint16_t(p[2 * i] | (p[2 * i + 1] << 8));
                // The value is shifted into High Bit's field. An unsigned value is masked to the
                // field. A signed one keeps the whole word, so -1 with High Bit 15 becomes 0xFFF0,
                // and with High Bit 11 it becomes 0xFFFF.
                const uint16_t want = uint16_t((uint32_t(expected[i]) << (f.hb + 1 - f.bs))
                                               & (f.pr ? 0xFFFFu : (((1u << f.bs) - 1) << (f.hb + 1 - f.bs))));
                EXPECT_EQ(word, want) << "pixel " << i;
            }
        }
    }
}
