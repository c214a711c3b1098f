// The 16-bit-sample build of the JPEG encoder.
#include "imaging/JpegEncoder.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace jpegenc16
{
extern "C" {
#include "gdcmjpeg/16/jpeglib.h"
}
#include "imaging/JpegEncoderImpl.inc"
}

// RunBuild sends 13 to 16-bit samples here only with quality 0, since it refuses lossy quality for
// this build.
bool EncodeJpeg16(const JpegEncodeInput& input, std::vector<std::uint8_t>& out)
{
    // Encode comes from JpegEncoderImpl.inc compiled inside jpegenc16 against the 16-bit
    // jpeglib.h.
    return jpegenc16::Encode(input, out);
}
