#pragma once

// Reads a packed DIB through Qt's own BMP decoder, an implementation
// independent of ours: the DIB gets a 14-byte file header and is decoded
// as a .bmp file.

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <span>

inline QImage DecodeDibAsBmp(std::span<const std::uint8_t> dib, std::uint32_t bitsOffset)
{
    QByteArray file;
    const std::uint32_t fileSize = static_cast<std::uint32_t>(14 + dib.size());
    const std::uint32_t offset = 14 + bitsOffset;
    auto put16 = [&](std::uint16_t v) {
        file.append(char(v & 0xFF));
        file.append(char(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        put16(std::uint16_t(v & 0xFFFF));
        put16(std::uint16_t(v >> 16));
    };
    file.append("BM");
    put32(fileSize);
    put32(0);
    put32(offset);
    file.append(reinterpret_cast<const char*>(dib.data()), static_cast<qsizetype>(dib.size()));
    return QImage::fromData(file, "BMP");
}
