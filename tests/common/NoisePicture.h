#pragma once
// A square colour picture of noise: compressed, it still takes many reads, rows of blocks and tiles,
// so that a reader tells many pieces of a small file.

#include <QImage>

#include <cstdint>

inline QImage NoisePicture(int side)
{
    QImage noise(side, side, QImage::Format_RGB888);
    std::uint32_t state = 12345;
    for (int y = 0; y < side; ++y) {
        uchar* row = noise.scanLine(y);
        for (int x = 0; x < side * 3; ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = uchar(state >> 24);
        }
    }
    return noise;
}
