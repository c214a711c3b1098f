#pragma once

#include "dicom/ImageGeometry.h"

#include <QString>

#include <cstdint>

// What opening a file costs follows the size of the pictures it declares, not its bytes: an empty
// JPEG 2000 stream, a GIF screen or a progressive JPEG of one scan declares a picture of any size
// in a few dozen bytes, and the decoder then allocates and works through all of it. So a file is
// weighed as a whole before anything of it is decoded: what all its frames (or its picture) take
// in memory as the program keeps them, stretched as they are shown, and what the decoder holds
// beside them while it works (JPEG 2000's 32-bit samples, the coefficients of a JPEG of several
// scans), must fit one free allowance per file, and beyond it be paid for by the file's bytes at a
// ratio no real content reaches. Frames decoded side by side each hold their decoder's memory: a
// file's frames decode no more at once than its weighing counted (CDicomFile::GetFramesDecodedAtOnce).
//
// The allowance: the costliest decoder per byte kept is OpenJPEG's, about 40 ns and 4 bytes for each
// sample of an 8-bit picture that holds nothing; 8 MiB of such samples cost it about 0.35 s, and a
// colour picture read by the image library (4 bytes a pixel) far less.
// The ratio: real content stays well below it. Photographs at JPEG quality 90 take about 25 bytes
// kept per byte of file, blank nuclear medicine frames in JPEG 2000 or RLE 50 to 70, JPEG 2000 at
// the encoder's highest usual ratio (1000:1 on 12-bit samples kept in 16 bits) about 1,350, and
// about 4,000 with the decoder's samples of a frame decoded whole: such a frame is taken within the
// free allowance (about 1.4 million pixels), beyond it the decoder's memory is not paid for.
constexpr std::uint64_t kFreeDecodedBytes = std::uint64_t(8) << 20;
constexpr std::uint64_t kDecodedBytesPerFileByte = 2048;

// Whether a file of fileBytes bytes may be decoded to decodedBytes (every frame, as kept and shown).
constexpr bool FileAnswersForDecoded(std::uint64_t decodedBytes, std::uint64_t fileBytes)
{
    return decodedBytes <= kFreeDecodedBytes
        || (decodedBytes - kFreeDecodedBytes - 1) / kDecodedBytesPerFileByte < fileBytes;
}

// Bytes `frames` pictures of width x height take at bytesPerPixel, stretched by the aspect ratio;
// at most the largest 64-bit value.
std::uint64_t DecodedBytesOf(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel,
                             std::uint64_t frames = 1, double aspectRatio = 0.0);

// The words of a refusal, for a message that names the file before them, e.g. "its 8192 x 8192
// picture would take 64.0 MB in memory, far more than its 179 bytes can hold".
QString DecodedBeyondBytesReason(std::uint64_t width, std::uint64_t height, std::uint64_t frames,
                                 std::uint64_t decodedBytes, std::uint64_t fileBytes);

// The words of a file refused whole for its frames, e.g. "its 100000 frames would take 312.5 MB in
// memory, far more than its 100662 bytes can hold".
QString FramesBeyondBytesReason(std::uint64_t frames, std::uint64_t heldBytes, std::uint64_t fileBytes);

// The words of a file whose compressed frames ask the decoder for more structures than its bytes
// answer for, e.g. "its 500 JPEG 2000 frames would ask the decoder for 32768000 code-blocks and
// precincts, far more than its 48678 bytes can hold".
QString DecoderWorkBeyondBytesReason(std::uint64_t frames, const QString& what, std::uint64_t count,
                                     std::uint64_t fileBytes);

// The words of a JPEG 2000 stream the decoder is not given (Jpeg2000StreamFaultOf): a picture
// file's, or a DICOM file's of one frame, "its JPEG 2000 coding would ask far more of the decoder
// than its 9844 bytes can hold" (the file's bytes); of several frames, the first frame's, with the
// frame's bytes. Empty for a stream that is neither too costly nor cut.
enum class Jpeg2000StreamFault;
QString Jpeg2000StreamFaultReason(Jpeg2000StreamFault fault, std::uint64_t frames, std::uint64_t bytes);

// The words of a picture file its reader could not read: "its TIFF picture could not be read",
// then the first line of what the decoding library said of it ("its JPEG picture could not be read:
// Premature end of JPEG file").
QString UnreadablePictureReason(const QString& kind, const QString& librarySaid = QString());

// The words of a JPEG stream whose scans would ask far more of the decoder than its picture
// needs, e.g. "the scans of its JPEG stream would ask far more of the decoder than its 256 x 256
// picture needs"; `what` names the streams ("its JPEG stream", "its 300 JPEG tiles of 256 x 256").
QString JpegScansBeyondPictureReason(const QString& what, std::uint64_t width, std::uint64_t height);
