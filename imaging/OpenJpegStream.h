#pragma once

#include <openjpeg.h>

#include <cstdint>
#include <memory>
#include <vector>

// Owning handles for the OpenJPEG objects.
struct OpenJpegCodecDeleter
{
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct OpenJpegStreamDeleter
{
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct OpenJpegImageDeleter
{
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using OpenJpegCodecPtr = std::unique_ptr<opj_codec_t, OpenJpegCodecDeleter>;
using OpenJpegStreamPtr = std::unique_ptr<opj_stream_t, OpenJpegStreamDeleter>;
using OpenJpegImagePtr = std::unique_ptr<opj_image_t, OpenJpegImageDeleter>;

// Bytes the library reads from; must outlive the stream made over it.
struct OpenJpegInput
{
    const std::uint8_t* data = nullptr;
    std::uint64_t length = 0;
    std::uint64_t position = 0;
};

// Bytes the library writes to; must outlive the stream made over it. The
// stream buffers, so read `bytes` only after the stream is destroyed.
struct OpenJpegOutput
{
    std::vector<std::uint8_t> bytes;
    std::uint64_t position = 0;
};

// The library's messages go nowhere: failures are reported by return values.
void SilenceOpenJpeg(opj_codec_t* codec);

// A read stream over `input`; null when the library cannot make one.
OpenJpegStreamPtr CreateOpenJpegReadStream(OpenJpegInput& input);

// A write stream into `output`; null when the library cannot make one.
OpenJpegStreamPtr CreateOpenJpegWriteStream(OpenJpegOutput& output);
