#pragma once

// JPEG streams of chosen scans, written byte by byte: a frame header, one quantisation table, a
// DC Huffman table whose one code is "0" (difference 0) and an AC table of the end-of-band runs
// EOB0..EOB14 (four-bit codes, 1110 for EOB14), then the scans as given. For the tests and the
// benchmarks of the scans' bound.

#include "common/CraftedFiles.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace crafted
{
struct JpegScanPlan
{
    std::vector<int> components;  // identifiers, 1-based as the frame writes them
    int ss = 0;
    int se = 0;
    int ah = 0;
    int al = 0;
    QByteArray data;  // entropy-coded bytes, stuffed already
};

struct JpegFramePlan
{
    int width = 8;
    int height = 8;
    int precision = 8;
    int marker = 0xC2;  // SOF2: progressive, Huffman
    int components = 1;
    int lumaH = 1;      // sampling factors of the first component (the others are 1 x 1)
    int lumaV = 1;
};

inline QByteArray JpegSegment(int marker, const QByteArray& body)
{
    QByteArray s;
    s.append(char(0xFF)).append(char(marker));
    const int length = int(body.size()) + 2;
    s.append(char(length >> 8)).append(char(length & 0xFF));
    return s + body;
}

inline QByteArray JpegFrameHeader(const JpegFramePlan& f)
{
    QByteArray sof;
    sof.append(char(f.precision)).append(char(f.height >> 8)).append(char(f.height & 0xFF));
    sof.append(char(f.width >> 8)).append(char(f.width & 0xFF)).append(char(f.components));
    for (int c = 0; c < f.components; ++c)
        sof.append(char(c + 1)).append(char(c == 0 ? (f.lumaH << 4 | f.lumaV) : 0x11)).append(char(0));
    QByteArray dqt(1, char(0));
    dqt.append(QByteArray(64, char(1)));
    QByteArray dcTable(1, char(0x00));
    dcTable.append(char(1)).append(QByteArray(15, char(0))).append(char(0));
    QByteArray acTable(1, char(0x10));
    acTable.append(QByteArray(3, char(0))).append(char(15)).append(QByteArray(12, char(0)));
    for (int r = 0; r <= 14; ++r)
        acTable.append(char(r << 4));
    return QByteArray("\xFF\xD8", 2) + JpegSegment(0xDB, dqt) + JpegSegment(f.marker, sof) + JpegSegment(0xC4, dcTable)
        + JpegSegment(0xC4, acTable);
}

inline QByteArray JpegScanHeader(const JpegScanPlan& s)
{
    QByteArray sos(1, char(s.components.size()));
    for (int id : s.components)
        sos.append(char(id)).append(char(0x00));
    sos.append(char(s.ss)).append(char(s.se)).append(char(s.ah << 4 | s.al));
    return JpegSegment(0xDA, sos);
}

inline QByteArray JpegStream(const JpegFramePlan& f, const std::vector<JpegScanPlan>& scans, bool endOfImage = true)
{
    QByteArray out = JpegFrameHeader(f);
    for (const JpegScanPlan& s : scans)
        out += JpegScanHeader(s) + s.data;
    if (endOfImage)
        out.append("\xFF\xD9", 2);
    return out;
}

// Bits written most significant first, padded with ones, 0xFF followed by a stuffed zero.
struct BitWriter
{
    QByteArray bytes;
    uint32_t buffer = 0;
    int count = 0;
    void Put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            buffer = buffer << 1 | ((value >> i) & 1);
            if (++count == 8) {
                bytes.append(char(buffer));
                if (buffer == 0xFF)
                    bytes.append(char(0));
                buffer = 0;
                count = 0;
            }
        }
    }
    QByteArray Finish()
    {
        while (count != 0)
            Put(1, 1);
        return bytes;
    }
};

// A DC scan's data that codes a difference of 0 for each of `blocks` blocks: one bit each.
inline QByteArray ZeroDcData(uint64_t blocks)
{
    return QByteArray(qsizetype((blocks + 7) / 8), char(0));
}

// An AC scan's data whose end-of-band runs (EOB14 with 14 one bits: 32767 blocks each) cover
// `blocks` blocks: a few bytes for a whole component.
inline QByteArray EndOfBandRunData(uint64_t blocks)
{
    BitWriter w;
    for (uint64_t covered = 0; covered < blocks; covered += 32767) {
        w.Put(0xE, 4);
        w.Put(0x3FFF, 14);
    }
    return w.Finish();
}

// A progressive picture of `components` components 1 x 1 sampled: a first DC scan of every
// component whose data codes every block, then `refinements` refinement scans of coefficients 1-63,
// one component after another, each an end-of-band run over the whole component (as the 2,200 x
// 2,200 frame of the cost inputs). Decodes to mid-grey.
inline QByteArray RefinementScansStream(int width, int height, int components, int refinements, int precision = 8)
{
    JpegFramePlan f;
    f.width = width;
    f.height = height;
    f.components = components;
    f.precision = precision;
    const uint64_t blocks = uint64_t((width + 7) / 8) * uint64_t((height + 7) / 8);
    std::vector<int> all;
    for (int c = 1; c <= components; ++c)
        all.push_back(c);
    std::vector<JpegScanPlan> scans;
    scans.push_back({all, 0, 0, 0, 1, ZeroDcData(blocks * uint64_t(components))});
    const QByteArray run = EndOfBandRunData(blocks);
    for (int i = 0; i < refinements; ++i)
        scans.push_back({{1 + i % components}, 1, 63, 1, 0, run});
    return JpegStream(f, scans);
}

// A progressive picture of `scans` DC scans of every component, none with any data (the decoder
// supplies zeros), as the 5,700 x 5,700 picture of the cost inputs.
inline QByteArray EmptyDcScansStream(int width, int height, int components, int scans)
{
    JpegFramePlan f;
    f.width = width;
    f.height = height;
    f.components = components;
    std::vector<int> all;
    for (int c = 1; c <= components; ++c)
        all.push_back(c);
    return JpegStream(f, std::vector<JpegScanPlan>(size_t(scans), JpegScanPlan{all, 0, 0, 0, 0, {}}));
}

// A progressive 256 x 256 grey picture of `scans` DC scans, the first coding each of its 1,024
// blocks, the others empty: 512 such scans are at the bound of the scans' work, 513 over it.
inline QByteArray GreyDcScansStream(int scans)
{
    JpegFramePlan f;
    f.width = 256;
    f.height = 256;
    std::vector<JpegScanPlan> list(size_t(scans), JpegScanPlan{{1}, 0, 0, 0, 0, {}});
    list.front().data = ZeroDcData(1024);
    return JpegStream(f, list);
}

// The stream as the one frame of a DICOM file: grey, or RGB for three components.
inline QByteArray JpegFrameFile(const QByteArray& stream, uint32_t rows, uint32_t columns, int components,
                                uint16_t bitsStored, const char* transferSyntax = "1.2.840.10008.1.2.4.51")
{
    const uint16_t allocated = bitsStored > 8 ? 16 : 8;
    Stream s;
    s.Element(0x0008, 0x0060, "CS", "OT")
        .US(0x0028, 0x0002, uint16_t(components))
        .Element(0x0028, 0x0004, "CS", components == 3 ? "RGB" : "MONOCHROME2");
    if (components == 3)
        s.US(0x0028, 0x0006, 0);
    s.Element(0x0028, 0x0008, "IS", "1")
        .US(0x0028, 0x0010, uint16_t(rows))
        .US(0x0028, 0x0011, uint16_t(columns))
        .US(0x0028, 0x0100, allocated)
        .US(0x0028, 0x0101, bitsStored)
        .US(0x0028, 0x0102, uint16_t(bitsStored - 1))
        .US(0x0028, 0x0103, 0);
    return Part10(transferSyntax, s.bytes + Encapsulated(stream));
}
} // namespace crafted
