// RLE frames whose runs and header sit at the edges of their segments and planes, written here run
// by run. A run that ends exactly where its segment or its plane ends is decoded, as GDCM decodes
// it; bytes of a run past the plane are dropped (nothing is written past it); a literal run one byte
// past its segment, a replicate run without its byte and a segment one byte short of its plane are
// refused, as is a header whose segment count or offsets do not describe the frame's bytes. Decoded
// by the codec into memory with guard bytes after the frame, and opened as a file (every fragment of
// even length, so the file's pad byte changes none of them).
#include "common/CraftedFiles.h"
#include "common/ReferenceTools.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"
#include "imaging/RleCodec.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr uint32_t kColumns = 8, kRows = 4;
constexpr size_t kPlane = kColumns * kRows;

// A segment written run by run, with the plane the runs make by PackBits' rules (kept whole here,
// past the plane too).
struct Segment
{
    QByteArray bytes;
    std::vector<uint8_t> made;

    // n bytes copied: header n - 1, then the bytes (`given` of them, to cut the run short).
    Segment& Literal(int n, int given = -1)
    {
        bytes += char(n - 1);
        for (int i = 0; i < (given < 0 ? n : given); ++i) {
            const auto b = uint8_t(made.size() * 37 + 11);
            bytes += char(b);
            made.push_back(b);
        }
        return *this;
    }
    // value repeated n times (2..128): header 1 - n, then the value (none when `withValue` is false).
    Segment& Replicate(int n, uint8_t value, bool withValue = true)
    {
        bytes += char(1 - n);
        if (withValue) {
            bytes += char(value);
            made.insert(made.end(), size_t(n), value);
        }
        return *this;
    }
    Segment& NoOp()
    {
        bytes += char(-128);
        return *this;
    }
    Segment& Pad()
    {
        bytes += char(0);
        return *this;
    }
};

// The 64-byte header (count, offsets as given or where the segments start) and the segments.
QByteArray Fragment(const std::vector<Segment>& segments, std::vector<uint32_t> offsets = {},
                    int count = -1)
{
    QByteArray f(64, '\0');
    uint32_t at = 64;
    const bool given = !offsets.empty();
    for (const Segment& s : segments) {
        if (!given)
            offsets.push_back(at);
        at += uint32_t(s.bytes.size());
    }
    const auto put = [&f](int pos, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[pos + i] = char((v >> (8 * i)) & 0xFF);
    };
    put(0, count < 0 ? uint32_t(segments.size()) : uint32_t(count));
    for (size_t i = 0; i < offsets.size() && i < 15; ++i)
        put(4 + 4 * int(i), offsets[i]);
    for (const Segment& s : segments)
        f += s.bytes;
    return f;
}

struct Case
{
    const char* name;
    uint16_t bits;  // 8: one segment; 16: high and low segments
    QByteArray fragment;
    std::vector<uint8_t> want;  // the frame's bytes (little-endian words); empty: refused
    // The decoder that agrees: GDCM, but dcmdrle where runs pass the plane (GDCM refuses those, the
    // bytes past it are dropped as dcmdrle drops them).
    bool pastPlane = false;
};

// The frame the planes make: each plane cut to kPlane bytes, 16-bit words from the high and low.
std::vector<uint8_t> FrameOf(const std::vector<Segment>& planes)
{
    if (planes.size() == 1)
        return std::vector<uint8_t>(planes[0].made.begin(), planes[0].made.begin() + kPlane);
    std::vector<uint8_t> words;
    for (size_t i = 0; i < kPlane; ++i) {
        words.push_back(planes[1].made[i]);
        words.push_back(planes[0].made[i]);
    }
    return words;
}

std::vector<Case> Cases()
{
    std::vector<Case> c;
    const auto read = [&c](const char* name, uint16_t bits, const std::vector<Segment>& s) {
        c.push_back({name, bits, Fragment(s), FrameOf(s), s[0].made.size() > kPlane});
    };
    const auto refused = [&c](const char* name, uint16_t bits, const QByteArray& fragment) {
        c.push_back({name, bits, fragment, {}});
    };
    read("literal runs ending exactly at the plane and the segment", 8, {Segment().Literal(16).Literal(16)});
    read("replicate runs ending exactly at the plane and the segment", 8,
         {Segment().Replicate(16, 0x33).Replicate(16, 0x44)});
    read("a literal run one byte past the plane: the byte dropped", 8, {Segment().Literal(16).Literal(17)});
    read("a replicate run one past the plane: the repeat dropped", 8, {Segment().Literal(30).Replicate(3, 0x5A)});
    read("a no-op between runs", 8, {Segment().Literal(16).NoOp().Literal(16)});
    read("a pad byte after a full plane", 8, {Segment().Literal(32).Pad()});
    refused("a literal run one byte past its segment", 8, Fragment({Segment().Literal(16).NoOp().Literal(16, 15)}));
    refused("a replicate run without its byte", 8, Fragment({Segment().Literal(30).Replicate(2, 0, false)}));
    refused("a segment one byte short of its plane", 8, Fragment({Segment().Literal(16).Literal(15)}));
    read("16-bit: both segments ending exactly at their planes", 16,
         {Segment().Literal(32), Segment().Replicate(32, 0x21)});
    refused("16-bit: the high segment's literal run one byte past it, into the low segment", 16,
            Fragment({Segment().Literal(16).Literal(16, 15), Segment().Literal(32)}));
    refused("16-bit: the low segment's literal run one byte past the fragment", 16,
            Fragment({Segment().Literal(32), Segment().Literal(16).Literal(16, 15)}));
    // The header against the frame and the fragment's bytes.
    const Segment full = Segment().Literal(32).Pad();
    refused("two segments for one byte a sample", 8, Fragment({full, full}));
    refused("one segment for two bytes a sample", 16, Fragment({full}));
    refused("16 segments", 8, Fragment({full}, {}, 16));
    refused("an offset inside the header", 8, Fragment({full}, {63}));
    refused("an offset at the fragment's end", 8, Fragment({full}, {64 + 34}));
    refused("16-bit: the second offset equal to the first", 16, Fragment({full, full}, {64, 64}));
    refused("16-bit: the second offset before the first", 16, Fragment({full, full}, {64 + 34, 64}));
    return c;
}

FrameLayout Layout(uint16_t bits)
{
    FrameLayout l;
    l.rows = kRows;
    l.columns = kColumns;
    l.samples = 1;
    l.bitsAllocated = bits;
    l.bitsStored = bits;
    return l;
}

QByteArray RleFile(uint16_t bits, const QByteArray& fragment)
{
    crafted::Stream s = crafted::ImageModule(kRows, kColumns, bits, bits, 1);
    return crafted::Part10(crafted::kRle, s.bytes + crafted::Encapsulated(fragment));
}
} // namespace

// Each case decoded by the codec into the frame's bytes followed by 64 guard bytes (told the frame's
// size only): the frame as the runs make it, or refused; the guard untouched either way.
TEST(RleRunEdges, TheCodecDecodesOrRefusesAtTheEdgesAndWritesNothingPastThePlane)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const FrameLayout l = Layout(c.bits);
        const size_t frame = size_t(l.FrameBytes());
        std::vector<uint8_t> out(frame + 64, 0xEE);
        const bool ok = DecodeRleFragment(reinterpret_cast<const uint8_t*>(c.fragment.constData()),
                                          size_t(c.fragment.size()), l, out.data(), frame, OnDecodeFailure::Leave);
        EXPECT_EQ(ok, !c.want.empty());
        if (ok) {
            EXPECT_TRUE(std::vector<uint8_t>(out.begin(), out.begin() + qsizetype(frame)) == c.want);
        }
        EXPECT_TRUE(std::all_of(out.begin() + qsizetype(frame), out.end(), [](uint8_t b) { return b == 0xEE; }))
            << "written past the frame";
        // The header check before a frame is made refuses no frame the decoder would give.
        if (ok) {
            EXPECT_TRUE(RleFragmentCanFill(reinterpret_cast<const uint8_t*>(c.fragment.constData()),
                                           size_t(c.fragment.size()), l));
        }
    }
}

// Each case as the one frame of a file: the frames decoded are GDCM's (gdcmconv --raw; dcmdrle takes
// the no-op header -128 for a run of the byte after it), or dcmdrle's where a run passes the plane
// (GDCM refuses the frame), the refused ones give no image and count as failed.
TEST(RleRunEdges, FilesOpenAsGdcmDecodesThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int n = 0;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("edge-%1.dcm").arg(++n));
        ASSERT_TRUE(reftools::WriteAll(path, RleFile(c.bits, c.fragment)));
        CDicomFile file;
        ASSERT_TRUE(file.Open(path, true));
        const MCImage* image = file.GetFrame(0);
        if (c.want.empty()) {
            EXPECT_EQ(image, nullptr);
            EXPECT_TRUE(file.IsFrameFailed(0));
            continue;
        }
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(size_t(image->GetWidth()) * size_t(image->GetHeight()) * size_t(image->GetBitsPerPixel() / 8),
                  c.want.size());
        EXPECT_EQ(std::memcmp(image->GetPixels(), c.want.data(), c.want.size()), 0);

        // The reference decoder's samples of the same frame.
        const QString plain = dir.filePath(QStringLiteral("plain-%1.dcm").arg(n));
        const bool decoded = c.pastPlane ? reftools::Run("dcmdrle", {path, plain})
                                         : reftools::Run("gdcmconv", {"--raw", path, plain});
        ASSERT_TRUE(decoded);
        const QByteArray reference = reftools::DumpPixelData(plain, dir.filePath(QStringLiteral("raw-%1").arg(n)));
        EXPECT_TRUE(reference == QByteArray(reinterpret_cast<const char*>(c.want.data()), qsizetype(c.want.size())));
    }
}
