#pragma once
// Multi-frame files for the tests of the previews: a small 8-bit grey run of distinct frames
// written by pydicom, compressed by the reference encoders (dcmcjpeg, gdcmconv), copies whose
// frames after the first cannot be decoded, and the first frame as the reference decoders give it.

#include "common/PydicomFixtures.h"
#include "common/ReferenceTools.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>

namespace previewfixture
{
constexpr int kRows = 64;
constexpr int kColumns = 80;
constexpr int kFrames = 4;

// Each frame a different ramp with noise (so no two frames and no two codings agree by chance).
inline bool WriteNative(const QString& path, int frames = kFrames)
{
    return pyfixture::Run(R"PY(
rows, cols, frames = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
ds = base(rows, cols, 8, 0, 'MONOCHROME2')
ds.Modality = 'XA'
ds.NumberOfFrames = frames
rng = np.random.default_rng(11)
y, x = np.mgrid[0:rows, 0:cols]
data = np.stack([np.clip(40 + 25 * f + x + y // 2 + rng.normal(0, 4, (rows, cols)), 0, 255) for f in range(frames)])
ds.PixelData = data.astype(np.uint8).tobytes()
save(ds, sys.argv[1])
)PY",
                           {path, QString::number(kRows), QString::number(kColumns), QString::number(frames)});
}

struct Coding
{
    const char* name;
    const char* program;
    QStringList options;
    // The reference decoder: program and options before the input and output paths.
    const char* decoder;
    QStringList decoderOptions;
};

// One fragment a frame and a filled offset table, as the encoders write them by default, and
// JPEG lossless cut into fragments of 1 KB with and without the table.
inline const Coding kBaseline{"baseline", "dcmcjpeg", {"+eb"}, "dcmdjpeg", {}};
inline const Coding kLossless{"lossless", "dcmcjpeg", {"+e1"}, "dcmdjpeg", {}};
inline const Coding kJpeg2000{"jpeg2000", "gdcmconv", {"--j2k"}, "gdcmconv", {"--raw"}};
inline const Coding kLosslessFragments{"lossless-fragments", "dcmcjpeg", {"+e1", "+fs", "1"}, "dcmdjpeg", {}};
inline const Coding kLosslessFragmentsNoTable{"lossless-fragments-no-table", "dcmcjpeg", {"+e1", "+fs", "1", "-ot"},
                                              "dcmdjpeg", {}};

inline bool Encode(const Coding& coding, const QString& native, const QString& out)
{
    return reftools::Run(coding.program, coding.options + QStringList{native, out});
}

// The first frame's samples as the coding's reference decoder gives them; empty on failure.
inline QByteArray ReferenceFirstFrame(const Coding& coding, const QString& encoded)
{
    // dcmdump names the file it wrote in a value it cuts beyond 64 characters: a short folder.
    QTemporaryDir folder(QDir::tempPath() + "/ref-XXXXXX");
    const QString decoded = folder.filePath("f.dcm");
    if (!folder.isValid() || !reftools::Run(coding.decoder, coding.decoderOptions + QStringList{encoded, decoded}))
        return {};
    return reftools::DumpPixelData(decoded, folder.filePath("d")).left(kRows * kColumns);
}

struct Fragment
{
    qsizetype at = 0;      // value offset in the file
    uint32_t length = 0;
};

// The fragments of the top-level encapsulated pixel data of an explicit VR little endian file
// (offset table first); empty when the bytes hold none.
inline QList<Fragment> Fragments(const QByteArray& file)
{
    static const QByteArray kPixelData("\xE0\x7F\x10\x00OB\x00\x00\xFF\xFF\xFF\xFF", 12);
    auto le32 = [&](qsizetype at) {
        return uint32_t(uint8_t(file[at])) | uint32_t(uint8_t(file[at + 1])) << 8 | uint32_t(uint8_t(file[at + 2])) << 16
            | uint32_t(uint8_t(file[at + 3])) << 24;
    };
    QList<Fragment> items;
    qsizetype at = file.lastIndexOf(kPixelData);
    if (at < 0)
        return {};
    at += kPixelData.size();
    while (at + 8 <= file.size() && file.mid(at, 4) == QByteArray("\xFE\xFF\x00\xE0", 4)) {
        const uint32_t length = le32(at + 4);
        items.push_back({at + 8, length});
        at += 8 + qsizetype(length);
    }
    return items;
}

// A copy of an encapsulated file whose fragments after the first frame's hold zeros: every frame
// but the first is undecodable, the file's structure (items, lengths, offset table) unchanged.
// The first frame ends where the offset table's second entry points, or after one fragment.
inline bool SpoilFramesAfterFirst(const QString& from, const QString& to)
{
    QByteArray file = reftools::ReadAll(from);
    const QList<Fragment> items = Fragments(file);
    if (items.size() < 3)
        return false;
    qsizetype firstFrameEnd = items[2].at - 8;  // the second fragment's item
    if (items[0].length >= 8) {
        const qsizetype table = items[0].at;
        const uint32_t second = uint32_t(uint8_t(file[table + 4])) | uint32_t(uint8_t(file[table + 5])) << 8
            | uint32_t(uint8_t(file[table + 6])) << 16 | uint32_t(uint8_t(file[table + 7])) << 24;
        firstFrameEnd = items[1].at - 8 + qsizetype(second);
    }
    int spoiled = 0;
    for (qsizetype k = 1; k < items.size(); ++k) {
        if (items[k].at - 8 < firstFrameEnd)
            continue;
        file.replace(items[k].at, items[k].length, QByteArray(items[k].length, '\0'));
        ++spoiled;
    }
    QFile out(to);
    return spoiled > 0 && out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
}
}  // namespace previewfixture
