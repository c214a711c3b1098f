#include "view/VisiblePartRender.h"

#include "document/DisplayRendering.h"
#include "imaging/MCImage.h"
#include "view/ViewPainting.h"

#include <cstring>
#include <vector>

bool DrawVisiblePart(QImage& target, const MCVisiblePartSource& source, const MCViewTile& tile, const QRect& clip)
{
    const MCImageBlock* block = source.image ? source.image->GetBlock() : nullptr;
    if (!block || !IsValidImageBlock(block) || target.format() != QImage::Format_RGB32)
        return false;
    // 8-bit colour is shown through a 24-bit copy; that path stays with the full picture.
    if (block->header.bitsPerPixel == 8 && IsColorImageBlock(block))
        return false;
    const MCViewRect& d = tile.destination;
    const MCViewRect& v = tile.visible;
    if (d.Width() <= 0 || d.Height() <= 0 || v.Width() <= 0 || v.Height() <= 0)
        return false;
    const QRect area = QRect(d.left, d.top, d.Width(), d.Height()) & clip & target.rect();
    if (area.isEmpty())
        return true;
    const MCImageHeader& h = block->header;
    const std::vector<int> columns = SampleIndices(area.left(), area.width(), d.left, d.Width(), v.left, v.Width(), h.width);
    const std::vector<int> rows = SampleIndices(area.top(), area.height(), d.top, d.Height(), v.top, v.Height(), h.height);

    // The sampled pixels as an image of the area's size, with the frame's header and palette.
    auto sampled = std::make_unique<MCImageBlock>();
    sampled->header = h;
    sampled->header.width = area.width();
    sampled->header.height = area.height();
    sampled->palette = block->palette;
    const int bytes = h.bitsPerPixel / 8;
    const std::int64_t inRow = GetBlockRowBytes(block);
    sampled->pixels.assign(std::size_t(area.width()) * std::size_t(area.height()) * std::size_t(bytes), 0);
    sampled->header.pixelBytes = std::int64_t(sampled->pixels.size());
    std::uint8_t* out = sampled->pixels.data();
    const std::size_t outRow = std::size_t(area.width()) * std::size_t(bytes);
    for (int y = 0; y < area.height(); ++y) {
        const int r = rows[std::size_t(y)];
        if (r < 0)
            continue;
        const std::uint8_t* in = block->pixels.data() + inRow * r;
        std::uint8_t* o = out + outRow * std::size_t(y);
        for (int x = 0; x < area.width(); ++x) {
            const int c = columns[std::size_t(x)];
            if (c >= 0)
                std::memcpy(o + std::size_t(x) * std::size_t(bytes), in + std::int64_t(c) * bytes, std::size_t(bytes));
        }
    }
    MCImage image = MCImage::FromBlock(std::move(sampled));
    if (image.IsEmpty())
        return false;
    image.SetPaletteIndex(source.image->GetPaletteIndex());
    const QImage picture = ToGdiplusBitmap(image, source.header, source.inverted, source.useVoiLut, source.voiLutIndex);
    if (picture.isNull())
        return false;
    for (int y = 0; y < area.height(); ++y) {
        if (rows[std::size_t(y)] < 0)
            continue;
        const QRgb* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        QRgb* o = reinterpret_cast<QRgb*>(target.scanLine(area.top() + y)) + area.left();
        for (int x = 0; x < area.width(); ++x)
            if (columns[std::size_t(x)] >= 0)
                o[x] = in[x] | 0xFF000000u;
    }
    return true;
}
