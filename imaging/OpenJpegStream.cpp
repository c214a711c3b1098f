/*
 * Adapts in-memory buffers to OpenJPEG's stream callbacks. A read stream serves bytes from an
 * OpenJpegInput's data, length and position; a write stream grows an OpenJpegOutput's byte vector.
 * Both streams hold only a plain pointer to the caller's struct, with no free function, so that
 * struct must outlive the stream, and the callbacks move its position. SilenceOpenJpeg discards
 * the codec's info, warning and error messages.
 */
#include "imaging/OpenJpegStream.h"

#include <algorithm>
#include <cstring>

namespace
{
OPJ_SIZE_T ReadInput(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* in = static_cast<OpenJpegInput*>(user);
    // The read callbacks never move position past length, so this subtraction cannot wrap.
    const std::uint64_t left = in->length - in->position;
    if (left == 0)
        return static_cast<OPJ_SIZE_T>(-1);
    const std::uint64_t n = std::min<std::uint64_t>(count, left);
    std::memcpy(buffer, in->data + in->position, static_cast<std::size_t>(n));
    in->position += n;
    return static_cast<OPJ_SIZE_T>(n);
}

OPJ_OFF_T SkipInput(OPJ_OFF_T count, void* user)
{
    auto* in = static_cast<OpenJpegInput*>(user);
    if (count < 0)
        return -1;
    // A skip stops at the end and reports the bytes actually skipped: at position 90 of 100, a
    // skip of 50 moves 10 and returns 10.
    const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(count), in->length - in->position);
    in->position += n;
    return static_cast<OPJ_OFF_T>(n);
}

OPJ_BOOL SeekInput(OPJ_OFF_T offset, void* user)
{
    auto* in = static_cast<OpenJpegInput*>(user);
    // Seeking to exactly length is allowed and leaves the next read at end of stream.
    if (offset < 0 || std::uint64_t(offset) > in->length)
        return OPJ_FALSE;
    in->position = std::uint64_t(offset);
    return OPJ_TRUE;
}

OPJ_SIZE_T WriteOutput(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* o = static_cast<OpenJpegOutput*>(user);
    const std::uint64_t end = o->position + count;
    // Writes after a seek back overwrite in place; only writes past the end grow the vector.
    if (end > o->bytes.size())
        o->bytes.resize(static_cast<std::size_t>(end));  // vector growth is geometric
    std::memcpy(o->bytes.data() + o->position, buffer, count);
    o->position = end;
    return count;
}

OPJ_OFF_T SkipOutput(OPJ_OFF_T count, void* user)
{
    auto* o = static_cast<OpenJpegOutput*>(user);
    // A backward skip may not go before the start; a forward skip past the end zero-fills the gap,
    // so later writes land at the right offset.
    if (count < 0 && std::uint64_t(-count) > o->position)
        return -1;
    o->position = std::uint64_t(OPJ_OFF_T(o->position) + count);
    if (o->position > o->bytes.size())
        o->bytes.resize(static_cast<std::size_t>(o->position), 0);
    return count;
}

OPJ_BOOL SeekOutput(OPJ_OFF_T offset, void* user)
{
    auto* o = static_cast<OpenJpegOutput*>(user);
    if (offset < 0)
        return OPJ_FALSE;
    o->position = std::uint64_t(offset);
    if (o->position > o->bytes.size())
        o->bytes.resize(static_cast<std::size_t>(o->position), 0);
    return OPJ_TRUE;
}

void Quiet(const char*, void*) {}
}

void SilenceOpenJpeg(opj_codec_t* codec)
{
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, Quiet, nullptr);
}

OpenJpegStreamPtr CreateOpenJpegReadStream(OpenJpegInput& input)
{
    // The buffer need not exceed the stream: a small frame of a long multi-frame file then costs
    // no megabyte buffer of its own.
    const std::uint64_t buffer = std::clamp<std::uint64_t>(input.length, 4096, OPJ_J2K_STREAM_CHUNK_SIZE);
    OpenJpegStreamPtr stream(opj_stream_create(static_cast<OPJ_SIZE_T>(buffer), OPJ_TRUE));
    if (!stream)
        return nullptr;
    // With nullptr as the free function, the stream never releases the input.
    opj_stream_set_user_data(stream.get(), &input, nullptr);
    opj_stream_set_user_data_length(stream.get(), input.length);
    opj_stream_set_read_function(stream.get(), ReadInput);
    opj_stream_set_skip_function(stream.get(), SkipInput);
    opj_stream_set_seek_function(stream.get(), SeekInput);
    return stream;
}

OpenJpegStreamPtr CreateOpenJpegWriteStream(OpenJpegOutput& output)
{
    // OPJ_FALSE makes it an output stream; no length is set, since the output grows as it is
    // written.
    OpenJpegStreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!stream)
        return nullptr;
    opj_stream_set_user_data(stream.get(), &output, nullptr);
    opj_stream_set_write_function(stream.get(), WriteOutput);
    opj_stream_set_skip_function(stream.get(), SkipOutput);
    opj_stream_set_seek_function(stream.get(), SeekOutput);
    return stream;
}
