#pragma once

// DICOM files written byte by byte in memory, for the tests and the benchmarks: every byte of a
// crafted file is known, so hostile and edge-case files need no sample data.

#include "imaging/Jpeg2000Encoder.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>
#include <cstdint>

namespace crafted
{
struct Stream
{
    QByteArray bytes;
    bool littleEndian = true;
    bool explicitVR = true;
    // Off to write odd-length values as they are, for the reader's odd-length cases.
    bool padOddValues = true;

    Stream& U16(uint16_t v)
    {
        const char b[2] = {char(littleEndian ? v & 0xFF : v >> 8), char(littleEndian ? v >> 8 : v & 0xFF)};
        bytes.append(b, 2);
        return *this;
    }
    Stream& U32(uint32_t v)
    {
        if (littleEndian)
            return U16(uint16_t(v & 0xFFFF)).U16(uint16_t(v >> 16));
        return U16(uint16_t(v >> 16)).U16(uint16_t(v & 0xFFFF));
    }
    Stream& Raw(const QByteArray& b)
    {
        bytes += b;
        return *this;
    }
    // Tag, VR and length; the value follows separately.
    Stream& Header(uint16_t g, uint16_t e, const char* vr, uint32_t length)
    {
        U16(g).U16(e);
        if (!explicitVR)
            return U32(length);
        bytes.append(vr, 2);
        const QByteArray v(vr);
        if (v == "OB" || v == "OW" || v == "SQ" || v == "UN" || v == "UT")
            return U16(0).U32(length);
        return U16(uint16_t(length));
    }
    // The value is padded to even length with a blank (text) or NUL (UI and binary).
    Stream& Element(uint16_t g, uint16_t e, const char* vr, QByteArray value)
    {
        if (padOddValues && value.size() % 2)
            value.append(QByteArray(vr) == "UI" || QByteArray(vr) == "OB" ? '\0' : ' ');
        return Header(g, e, vr, uint32_t(value.size())).Raw(value);
    }
    Stream& US(uint16_t g, uint16_t e, uint16_t v)
    {
        Header(g, e, "US", 2);
        return U16(v);
    }
    Stream& Item(uint32_t length) { return U16(0xFFFE).U16(0xE000).U32(length); }
    Stream& ItemEnd() { return U16(0xFFFE).U16(0xE00D).U32(0); }
    Stream& SequenceEnd() { return U16(0xFFFE).U16(0xE0DD).U32(0); }
};

constexpr const char* kExplicitLE = "1.2.840.10008.1.2.1";
constexpr const char* kImplicitLE = "1.2.840.10008.1.2";
constexpr const char* kExplicitBE = "1.2.840.10008.1.2.2";
constexpr const char* kJpegLossless = "1.2.840.10008.1.2.4.70";
constexpr const char* kRle = "1.2.840.10008.1.2.5";

// Preamble, "DICM", a meta group (explicit VR little endian), then the data set bytes.
inline QByteArray Part10(const char* transferSyntax, const QByteArray& dataSet,
                         const char* sopClass = "1.2.840.10008.5.1.4.1.1.7")
{
    Stream body;
    body.Element(0x0002, 0x0001, "OB", QByteArray("\0\1", 2))
        .Element(0x0002, 0x0002, "UI", sopClass)
        .Element(0x0002, 0x0003, "UI", "1.2.3.4")
        .Element(0x0002, 0x0010, "UI", transferSyntax);
    Stream meta;
    meta.Raw(QByteArray(128, '\0')).Raw("DICM").Header(0x0002, 0x0000, "UL", 4).U32(uint32_t(body.bytes.size()));
    return meta.bytes + body.bytes + dataSet;
}

// The image elements of a grey image up to (but without) the pixel data.
inline Stream ImageModule(uint32_t rows, uint32_t columns, uint16_t bitsAllocated, uint16_t bitsStored,
                          uint64_t frames, bool littleEndian = true, const char* photometric = "MONOCHROME2")
{
    Stream s;
    s.littleEndian = littleEndian;
    s.Element(0x0008, 0x0060, "CS", "OT")
        .US(0x0028, 0x0002, 1)
        .Element(0x0028, 0x0004, "CS", photometric)
        .Element(0x0028, 0x0008, "IS", QByteArray::number(qulonglong(frames)))
        .US(0x0028, 0x0010, uint16_t(rows))
        .US(0x0028, 0x0011, uint16_t(columns))
        .US(0x0028, 0x0100, bitsAllocated)
        .US(0x0028, 0x0101, bitsStored)
        .US(0x0028, 0x0102, uint16_t(bitsStored - 1))
        .US(0x0028, 0x0103, 0);
    return s;
}

// `count` private OB values of `bytes` each (their first byte numbers them) beside a 512 x 512
// 16-bit picture: 256 values a private group (elements 0x1000 on of its block 0x10), the groups odd
// and ascending from 0x0029, each with its creator first.
inline QByteArray PrivateValuesFile(uint32_t count, uint32_t bytes)
{
    Stream s = ImageModule(512, 512, 16, 12, 1);
    QByteArray value(qsizetype(bytes), '\0');
    for (uint32_t k = 0; k < count; ++k) {
        const auto group = uint16_t(0x0029 + 2 * (k >> 8));
        if ((k & 0xFF) == 0)
            s.Element(group, 0x0010, "LO", "PRIVATE");
        if (bytes != 0)
            value[0] = char(k & 0xFF);
        s.Header(group, uint16_t(0x1000 + (k & 0xFF)), "OB", bytes).Raw(value);
    }
    s.Header(0x7FE0, 0x0010, "OW", 512 * 512 * 2).Raw(QByteArray(512 * 512 * 2, '\x01'));
    return Part10(kExplicitLE, s.bytes);
}

// Bytes no coder shrinks much, the same on every run.
inline std::vector<uint8_t> NoiseBytes(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 24);
    }
    return bytes;
}

// About `size` bytes of 1 x 1 8-bit frames: one value byte per frame.
inline QByteArray TinyFramesFile(uint64_t size)
{
    const uint64_t frames = size & ~uint64_t(1);
    Stream s = ImageModule(1, 1, 8, 8, frames);
    s.Header(0x7FE0, 0x0010, "OB", uint32_t(frames));
    QByteArray pixels(qsizetype(frames), Qt::Uninitialized);
    for (qsizetype i = 0; i < pixels.size(); ++i)
        pixels[i] = char(i * 13);
    return Part10(kExplicitLE, s.Raw(pixels).bytes);
}

// `frames` native frames of rows x columns grey samples of `bits`, each value its place mod 251.
inline QByteArray NativeFramesFile(uint32_t frames, uint32_t rows, uint32_t columns, uint16_t bits)
{
    Stream s = ImageModule(rows, columns, bits, bits, frames);
    QByteArray pixels(qsizetype(uint64_t(frames) * rows * columns * (bits / 8)), Qt::Uninitialized);
    for (qsizetype i = 0; i < pixels.size(); ++i)
        pixels[i] = char(i % 251);
    s.Header(0x7FE0, 0x0010, bits == 8 ? "OB" : "OW", uint32_t(pixels.size()));
    return Part10(kExplicitLE, s.Raw(pixels).bytes);
}

// `frames` 1 x 1 frames of 16-bit palette colour whose two-entry tables start at `firstMapped`:
// each frame's image holds a table of firstMapped + 2 entries (at most 65536).
inline QByteArray PaletteFramesFile(uint32_t frames, uint16_t firstMapped)
{
    Stream s = ImageModule(1, 1, 16, 16, frames, true, "PALETTE COLOR");
    for (uint16_t element : {0x1101, 0x1102, 0x1103})
        s.Header(0x0028, element, "US", 6).U16(2).U16(firstMapped).U16(8);
    for (uint16_t element : {0x1201, 0x1202, 0x1203})
        s.Element(0x0028, element, "OW", QByteArray("\x10\x20", 2));
    s.Header(0x7FE0, 0x0010, "OW", 2 * frames);
    for (uint32_t i = 0; i < frames; ++i)
        s.U16(uint16_t(i));
    return Part10(kExplicitLE, s.bytes);
}

// A cine of 16-bit palette colour whose three tables hold 65536 16-bit entries each (descriptor
// 0\0\16): entry i of table `colour` (0 red, 1 green, 2 blue) is PaletteCineEntry(colour, i), and
// pixel p of frame f (row by row) holds PaletteCineValue(f, p). 300 frames of 64 x 64 take 2.85 MB.
inline uint16_t PaletteCineEntry(int colour, uint32_t i)
{
    switch (colour) {
    case 0: return uint16_t(i);
    case 1: return uint16_t(65535 - i);
    default: return uint16_t(i * 40503u);
    }
}
inline uint16_t PaletteCineValue(uint32_t frame, uint32_t pixel)
{
    return uint16_t(frame * 4099u + pixel * 257u + (pixel >> 6) * 13u);
}
inline QByteArray PaletteCineFile(uint32_t frames, uint32_t side)
{
    Stream s = ImageModule(side, side, 16, 16, frames, true, "PALETTE COLOR");
    for (uint16_t element : {0x1101, 0x1102, 0x1103})
        s.Header(0x0028, element, "US", 6).U16(0).U16(0).U16(16);
    for (int colour = 0; colour < 3; ++colour) {
        s.Header(0x0028, uint16_t(0x1201 + colour), "OW", 2 * 65536);
        for (uint32_t i = 0; i < 65536; ++i)
            s.U16(PaletteCineEntry(colour, i));
    }
    s.Header(0x7FE0, 0x0010, "OW", 2 * frames * side * side);
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t p = 0; p < side * side; ++p)
            s.U16(PaletteCineValue(f, p));
    return Part10(kExplicitLE, s.bytes);
}

// About `size` bytes of empty items (8 bytes each) in one undefined-length sequence.
inline QByteArray EmptyItemsFile(uint64_t size)
{
    Stream s;
    s.Element(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7")
        .Element(0x0008, 0x0018, "UI", "1.2.3.4")
        .Element(0x0008, 0x0060, "CS", "OT")
        .Element(0x0010, 0x0010, "PN", "Items^Many");
    s.Header(0x0040, 0x0275, "SQ", 0xFFFFFFFFu);
    const uint64_t items = size / 8;
    Stream one;
    one.Item(0);
    s.bytes.reserve(qsizetype(s.bytes.size() + items * 8 + 64));
    for (uint64_t i = 0; i < items; ++i)
        s.bytes += one.bytes;
    s.SequenceEnd();
    return Part10(kExplicitLE, s.bytes);
}

// Encapsulated pixel data: an empty offset table and the fragments, each padded to even length
// (one a frame in a multi-frame file).
inline QByteArray EncapsulatedFragments(const std::vector<QByteArray>& fragments)
{
    Stream s;
    s.Header(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu).Item(0);
    for (QByteArray fragment : fragments) {
        if (fragment.size() % 2)
            fragment.append('\0');
        s.Item(uint32_t(fragment.size())).Raw(fragment);
    }
    s.SequenceEnd();
    return s.bytes;
}

// Encapsulated pixel data of one fragment.
inline QByteArray Encapsulated(const QByteArray& fragment)
{
    return EncapsulatedFragments({fragment});
}

// A lossless JPEG stream (SOF3, one component) whose frame header claims columns x rows
// samples of `precision` bits, followed by `scanBytes` bytes of entropy-coded data.
inline QByteArray LosslessJpegClaiming(uint16_t columns, uint16_t rows, uint8_t precision, int scanBytes)
{
    QByteArray j;
    auto u8 = [&](int v) { j.append(char(v & 0xFF)); };
    auto u16 = [&](int v) { u8(v >> 8); u8(v); };
    u16(0xFFD8);
    u16(0xFFC3);
    u16(11);
    u8(precision);
    u16(rows);
    u16(columns);
    u8(1);
    u8(1), u8(0x11), u8(0);
    // One DC table: one code of length 1 for category 0.
    u16(0xFFC4);
    u16(2 + 1 + 16 + 1);
    u8(0x00);
    u8(1);
    for (int i = 1; i < 16; ++i)
        u8(0);
    u8(0);
    u16(0xFFDA);
    u16(8);
    u8(1);
    u8(1), u8(0x00);
    u8(1), u8(0), u8(0);  // predictor 1, no point transform
    for (int i = 0; i < scanBytes; ++i)
        u8(0x00);
    u16(0xFFD9);
    return j;
}

// The 750-byte JPEG lossless file whose header and stream claim 46340 x 46340 16-bit samples.
inline QByteArray HugeClaimJpegFile(int total = 750)
{
    Stream s = ImageModule(46340, 46340, 16, 16, 1);
    const QByteArray head = Part10(kJpegLossless, s.bytes);
    const int overhead = int(head.size()) + 12 + 8 + 8 + 8;  // pixel header, two item headers, delimiter
    const QByteArray bare = LosslessJpegClaiming(46340, 46340, 16, 0);
    const int scan = std::max(0, total - overhead - int(bare.size()));
    return head + Encapsulated(LosslessJpegClaiming(46340, 46340, 16, scan));
}

// An RLE fragment header for one segment, then PackBits replicate runs (2 bytes each, 128 samples).
inline QByteArray RleReplicateFragment(int runs)
{
    QByteArray f(64, '\0');
    f[0] = 1;
    f[4] = 64;
    for (int i = 0; i < runs; ++i)
        f.append(char(-127)).append(char(0x40));
    return f;
}

// The 826-byte RLE file claiming 46340 x 46340 8-bit samples.
inline QByteArray HugeClaimRleFile(int total = 826)
{
    Stream s = ImageModule(46340, 46340, 8, 8, 1);
    const QByteArray head = Part10(kRle, s.bytes);
    const int overhead = int(head.size()) + 12 + 8 + 8 + 8 + 64;
    return head + Encapsulated(RleReplicateFragment(std::max(0, (total - overhead) / 2)));
}
// An 8 x 8 grey code stream of zeros, coded by our encoder: a few hundred bytes to declare other
// sizes with.
inline QByteArray SmallJpeg2000CodeStream()
{
    std::vector<uint8_t> zeros(64, 0);
    Jpeg2000EncodeInput input;
    input.pixels = zeros.data();
    input.width = 8;
    input.height = 8;
    std::vector<uint8_t> stream;
    if (!EncodeJpeg2000(input, false, 0.0, stream) || stream.size() < 40)
        return {};
    return QByteArray(reinterpret_cast<const char*>(stream.data()), qsizetype(stream.size()));
}

// A code stream (its size marker right after SOC, picture and tiles at the origin) made to declare
// another picture size and tile size; everything else stays as coded.
inline QByteArray Jpeg2000Declaring(QByteArray stream, uint32_t width, uint32_t height, uint32_t tileWidth,
                                    uint32_t tileHeight)
{
    const auto put = [&stream](qsizetype at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            stream[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    put(8, width);
    put(12, height);
    put(24, tileWidth);
    put(28, tileHeight);
    return stream;
}

// A JPEG 2000 file claiming 46340 x 46340 8-bit samples: the small code stream declaring that
// picture in one tile (a few hundred bytes in all).
inline QByteArray HugeClaimJpeg2000File()
{
    Stream s = ImageModule(46340, 46340, 8, 8, 1);
    return Part10("1.2.840.10008.1.2.4.90",
                  s.bytes + Encapsulated(Jpeg2000Declaring(SmallJpeg2000CodeStream(), 46340, 46340, 46340, 46340)));
}
// 194 bytes of JPEG 2000 code stream that a fuzzer made: its size marker declares 16,318,720 x
// 1024 signed 16-bit samples in tiles of 256 x 1024, 63,745 tiles, which the decoder would build
// while reading the header.
inline QByteArray HugeTileGridCodeStream()
{
    return QByteArray::fromBase64(
        "/0//UQApAAAA+QEAAAAEAAAAAAAAAAAAAAABAAAABAAAAAAAAAAAAAABjwEB/1IADAAAAAEABQQEAAD/XAAjIncedwB3AHbibwABS2Fr"
        "YWR1LTIuMv+QAAoAAAAAAIgAAf+TwEcVBfpNFOzfjVVuPxTwMDN/+hwOcBazYAsiEuwBwAOsQAOkwAOCe0ppmaoF0y8HRlxFLO6GTH8w"
        "LkUkPfe/iBEs7Wgs6giciBrAAmgA4QCUqwNU2dPGqDlfgICA/9k=");
}

// That code stream as the frame of a 1024 x 256 image of 16 bits, JPEG 2000 lossless.
inline QByteArray HugeTileGridJpeg2000File()
{
    return Part10("1.2.840.10008.1.2.4.90",
                  ImageModule(1024, 256, 16, 16, 1).bytes + Encapsulated(HugeTileGridCodeStream()));
}

// A .jp2 file around a code stream: signature, file type, a header (an image header box and a
// colour box, "colr") and the code stream box.
inline QByteArray Jp2FileAround(const QByteArray& codeStream, uint32_t width, uint32_t height, uint16_t components,
                                uint8_t bitsPerComponent)
{
    Stream s;
    s.littleEndian = false;
    s.U32(12).Raw("jP  ").U32(0x0D0A870A);
    s.U32(20).Raw("ftyp").Raw("jp2 ").U32(0).Raw("jp2 ");
    s.U32(8 + 22 + 15).Raw("jp2h");
    s.U32(22).Raw("ihdr").U32(height).U32(width).U16(components).Raw(QByteArray(1, char(bitsPerComponent)));
    s.Raw(QByteArray("\x07\x00\x00", 3));
    s.U32(15).Raw("colr").Raw(QByteArray("\x01\x00\x00", 3)).U32(components >= 3 ? 16 : 17);
    s.U32(uint32_t(8 + codeStream.size())).Raw("jp2c").Raw(codeStream);
    return s.bytes;
}

// A native NM file of `frames` frames of 64 x 64 (8 or 16 bits): two blobs of low counts (at most
// about 12) with Poisson noise on an empty field, the frames going through a pool of 61 draws, and
// the frame's number written in the low bits of its last row, so that every frame differs: about
// what a gamma camera's dynamic study holds. Blank: every sample 0.
inline QByteArray NmDynamicFile(uint32_t frames, uint16_t bits, bool blank)
{
    constexpr int kSide = 64;
    constexpr int kPool = 61;
    const int bytes = bits / 8;
    std::vector<std::array<uint16_t, kSide * kSide>> pool(blank ? 0 : kPool);
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    const auto uniform = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return double(seed >> 11) / double(1ull << 53);
    };
    for (int p = 0; p < kPool && !blank; ++p) {
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const double a = std::exp(-((x - 24) * (x - 24) + (y - 30) * (y - 30)) / 36.0);
                const double b = std::exp(-((x - 42) * (x - 42) + (y - 36) * (y - 36)) / 24.0);
                const double mean = 12.0 * (a * (0.4 + 0.01 * p) + b * (1.0 - 0.01 * p)) + 0.01;
                // Poisson by multiplying uniforms (means this small need a few draws).
                int count = 0;
                for (double product = uniform(), limit = std::exp(-mean); product > limit; product *= uniform())
                    ++count;
                pool[size_t(p)][size_t(y * kSide + x)] = uint16_t(count);
            }
        }
    }
    Stream s;
    s.Element(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.20")
        .Element(0x0008, 0x0018, "UI", "2.25.1234567890123456789")
        .Element(0x0008, 0x0060, "CS", "NM")
        .Element(0x0010, 0x0010, "PN", "NM^DYNAMIC")
        .Element(0x0010, 0x0020, "LO", "NM1")
        .Element(0x0020, 0x000D, "UI", "2.25.11")
        .Element(0x0020, 0x000E, "UI", "2.25.12")
        .US(0x0028, 0x0002, 1)
        .Element(0x0028, 0x0004, "CS", "MONOCHROME2")
        .Element(0x0028, 0x0008, "IS", QByteArray::number(frames))
        .US(0x0028, 0x0010, kSide)
        .US(0x0028, 0x0011, kSide)
        .US(0x0028, 0x0100, bits)
        .US(0x0028, 0x0101, bits)
        .US(0x0028, 0x0102, uint16_t(bits - 1))
        .US(0x0028, 0x0103, 0);
    const qsizetype frameBytes = kSide * kSide * bytes;
    s.Header(0x7FE0, 0x0010, bits == 8 ? "OB" : "OW", uint32_t(frames * frameBytes));
    QByteArray file = Part10(kExplicitLE, s.bytes, "1.2.840.10008.5.1.4.1.1.20");
    const qsizetype head = file.size();
    file.resize(head + qsizetype(frames) * frameBytes);
    // Each pool frame in the file's byte order, copied whole; the frame's number then goes in.
    std::vector<QByteArray> stored(blank ? 1 : kPool, QByteArray(frameBytes, '\0'));
    for (size_t p = 0; p < pool.size() && !blank; ++p)
        for (size_t i = 0; i < pool[p].size(); ++i) {
            stored[p][qsizetype(i) * bytes] = char(pool[p][i] & 0xFF);
            if (bytes == 2)
                stored[p][qsizetype(i) * 2 + 1] = char(pool[p][i] >> 8);
        }
    for (uint32_t k = 0; k < frames; ++k) {
        char* out = file.data() + head + qsizetype(k) * frameBytes;
        std::memcpy(out, stored[blank ? 0 : k % kPool].constData(), size_t(frameBytes));
        for (int b = 0; b < 15 && !blank; ++b)
            out[qsizetype((kSide - 1) * kSide + b) * bytes] = char((k >> b) & 1);
    }
    return file;
}

} // namespace crafted
