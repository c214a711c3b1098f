/*
 * Draws the part of a frame's image that a tile shows into an RGB32 target, putting only the image
 * pixels actually shown through the display rules. Each area column and row is mapped to an image
 * column and row, and the distinct ones are gathered into a small packed image. That image is
 * rendered to a display picture and gets the overlay planes burnt in. Each picture pixel is then
 * spread over the screen pixels it covers. The caller's buffers, when given, carry all
 * intermediate storage from one call to the next.
 */
#include "view/VisiblePartRender.h"

#include "document/DisplayRendering.h"
#include "view/ViewPainting.h"

#include <cstring>
#include <new>

namespace
{

// For the area's index map (image index per area pixel, -1 outside), the distinct image indices in
// order and, per area pixel, its place among them. The map never steps back, so equal indices are
// neighbours.
void PickDistinct(const std::vector<int>& map, std::vector<int>& picked, std::vector<int>& slot)
{
    // Example: map {-1,5,5,6,6,-1} gives picked {5,6} and slot {-1,0,0,1,1,-1}.
    picked.clear();
    slot.assign(map.size(), -1);
    for (std::size_t k = 0; k < map.size(); ++k) {
        const int i = map[k];
        if (i < 0)
            continue;
        if (picked.empty() || picked.back() != i)
            picked.push_back(i);
        slot[k] = int(picked.size()) - 1;
    }
}

template <std::size_t Bytes>
void GatherRows(const MCImageBlock& from, MCImageBlock& to, const std::vector<int>& columns,
                const std::vector<int>& rows)
{
    // Source rows may be padded, so each row start comes from the block's row stride. Output rows
    // are packed at columns × Bytes with no padding, matching the pixel size set by the caller.
    const std::int64_t inRow = GetBlockRowBytes(&from);
    std::uint8_t* out = to.pixels.data();
    for (const int r : rows) {
        const std::uint8_t* in = from.pixels.data() + inRow * r;
        for (const int c : columns) {
            std::memcpy(out, in + std::size_t(c) * Bytes, Bytes);
            out += Bytes;
        }
    }
}

} // namespace

bool DrawVisiblePart(QImage& target, const MCVisiblePartSource& source, const MCViewTile& tile, const QRect& clip,
                     MCVisiblePartBuffers* keep)
{
    const MCImageBlock* block = source.image ? source.image->GetBlock() : nullptr;
    if (!block || !IsValidImageBlock(block) || target.format() != QImage::Format_RGB32)
        return false;
    const MCViewRect& d = tile.destination;
    const MCViewRect& v = tile.visible;
    if (d.Width() <= 0 || d.Height() <= 0 || v.Width() <= 0 || v.Height() <= 0)
        return false;
    // The area is in target coordinates: the destination cut to the clip and the target. Its left
    // and top later offset every scan-line write.
    const QRect area = QRect(d.left, d.top, d.Width(), d.Height()) & clip & target.rect();
    // Nothing to draw is no failure, so this returns true.
    if (area.isEmpty())
        return true;
    MCVisiblePartBuffers once;
    // Without keep, the buffers live only for this call and are freed on return.
    MCVisiblePartBuffers& b = keep ? *keep : once;
    const MCImageHeader& h = block->header;
    try {
        b.columns = SampleIndices(area.left(), area.width(), d.left, d.Width(), v.left, v.Width(), h.width);
        b.rows = SampleIndices(area.top(), area.height(), d.top, d.Height(), v.top, v.Height(), h.height);
        PickDistinct(b.columns, b.pickedColumns, b.columnSlot);
        PickDistinct(b.rows, b.pickedRows, b.rowSlot);
        if (b.pickedColumns.empty() || b.pickedRows.empty())
            return true;

        // The shown image pixels, each once, as an image with the frame's header and palette.
        if (!b.sampled)
            b.sampled = std::make_unique<MCImageBlock>();
        MCImageBlock& sampled = *b.sampled;
        sampled.header = h;
        sampled.header.width = std::int32_t(b.pickedColumns.size());
        sampled.header.height = std::int32_t(b.pickedRows.size());
        sampled.palette = block->palette;
        // Bits per pixel above 32, or not a multiple of 8, end in the default case below and
        // return false.
        const int bytes = h.bitsPerPixel / 8;
        sampled.pixels.resize(b.pickedColumns.size() * b.pickedRows.size() * std::size_t(bytes));
        sampled.header.pixelBytes = std::int64_t(sampled.pixels.size());
        switch (bytes) {
        case 1: GatherRows<1>(*block, sampled, b.pickedColumns, b.pickedRows); break;
        case 2: GatherRows<2>(*block, sampled, b.pickedColumns, b.pickedRows); break;
        case 3: GatherRows<3>(*block, sampled, b.pickedColumns, b.pickedRows); break;
        case 4: GatherRows<4>(*block, sampled, b.pickedColumns, b.pickedRows); break;
        default: return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The sampled block moves into the image for rendering.
    MCImage image = MCImage::FromBlock(std::move(b.sampled));
    if (image.IsEmpty())
        return false;
    // The sampled image takes the source's palette index, so its pixels get the same colours as in
    // the full picture.
    image.SetPaletteIndex(source.image->GetPaletteIndex());
    const bool rendered = ToLayerBitmapInto(image, source.header, source.inverted, source.useVoiLut,
                                            source.voiLutIndex, b.picture);
    // The block is handed back to the buffers before the result is checked, so a later call with
    // the same buffers reuses its memory either way.
    b.sampled = image.ReleaseBlock();
    if (!rendered)
        return false;
    // The planes over the sampled pixels only: each sampled pixel takes the colour its image
    // pixel takes in the full picture.
    if (source.overlayPlanes && !source.overlayPlanes->empty())
        BurnOverlayPlaneBits(b.picture, *source.overlayPlanes, &b.pickedColumns, &b.pickedRows);

    // Each sampled pixel spread over the screen pixels it covers; a row that repeats the one
    // above is copied from it.
    int first = -1, last = -1;
    // A row can only be copied from the one above when the drawn columns form one run. Otherwise
    // the copy would also overwrite target pixels in the gaps that this call never draws.
    bool contiguous = true;
    for (int x = 0; x < area.width(); ++x) {
        if (b.columnSlot[std::size_t(x)] < 0)
            continue;
        if (first < 0)
            first = x;
        else if (last != x - 1)
            contiguous = false;
        last = x;
    }
    const int* slot = b.columnSlot.data();
    int previous = -1;
    for (int y = 0; y < area.height(); ++y) {
        const int r = b.rowSlot[std::size_t(y)];
        if (r < 0) {
            // After a row with no image row, the row above holds nothing drawn for the next image
            // row, so no copy may follow it.
            previous = -1;
            continue;
        }
        QRgb* o = reinterpret_cast<QRgb*>(target.scanLine(area.top() + y)) + area.left();
        // At 4× zoom, rowSlot {0,0,0,0,1} draws row 0 and copies rows 1 to 3 from the row above.
        if (r == previous && contiguous) {
            const QRgb* above = reinterpret_cast<const QRgb*>(target.constScanLine(area.top() + y - 1)) + area.left();
            std::memcpy(o + first, above + first, std::size_t(last - first + 1) * sizeof(QRgb));
            continue;
        }
        const QRgb* in = reinterpret_cast<const QRgb*>(b.picture.constScanLine(r));
        for (int x = 0; x < area.width(); ++x)
            if (slot[x] >= 0)
                o[x] = in[slot[x]] | 0xFF000000u;
        previous = r;
    }
    return true;
}
