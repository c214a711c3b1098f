#pragma once
// What one input may cost a harness. The readers' own bounds let a small file decode pictures of
// tens of megapixels (what its bytes answer for); under the sanitizers and the fuzzer's tracing
// such a picture takes seconds, and on a loaded machine past the 10 s an input is given. So the
// harnesses ask for less: the work per input stays well below the limit, and an input that still
// reaches it is slow out of proportion to what it shows.

#include <cstdint>

// Pictures read: at most a megapixel (1024 x 1024), refused by the readers before they decode.
inline constexpr std::uint64_t kFuzzMaxPixels = std::uint64_t(1) << 20;
// DICOM frames: all frames of a file at most this many bytes decoded (as imaging/DecodeWeight.h
// counts them), weighed by the file before any is decoded.
inline constexpr std::uint64_t kFuzzMaxDecodedBytes = std::uint64_t(2) << 20;
// Display pictures, each drawn several ways: at most 512 x 512.
inline constexpr std::uint64_t kFuzzMaxDrawnPixels = std::uint64_t(1) << 18;
// Files opened to be drawn: all frames at most one drawn picture's worth (512 x 512 at 4 bytes).
// Only the first frame is drawn; the decode of many frames is the frame harness's to try.
inline constexpr std::uint64_t kFuzzMaxDrawnDecodedBytes = std::uint64_t(1) << 20;
