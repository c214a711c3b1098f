#pragma once

#include <cstddef>
#include <cstdint>

// What the scans of a JPEG stream make the decoder do, read from the markers alone.
//
// A progressive (or multi-scan) stream is decoded scan by scan into a buffer of coefficients, and
// every scan makes the decoder visit every block of the components it holds, whether or not its
// data says anything about them: an end-of-band run covers a whole component in two bytes, and a
// scan whose data is missing is decoded from zeros. Hundreds of such scans in a few kilobytes hold
// the decoder for seconds. The walk counts that work as the decoder would meet it (it stops where
// the decoder stops, skips what the decoder skips) so a stream can be refused before any decoder
// is made for it.
struct JpegScanWork
{
    // False when the walk cannot tell what the decoder would do (a marker it does not know, a
    // segment that breaks the syntax): such a stream is refused.
    bool readable = false;
    // The stream's own picture, from its frame header (0 when it has none).
    int width = 0;
    int height = 0;
    int components = 0;
    bool progressive = false;
    bool lossless = false;
    int scans = 0;
    // Blocks (samples for a lossless stream) of one pass over every component's own grid.
    std::uint64_t passBlocks = 0;
    // The decoder's work for every scan, in units of one block visited (see JpegScans.cpp).
    std::uint64_t work = 0;
    // The work the stream is allowed for its picture's size.
    std::uint64_t bound = 0;
    // The walk stopped as soon as the work passed the bound.
    bool overBound = false;
    // The walk ended where the bytes did, before the end-of-image marker or anything else that
    // ends it: walked over more of the stream, it would have gone on.
    bool bytesEnded = false;
};

// Bytes of the buffer of coefficients the decoder fills before it makes any pixel: a stream of
// several scans (a progressive one) is decoded first into every block's 64 coefficients, two bytes
// each, which is more than the picture itself for colour not subsampled. 0 for a stream of one
// scan or a lossless one, decoded straight to its samples.
std::uint64_t JpegCoefficientBytes(const JpegScanWork& work);

// Walks the markers of a whole stream (it starts with SOI) up to its end-of-image marker or the end
// of the bytes, and stops early once the work passes the bound.
JpegScanWork WalkJpegScans(const std::uint8_t* stream, std::size_t length);

// True when the walk could read the stream and its scans' work is within what a plain picture of
// its size takes, by a margin. A stream without any scan is within (the decoder has nothing to do).
bool JpegScansWithinBound(const std::uint8_t* stream, std::size_t length);

// The streams of one picture decoded one after the other (the tiles or strips of a TIFF): each is
// held to its own bound as it is walked, and together they are held to the bound of all their blocks
// with one allowance for the picture, so that hundreds of small streams each within their own
// allowance do not add up to seconds of work.
class JpegScansTally
{
public:
    // A stream the walk cannot read adds nothing (the decoder stops where the walk does).
    void Add(const JpegScanWork& work);
    // A stream was over its own bound, or the streams together are over theirs.
    bool OverBound() const;
    std::uint64_t Streams() const { return m_streams; }
    std::uint64_t Scans() const { return m_scans; }
    std::uint64_t Work() const { return m_work; }
    std::uint64_t Bound() const;

private:
    std::uint64_t m_streams = 0;
    std::uint64_t m_scans = 0;
    std::uint64_t m_work = 0;
    std::uint64_t m_blocks = 0;
    bool m_streamOver = false;
};

// The scans of a stream within the bound, -1 for a stream refused. For the decoder adapter
// (JpegCodecImpl.inc), which stops the decoder at a scan beyond them; it is compiled inside a
// namespace of each library build and declares this itself, hence C linkage.
extern "C" int JpegScansToDecode(const std::uint8_t* stream, std::size_t length);
