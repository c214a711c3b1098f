#pragma once
// libtiff's own RGBA read of a TIFF picture, the reference the TIFF tests compare the viewer with.

#include <QFile>
#include <QString>

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace libtiffref
{
// The whole picture, top row first: the grey (red) of each pixel, or its three colours; empty
// when libtiff cannot read it.
inline std::vector<std::uint8_t> RgbaOf(const QString& path, bool colour)
{
    struct Close
    {
        void operator()(TIFF* tiff) const { TIFFClose(tiff); }
    };
    std::unique_ptr<TIFF, Close> tiff(TIFFOpen(QFile::encodeName(path).constData(), "r"));
    if (!tiff)
        return {};
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    std::vector<std::uint32_t> raster(std::size_t(width) * height);
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 1))
        return {};
    std::vector<std::uint8_t> out;
    out.reserve(raster.size() * (colour ? 3 : 1));
    for (const std::uint32_t p : raster) {
        out.push_back(std::uint8_t(TIFFGetR(p)));
        if (colour) {
            out.push_back(std::uint8_t(TIFFGetG(p)));
            out.push_back(std::uint8_t(TIFFGetB(p)));
        }
    }
    return out;
}
} // namespace libtiffref
