// The 12-bit-sample build of the JPEG encoder.
#include "imaging/JpegEncoder.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace jpegenc12
{
extern "C" {
#include "gdcmjpeg/12/jpeglib.h"
}
#include "imaging/JpegEncoderImpl.inc"
}

// RunBuild sends samples of 9 to 12 bits here, lossy or lossless.
bool EncodeJpeg12(const JpegEncodeInput& input, std::vector<std::uint8_t>& out)
{
    // Encode comes from JpegEncoderImpl.inc compiled inside jpegenc12 against the 12-bit
    // jpeglib.h.
    return jpegenc12::Encode(input, out);
}
