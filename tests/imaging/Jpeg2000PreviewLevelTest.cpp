// A preview of a JPEG 2000 picture or DICOM frame is decoded with the finest wavelet levels left
// out: as many as keep both sides at least the picture fitted into the preview, and fewer than the
// resolutions of every tile-component (a tile's own COD or COC counts). opj_decompress -r says
// both what the level gives and that one level more would not do.

#include "common/CraftedJpeg2000.h"
#include "common/ReferenceTools.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"

#include <gtest/gtest.h>

#include <QSize>
#include <QTemporaryDir>

#include <cstdint>

namespace
{
using crafted::Be16;
using crafted::Jpeg2000Marker;

// COD's body with `decompositions` levels (code-blocks of 64 x 64), for a tile-part header.
QByteArray CodingStyle(uint8_t decompositions)
{
    crafted::Jpeg2000Coding c;
    c.decompositions = decompositions;
    c.blockWidth = c.blockHeight = 6;
    return Jpeg2000Marker(0xFF52, crafted::Jpeg2000CodingStyleBody(c));
}

// COC of component 0 with `decompositions` levels (code-blocks of 64 x 64).
QByteArray ComponentStyle(uint8_t decompositions)
{
    QByteArray body;
    body.append('\0').append('\0').append(char(decompositions)).append('\x04').append('\x04').append('\0').append('\x01');
    return Jpeg2000Marker(0xFF53, body);
}

struct Case
{
    const char* name;
    uint32_t width, height;
    uint32_t tile;  // 0: one tile
    uint8_t decompositions;
    QByteArray mainMarkers, tilePartMarkers;
    QSize within;
    unsigned levels;  // left out
};

// opj_decompress's picture with `reduce` levels left out; false when it refuses that many.
bool OpjReduced(const QString& input, unsigned reduce, const QString& output, reftools::Pnm& out)
{
    QFile::remove(output);
    return reftools::Run(QStringLiteral("opj_decompress"), {"-i", input, "-o", output, "-r", QString::number(reduce)})
        && reftools::ReadPnm(output, out);
}
} // namespace

TEST(Jpeg2000PreviewLevel, LeavesOutAsManyLevelsAsThePreviewAndEveryTileAllow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QSize dialog(128, 128);
    const Case cases[] = {
        // 1024 / 2^3 is the preview's side exactly: three levels, not two.
        {"a side 2^3 times the preview", 1024, 1024, 0, 5, {}, {}, dialog, 3},
        {"one sample short of 2^3 times", 1023, 1023, 0, 5, {}, {}, dialog, 3},
        // Fitted: 128 x 32; 150 x 38 at three levels, 75 across at four.
        {"wider than tall", 1200, 300, 0, 5, {}, {}, dialog, 3},
        {"taller than wide", 300, 1200, 0, 5, {}, {}, dialog, 3},
        // Fitted: 128 x 31; at three levels 121 x 31, short across alone.
        {"wider than tall, an eighth short across only", 965, 241, 0, 5, {}, {}, dialog, 2},
        {"taller than wide, an eighth short down only", 241, 965, 0, 5, {}, {}, dialog, 2},
        // Fitted: 128 x 32 within 128 x 64; 128 x 32 at four levels, 64 across at five.
        {"wider than tall in a wide bound", 2048, 512, 0, 5, {}, {}, QSize(128, 64), 4},
        {"two levels, fewer than the preview would take", 1024, 1024, 0, 2, {}, {}, dialog, 2},
        {"no levels at all", 1024, 1024, 0, 0, {}, {}, dialog, 0},
        {"no larger than the preview", 128, 96, 0, 5, {}, {}, dialog, 0},
        {"every tile's own COD of one level", 1024, 1024, 512, 5, {}, CodingStyle(1), dialog, 1},
        {"every tile's own COC of two levels", 1024, 1024, 512, 5, {}, ComponentStyle(2), dialog, 2},
        {"the main COC of one level", 1024, 1024, 0, 5, ComponentStyle(1), {}, dialog, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        crafted::Jpeg2000Coding coding;
        coding.width = c.width;
        coding.height = c.height;
        coding.tileWidth = coding.tileHeight = c.tile;
        coding.decompositions = c.decompositions;
        coding.blockWidth = coding.blockHeight = 6;
        coding.mainMarkers = c.mainMarkers;
        coding.tilePartMarkers = c.tilePartMarkers;
        const uint32_t tile = c.tile ? c.tile : std::max(c.width, c.height);
        coding.tilesWritten = ((c.width + tile - 1) / tile) * ((c.height + tile - 1) / tile);
        const QByteArray stream = crafted::Jpeg2000CodeStream(coding);
        const QString j2k = dir.filePath(QStringLiteral("picture.j2k"));
        ASSERT_TRUE(reftools::WriteAll(j2k, stream));

        // The reference: the level's picture, and one level more either refused or short of the fit.
        const QString pgm = dir.filePath(QStringLiteral("reduced.pgm"));
        reftools::Pnm reduced;
        ASSERT_TRUE(OpjReduced(j2k, c.levels, pgm, reduced));
        ASSERT_EQ(reduced.channels, 1);
        const QSize fitted = QSize(int(c.width), int(c.height)).scaled(c.within, Qt::KeepAspectRatio);
        ASSERT_GE(reduced.width, std::min(fitted.width(), int(c.width)));
        ASSERT_GE(reduced.height, std::min(fitted.height(), int(c.height)));
        reftools::Pnm further;
        if (OpjReduced(j2k, c.levels + 1, pgm, further)) {
            EXPECT_TRUE(further.width < fitted.width() || further.height < fitted.height())
                << further.width << " x " << further.height;
        }

        // The picture file's preview, as the open dialog reads it.
        const PictureFile picture = ReadPictureFile(j2k, c.within);
        ASSERT_TRUE(picture.image) << picture.refusal.toStdString();
        EXPECT_EQ(QSize(picture.image->GetWidth(), picture.image->GetHeight()), QSize(reduced.width, reduced.height));
        EXPECT_EQ(reftools::PixelsOf(*picture.image),
                  QByteArray(reinterpret_cast<const char*>(reduced.pixels.data()), qsizetype(reduced.pixels.size())));

        // A DICOM frame of the same stream in a preview bound.
        const QString dcm = dir.filePath(QStringLiteral("frame.dcm"));
        ASSERT_TRUE(reftools::WriteAll(dcm, crafted::Jpeg2000FrameFile(stream, c.height, c.width)));
        CDicomFile file;
        file.SetPreviewBound(uint32_t(c.within.width()), uint32_t(c.within.height()));
        ASSERT_TRUE(file.OpenPreview(dcm));
        const MCImage* frame = file.GetFrame(0);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(QSize(frame->GetWidth(), frame->GetHeight()), QSize(reduced.width, reduced.height));
    }
}
