#pragma once
// Single frames with graphic overlay planes, grey or palette colour, written byte by byte: the
// planes' bits and the pixels are known to the test, so the picture they make can be worked out
// without the program.
#include "common/CraftedFiles.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace crafted
{
// A graphic overlay plane of rows x columns whose bit (r, c) is set where `set` says, at an
// origin that is not 1,1 (the picture ignores it: planes start at its top-left corner).
struct Plane
{
    uint16_t rows, columns;
    std::function<bool(int, int)> set;
};

inline QByteArray OverlayElements(const std::vector<Plane>& planes)
{
    Stream s;
    uint16_t group = 0x6000;
    for (const Plane& p : planes) {
        s.US(group, 0x0010, p.rows).US(group, 0x0011, p.columns).Element(group, 0x0040, "CS", "G");
        s.Header(group, 0x0050, "SS", 4).U16(9).U16(uint16_t(-3));
        s.US(group, 0x0100, 1).US(group, 0x0102, 0);
        QByteArray bits(qsizetype((int(p.rows) * p.columns + 15) / 16 * 2), '\0');
        for (int r = 0; r < p.rows; ++r)
            for (int c = 0; c < p.columns; ++c)
                if (p.set(r, c)) {
                    const int k = r * p.columns + c;
                    bits[k / 8] = char(bits[k / 8] | (1 << (k % 8)));
                }
        s.Element(group, 0x3000, "OW", bits);
        group = uint16_t(group + 2);
    }
    return s.bytes;
}

// A rows x columns frame (8 or 16 bits, grey or palette colour) with the given overlay planes;
// pixel values are a pattern that differs from pixel to pixel.
inline QByteArray OverlayFrameFile(int rows, int columns, int bits, const char* photometric, const std::vector<Plane>& planes)
{
    Stream s = ImageModule(uint32_t(rows), uint32_t(columns), uint16_t(bits), uint16_t(bits == 16 ? 12 : 8), 1, true,
                           photometric);
    const bool palette = std::string(photometric) == "PALETTE COLOR";
    const int entries = bits == 16 ? 4096 : 256;
    if (palette) {
        for (uint16_t element : {0x1101, 0x1102, 0x1103})
            s.Header(0x0028, element, "US", 6).U16(uint16_t(entries == 4096 ? 4096 : 256)).U16(0).U16(16);
        for (int channel = 0; channel < 3; ++channel) {
            s.Header(0x0028, uint16_t(0x1201 + channel), "OW", uint32_t(2 * entries));
            for (int i = 0; i < entries; ++i)
                s.U16(uint16_t(((i * (channel * 37 + 11) + channel * 50) % 256) * 257));
        }
    } else if (bits == 16) {
        s.Element(0x0028, 0x1050, "DS", "1500").Element(0x0028, 0x1051, "DS", "2400");
    }
    s.Raw(OverlayElements(planes));
    const int bytes = bits / 8;
    s.Header(0x7FE0, 0x0010, bits == 16 ? "OW" : "OB", uint32_t((rows * columns * bytes + 1) / 2 * 2));
    QByteArray pixels(qsizetype((rows * columns * bytes + 1) / 2 * 2), '\0');
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int v = (c * 13 + r * 7 + (r * c) % 5) % (bits == 16 ? 4096 : 256);
            const int at = (r * columns + c) * bytes;
            pixels[at] = char(v & 0xFF);
            if (bytes == 2)
                pixels[at + 1] = char(v >> 8);
        }
    s.Raw(pixels);
    return Part10(kExplicitLE, s.bytes);
}

// The planes set into a display picture by their bits: the first drawn in (255,128,255), the
// second in (255,255,128), from the picture's top-left corner.
inline void SetPlanesByHand(QImage& picture, const std::vector<Plane>& planes)
{
    const QRgb colours[] = {qRgb(255, 128, 255), qRgb(255, 255, 128)};
    for (std::size_t i = 0; i < planes.size() && i < 2; ++i)
        for (int r = 0; r < planes[i].rows && r < picture.height(); ++r)
            for (int c = 0; c < planes[i].columns && c < picture.width(); ++c)
                if (planes[i].set(r, c))
                    picture.setPixel(c, r, colours[i]);
}
} // namespace crafted
