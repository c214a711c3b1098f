// The 8-bit-sample build of the JPEG encoder.
#include "imaging/JpegEncoder.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace jpegenc8
{
extern "C" {
#include "gdcmjpeg/8/jpeglib.h"
}
#include "imaging/JpegEncoderImpl.inc"
}

// Takes grey samples of up to 8 bits and every colour image.
bool EncodeJpeg8(const JpegEncodeInput& input, std::vector<std::uint8_t>& out)
{
    // Encode comes from JpegEncoderImpl.inc compiled inside jpegenc8 against the 8-bit jpeglib.h.
    return jpegenc8::Encode(input, out);
}
