#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CDicomHeader;
class CDicomTag;
class MCImage;

// PackBits encoding of one row (runs never cross rows), appended to out.
void EncodeRleRow(const std::uint8_t* row, std::size_t width, std::vector<std::uint8_t>& out);

// A DICOM RLE fragment: the 64-byte header and one segment per plane, each
// plane encoded as `rows` rows of `rowBytes` bytes. Empty for no plane or more
// than 15. The length is made even with a zero byte.
std::vector<std::uint8_t> EncodeRleSegments(const std::vector<const std::uint8_t*>& planes, std::size_t rowBytes,
                                            std::size_t rows);

// An edited image as the RLE fragment of frame `index` of the pixel data
// element, in the stored form of the file described by header (one segment per
// byte of each sample, most significant byte first). The image is not changed.
// False, with the fragment unchanged, when the element or image is missing or
// the image cannot be brought to the stored form.
bool EncodeRleFrame(std::uint32_t index, const CDicomHeader& header, CDicomTag* pixel, const MCImage& image);
