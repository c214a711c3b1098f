/*
 * Encodes an edited image as the DICOM RLE fragment of one frame. EncodeRleFrame brings a copy of
 * the image to the file's stored form and splits it into byte planes. EncodeRleSegments writes the
 * 64-byte header and one PackBits segment per plane, using EncodeRleRow for each row. The finished
 * fragment then replaces the frame's fragment in the pixel element.
 */
#include "imaging/RleEncoder.h"

#include "dicom/CDicomHeader.h"
#include "imaging/FrameReencode.h"
#include "imaging/MCImage.h"

void EncodeRleRow(const std::uint8_t* row, std::size_t width, std::vector<std::uint8_t>& out)
{
    if (width == 0)
        return;
    std::size_t p = 0;
    while (p + 1 < width) {
        // A repeat run of 2 to 128 equal bytes is written as the control byte 1 - count and then
        // the byte. For example, 3 equal bytes give 0xFE.
        if (row[p] == row[p + 1]) {
            std::size_t count = 2;
            while (count < 128 && p + count < width && row[p + count] == row[p])
                ++count;
            out.push_back(static_cast<std::uint8_t>(1 - static_cast<int>(count)));
            out.push_back(row[p]);
            p += count;
            continue;
        }
        // A literal run stops just before two equal bytes, or at 128 bytes.
        std::size_t k = 0;
        for (;;) {
            if (row[p + k] == row[p + k + 1] || k == 127)
                break;
            ++k;
            if (p + k + 1 >= width)
                break;
        }
        // For example, with the row a b c the loop ends at k = 2 with p + k + 1 == 3, so all three
        // bytes go into one literal with the control byte 2.
        if (p + k + 1 == width)
            ++k;  // take the row's last byte too
        out.push_back(static_cast<std::uint8_t>(k - 1));
        out.insert(out.end(), row + p, row + p + k);
        p += k;
    }
    // A single byte left over becomes a literal of length 1, with the control byte 0.
    if (p + 1 == width) {
        out.push_back(0);
        out.push_back(row[p]);
    }
}

std::vector<std::uint8_t> EncodeRleSegments(const std::vector<const std::uint8_t*>& planes, std::size_t rowBytes,
                                            std::size_t rows)
{
    std::vector<std::uint8_t> out;
    if (planes.empty() || planes.size() > 15 || rowBytes == 0 || rows == 0)
        return out;
    out.assign(64, 0);
    // Word 0 holds the segment count and word s + 1 holds where segment s starts. The first
    // segment starts at 64, and unused words stay 0.
    std::uint32_t offsets[16] = {};
    offsets[0] = static_cast<std::uint32_t>(planes.size());
    for (std::size_t s = 0; s < planes.size(); ++s) {
        // Offsets are stored as 32 bits, so a segment that would start beyond that gives no
        // fragment.
        if (out.size() > 0xFFFFFFFFu)
            return {};
        offsets[s + 1] = static_cast<std::uint32_t>(out.size());
        for (std::size_t y = 0; y < rows; ++y)
            EncodeRleRow(planes[s] + y * rowBytes, rowBytes, out);
    }
    if (out.size() & 1)
        out.push_back(0);
    // Each of the 16 words is written little endian into the header bytes reserved at the start.
    for (int i = 0; i < 16; ++i)
        for (int b = 0; b < 4; ++b)
            out[std::size_t(4 * i + b)] = static_cast<std::uint8_t>((offsets[i] >> (8 * b)) & 0xFF);
    return out;
}

bool EncodeRleFrame(std::uint32_t index, const CDicomHeader& header, CDicomTag* pixel, const MCImage& image)
{
    if (pixel == nullptr || image.IsEmpty())
        return false;
    MCImage work = FrameSizedCopy(image, header);
    if (work.IsEmpty())
        return false;
    const std::size_t width = std::size_t(work.GetWidth());
    const std::size_t height = std::size_t(work.GetHeight());
    const std::size_t n = width * height;
    std::vector<const std::uint8_t*> planes;
    std::vector<std::uint8_t> split;
    if (header.IsMonochrome() || header.IsPaletteColor()) {
        if (!ToGrayStoredForm(work, header))
            return false;
        const std::uint8_t* px = work.GetPixels();
        if (px == nullptr)
            return false;
        if (work.GetBitsPerPixel() == 16) {
            // Most significant byte first: the high plane, then the low plane.
            split.resize(2 * n);
            for (std::size_t i = 0; i < n; ++i) {
                split[i] = px[2 * i + 1];
                split[n + i] = px[2 * i];
            }
            // Each plane has one byte per pixel, so a plane row is width bytes long.
            planes = {split.data(), split.data() + n};
        } else if (work.GetBitsPerPixel() == 8) {
            planes = {px};
        } else {
            return false;
        }
    } else {
        // Segments are sample planes whatever the planar configuration says.
        const int samples = ToColorStoredForm(work, header, 1, false);
        const std::uint8_t* px = work.GetPixels();
        // Planes are taken at s * n, which needs the pixels held plane after plane for all
        // samples.
        if (samples == 0 || px == nullptr || work.GetBlock()->pixels.size() < std::size_t(samples) * n)
            return false;
        for (int s = 0; s < samples; ++s)
            planes.push_back(px + std::size_t(s) * n);
    }
    std::vector<std::uint8_t> fragment = EncodeRleSegments(planes, width, height);
    if (fragment.empty())
        return false;
    return ReplaceFrameFragment(*pixel, header.GetFrameCount(), index, std::move(fragment));
}
