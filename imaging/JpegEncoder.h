#pragma once

#include <cstdint>
#include <vector>

class CDicomHeader;
class CDicomTag;
class MCImage;

// Rows of samples handed to one build of the JPEG encoder.
struct JpegEncodeInput
{
    const std::uint8_t* pixels = nullptr;  // rows of width * bytesPerPixel bytes, no padding
    std::int32_t width = 0;
    std::int32_t height = 0;
    int components = 1;      // 1 grey or 3 RGB
    int bytesPerPixel = 1;   // 1, 3 or 4 for bytes (the first `components` are used), 2 for words
    int bytesPerSample = 1;  // 1: byte samples; 2: little-endian words (one component)
    int sampleBits = 8;      // samples are masked to this many bits
    int quality = 0;         // 1..100 lossy, 0 lossless (predictor 1)
    bool keepRgb = false;    // lossy colour coded as R, G, B (no YCbCr transform), as lossless always is
};

// Each build reports a library error as false; nothing is written to out then.
bool EncodeJpeg8(const JpegEncodeInput& input, std::vector<std::uint8_t>& out);
bool EncodeJpeg12(const JpegEncodeInput& input, std::vector<std::uint8_t>& out);
bool EncodeJpeg16(const JpegEncodeInput& input, std::vector<std::uint8_t>& out);

// One JPEG stream of an image's pixels. bits: 8 grey bytes, 24 RGB bytes, 32
// four-byte pixels coded as RGB, 12 or 14/16 grey words through the 12-bit and
// 16-bit builds; bits from 9 to 11 use the 12-bit build, 13 and 15 the 16-bit
// build (samples masked to bits). quality 0 is lossless, 1..100 lossy. False for
// other bits, a size that does not fit, or a library error; out is then untouched.
bool EncodeJpegStream(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, int bits,
                      int quality, std::vector<std::uint8_t>& out);

// An edited image as the JPEG fragment of frame `index` of the pixel data
// element, for the file described by header (lossy: the header's JPEG quality;
// lossless: predictor 1). The image is not changed. False, with the fragment
// unchanged, when the element or image is missing or encoding fails.
bool EncodeJpegLossyFrame(const MCImage& image, const CDicomHeader& header, CDicomTag* pixel, std::uint32_t index);
bool EncodeJpegLosslessFrame(const MCImage& image, const CDicomHeader& header, CDicomTag* pixel, std::uint32_t index);
