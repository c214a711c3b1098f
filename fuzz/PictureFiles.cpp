// libFuzzer harness: picture files as File > Open reads them. The readers take a path, so the bytes
// go to a file in a memory-backed folder: through the one entry an open uses (which tells the kind
// by the bytes; named ".wbmp", the one kind told by its name), to the readers that take a name:
// ".tif" (the 16-bit TIFF reader), ".jp2" and ".j2k", and to the TIFF reader from memory. Our
// reading of a JPEG 2000 size marker, which guards the decoder, is held against the decoder's own.
// Every read is asked for a picture of at most a megapixel (fuzz/WorkBudget.h).

#include "fuzz/WorkBudget.h"
#include "imaging/ImagingLayer.h"
#include "imaging/Jpeg2000Header.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCImage.h"
#include "imaging/OpenJpegStream.h"
#include "imaging/PictureFiles.h"
#include "imaging/TiffReader.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace
{
QString& Folder()
{
    static QString folder;
    return folder;
}

QString Put(const char* name, const QByteArray& bytes)
{
    const QString path = Folder() + QLatin1Char('/') + QLatin1String(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    return path;
}

// A picture that was read is a whole image within the budget asked, that can be shown.
void Show(const std::unique_ptr<MCImage>& image)
{
    if (!image)
        return;
    if (image->IsEmpty() || image->GetWidth() <= 0 || image->GetHeight() <= 0
        || !IsValidImageBlock(image->GetBlock()))
        __builtin_trap();
    if (std::uint64_t(image->GetWidth()) * std::uint64_t(image->GetHeight()) > kFuzzMaxPixels) {
        std::fprintf(stderr, "a %dx%d picture was read beyond the budget\n", image->GetWidth(), image->GetHeight());
        __builtin_trap();
    }
    const QImage picture = RenderDisplayImage(*image, false);
    if (!picture.isNull() && (picture.width() != image->GetWidth() || picture.height() != image->GetHeight()))
        __builtin_trap();
}
// The decoder is only ever given streams whose size marker we read first: a header it reads must
// have one we find, declaring the same picture and tile grid (asked of the decoder only where the
// grid is cheap to build).
void CheckSizeMarkerAgrees(const QByteArray& bytes, Jpeg2000Wrapper wrapper)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::optional<Jpeg2000Geometry> ours = ReadJpeg2000Geometry(data, std::size_t(bytes.size()), wrapper);
    if (ours && ours->tiles * ours->components.size() > 4096)
        return;
    OpenJpegCodecPtr codec(opj_create_decompress(wrapper == Jpeg2000Wrapper::Jp2File ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    SilenceOpenJpeg(codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    OpenJpegInput input{data, std::uint64_t(bytes.size()), 0};
    OpenJpegStreamPtr stream = CreateOpenJpegReadStream(input);
    opj_image_t* raw = nullptr;
    if (!opj_setup_decoder(codec.get(), &parameters) || !stream || !opj_read_header(stream.get(), codec.get(), &raw)) {
        opj_image_destroy(raw);
        return;
    }
    const OpenJpegImagePtr image(raw);
    if (!ours)
        __builtin_trap();
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec.get());
    const bool same = info && image->x0 == ours->x0 && image->y0 == ours->y0 && image->x1 == ours->x1
        && image->y1 == ours->y1 && image->numcomps == ours->components.size() && info->tdx == ours->tileWidth
        && info->tdy == ours->tileHeight && std::uint64_t(info->tw) * info->th == ours->tiles;
    opj_destroy_cstr_info(&info);
    if (!same)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A folder in memory when the system has one: every input is written four times.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/orlinview-fuzz-XXXXXX")
                                                                      : QDir::tempPath() + QStringLiteral("/orlinview-fuzz-XXXXXX"));
    if (!dir.isValid())
        std::abort();
    Folder() = dir.path();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const QString tiff = Put("picture.tif", bytes);
    std::unique_ptr<MCImage> grey = ReadTiff16File(tiff, kFuzzMaxPixels);
    if (grey && grey->GetBitsPerPixel() != 16)
        __builtin_trap();
    Show(grey);
    // The TIFF reader over every kind libtiff reads, from memory: a picture or none, words only
    // without one, and never more decoded than was weighed.
    QByteArray held = bytes;
    QBuffer buffer(&held);
    buffer.open(QIODevice::ReadOnly);
    TiffReadResult any = ReadTiffPicture(buffer, TiffReadScope::Any, kFuzzMaxPixels);
    if ((any.image && !any.refusal.isEmpty()) || any.decodedBytes > any.weighedBytes)
        __builtin_trap();
    Show(any.image);
    // The entry gives a picture or, for a picture kind, the words why not; never both. It reads
    // the image library's kinds, TIFF and JPEG 2000 as an open does.
    const PictureFile picture = ReadPictureFile(Put("picture.wbmp", bytes), {}, kFuzzMaxPixels);
    if ((picture.image && !picture.refusal.isEmpty()) || (picture.kind == PictureKind::None && picture.image))
        __builtin_trap();
    Show(picture.image);

    // The JPEG 2000 reader by name, for bytes the entry did not take for JPEG 2000 (it decoded the
    // rest once already).
    if (picture.kind != PictureKind::Jpeg2000) {
        Show(ReadJpeg2000File(Put("picture.jp2", bytes), nullptr, kFuzzMaxPixels));
        Show(ReadJpeg2000File(Put("picture.j2k", bytes), nullptr, kFuzzMaxPixels));
    }
    CheckSizeMarkerAgrees(bytes, Jpeg2000Wrapper::Jp2File);
    CheckSizeMarkerAgrees(bytes, Jpeg2000Wrapper::CodeStream);
    return 0;
}
