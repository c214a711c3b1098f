// The 8-bit-sample build of the JPEG adapter.
#include "imaging/JpegCodec.h"

#include <atomic>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace jpeg8
{
extern "C" {
#include "gdcmjpeg/8/jpeglib.h"
}
#include "imaging/JpegCodecImpl.inc"
}

// DecodeJpegStream calls this when SelectJpegBuild returns 8, meaning precision 2 to 8 without
// arithmetic or hierarchical coding, after checking the layout, output size and scan bound.
DecodeEnd DecodeJpeg8(const std::uint8_t* stream, std::size_t length, const FrameLayout& layout,
                      JpegColorTransform transform, std::uint8_t* output, std::size_t outputSize,
                      const std::atomic<bool>* stop, DecodeCount* progress)
{
    // Decode is defined by JpegCodecImpl.inc inside namespace jpeg8, so it is compiled against the
    // 8-bit jpeglib.h included just before it.
    return jpeg8::Decode(stream, length, layout, transform, output, outputSize, stop, progress);
}
