// libFuzzer harness: the display picture of a loaded first frame, as a frame window draws it: the
// file's window, VOI LUT, palette and padding, the overlay planes burnt in and the corner texts on
// top. Then the picture once more through every renderer with hostile windows and palettes: the
// one-pass renderer, the renderer into a kept picture (one and two threads) and the bitmap path
// must give the same pixels. Files whose frames decode beyond the harness's budget, and frames
// larger than it draws, are left (fuzz/WorkBudget.h); one hostile window and palette per input.

#include "document/DisplayRendering.h"
#include "fuzz/OffscreenGui.h"
#include "fuzz/WorkBudget.h"
#include "document/MCFrameState.h"
#include "document/MCLayer.h"
#include "document/OverlayText.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCImage.h"
#include "services/MCAppState.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <utility>

namespace
{
const CustomPaletteTable& Palettes()
{
    static const CustomPaletteTable table = [] {
        CustomPaletteTable t(2);
        for (int i = 0; i < 256; ++i)
        {
            t[0].red[size_t(i)] = i;
            t[0].green[size_t(i)] = 255 - i;
            t[0].blue[size_t(i)] = i * 7;
            // Values outside a byte, as a hand-edited settings file may hold.
            t[1].red[size_t(i)] = INT32_MIN + i;
            t[1].green[size_t(i)] = -i;
            t[1].blue[size_t(i)] = INT32_MAX - i;
        }
        return t;
    }();
    return table;
}

QImage Rgb32(const QImage& picture)
{
    return picture.isNull() ? picture : picture.convertToFormat(QImage::Format_RGB32);
}

void Compare(const char* what, const QImage& expected, const QImage& actual)
{
    if (expected.isNull() != actual.isNull() || (!expected.isNull() && Rgb32(expected) != Rgb32(actual)))
    {
        std::fprintf(stderr, "%s differs from the one-pass picture (%dx%d vs %dx%d)\n", what, expected.width(),
                     expected.height(), actual.width(), actual.height());
        __builtin_trap();
    }
}

// The frame through every renderer with one window and palette.
void RenderEveryWay(const MCImage& image, bool inverted)
{
    const QImage once = RenderDisplayImage(image, inverted, &Palettes());
    Compare("the bitmap path", once, MCBitmap::FromImage(&image, inverted, &Palettes()).ToQImage());
    Compare("the 32-bit bitmap path", once, MCBitmap::FromImage32(&image, inverted, &Palettes()).ToQImage());
    QImage kept;
    RenderDisplayImageInto(image, inverted, kept, 1, &Palettes());
    Compare("one thread into a kept picture", once, kept);
    RenderDisplayImageInto(image, inverted, kept, 2, &Palettes());
    Compare("two threads into a kept picture", once, kept);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    StartOffscreenGui(argc, argv);
    GetAppState().showOverlayPlanes = 1;
    GetAppState().showOverlayText = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        // Weighed first from the header alone: frames the file answers for beyond the budget are
        // not decoded (those it does not answer for are refused by the open below).
        CDicomFile header;
        if (header.OpenFromMemory(bytes, false) && header.DecodedWithinFile()
            && header.GetDecodedBytes() > kFuzzMaxDrawnDecodedBytes)
            return 0;
    }
    CDicomFile file;
    // Opened as File > Open does: every frame decoded into its slot.
    if (!file.OpenFromMemory(bytes, true) || !file.HasSlotArray() || file.GetFrameImageCount() == 0)
        return 0;
    if (file.GetFrame(0) == nullptr)
        file.DecodeFrame(0);
    std::unique_ptr<MCImage> image = file.DetachFrame(0);
    if (!image || image->IsEmpty()
        || std::uint64_t(image->GetWidth()) * std::uint64_t(image->GetHeight()) > kFuzzMaxDrawnPixels)
        return 0;
    MCImage copy(*image);

    // As the frame window shows it: the layer's picture, overlay planes, corner texts.
    {
        MCFrameState state(&file, std::move(image), 0);
        if (MCLayer* layer = state.GetLayer())
        {
            layer->SetErrorSink([](const QString&) {});
            const int variants[][3] = {{0, 0, 0}, {1, 1, 0}, {0, 1, 1}, {1, 0, 12}, {0, 1, -3}};
            // Two of the variants per input, chosen by its size: every input renders a few times
            // only, and the corpus as a whole sees them all.
            for (size_t k = 0; k < 2; ++k)
            {
                const auto& v = variants[(size + k) % std::size(variants)];
                layer->DropDisplayBitmap();
                layer->SetInverted(v[0] != 0);
                layer->SetUseVoiLut(v[1] != 0);
                layer->SetVoiLutIndex(v[2]);
                layer->SetPaletteIndex(v[2]);
                if (!layer->GetDisplayBitmap())
                    continue;
                state.BurnOverlayPlanes(0);
                QImage& picture = layer->DisplayBitmap();
                if (picture.isNull())
                    continue;
                QPainter painter(&picture);
                DrawOverlayText(file, painter, 0, file.GetModalityWindowCenter(), copy.GetHeader()->windowWidth,
                                QRect(0, 0, picture.width(), picture.height()), 1.0);
            }
        }
    }

    // Hostile windows and palettes straight into the renderers.
    const std::pair<int32_t, int32_t> windows[] = {
        {copy.GetHeader()->windowCentre, copy.GetHeader()->windowWidth},
        {0, 1},
        {INT32_MAX, INT32_MAX},
        {INT32_MIN, INT32_MAX},
        {INT32_MAX, 0},
        {-1, INT32_MIN},
        {12345, -5},
        {-40000, 80000},
    };
    const int32_t palettes[] = {copy.GetPaletteIndex(), 0, 7, 11, 12, 13, 14, -1};
    // One window and palette per input, chosen by its size, as with the variants above.
    const size_t i = (size / 2) % std::size(windows);
    MCImage variant(copy);
    variant.GetHeader()->windowCentre = windows[i].first;
    variant.GetHeader()->windowWidth = windows[i].second;
    variant.SetPaletteIndex(palettes[(size / 16) % std::size(palettes)]);
    RenderEveryWay(variant, i % 2 == 1);
    (void)ToGdiplusBitmap(variant, &file, i % 2 == 0, true, int32_t(i) - 1, &Palettes());
    return 0;
}
