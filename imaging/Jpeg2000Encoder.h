#pragma once

#include <cstdint>
#include <vector>

class CDicomHeader;
class CDicomTag;
class MCImage;

// Samples handed to the JPEG 2000 encoder: interleaved pixels without row padding.
struct Jpeg2000EncodeInput
{
    const std::uint8_t* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    int components = 1;     // 1 grey or 3 sRGB
    int precision = 8;      // 8: byte samples; 16: little-endian words (one component)
    bool isSigned = false;  // grey samples read as two's complement
    int bytesPerPixel = 1;  // 1, 2, 3 or 4 (three components take the first three bytes)
};

// The compression-ratio target of a quality 1..100: 0 (none) for 100, else
// 10 - (quality + 1) / 10.
double Jpeg2000RateForQuality(int quality);

// One quality layer, rate allocation by distortion ratio with the given ratio
// target (0: none, reversible coding), the multiple-component transform for
// three components. jp2File: the JP2 file format, else a raw codestream.
// False on any library failure; out is untouched then.
bool EncodeJpeg2000(const Jpeg2000EncodeInput& input, bool jp2File, double rate, std::vector<std::uint8_t>& out);

// An edited image as the codestream fragment of frame `index` of the pixel data
// element (lossy: the rate of the header's JPEG quality; lossless: no target).
// The image is not changed. False, with the fragment unchanged, on failure.
bool EncodeJpeg2000LossyFrame(std::uint32_t index, const CDicomHeader& header, CDicomTag* pixel, const MCImage& image);
bool EncodeJpeg2000LosslessFrame(std::uint32_t index, const CDicomHeader& header, CDicomTag* pixel,
                                 const MCImage& image);
