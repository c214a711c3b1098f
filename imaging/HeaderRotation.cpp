/*
 * Keeps a DICOM header in step with pixels that were rotated or flipped. TransformOrientation
 * writes the turned Image Orientation cosines as a new top-level element, exchanges the two values
 * of each spacing on 90-degree turns and rewrites the Patient Orientation letters in place.
 * TransformOverlays unpacks each graphic overlay plane into an 8-bit MCImage, turns it with the
 * same ApplyImageTransform the pixels use and packs it back. In-place writes keep each element's
 * byte length; the cosines and exchanged overlay dimensions go through SetTag instead.
 */
#include "imaging/HeaderRotation.h"

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/ImageGeometry.h"
#include "imaging/MCImage.h"

#include <array>
#include <cstring>
#include <vector>

namespace
{
// Trailing bytes that count as value padding: a space or a NUL.
bool IsPadding(char c)
{
    return c == ' ' || c == '\0';
}

// Works on its by-value copy, mapping every byte through OppositeOrientationLetter, so the result
// keeps the input's length.
QByteArray Invert(QByteArray text)
{
    for (char& c : text)
        c = OppositeOrientationLetter(c);
    return text;
}

// Value bytes written in place; the length never changes here.
void StoreInPlace(CDicomTag& tag, const QByteArray& bytes)
{
    // A missing value buffer or a length mismatch leaves the tag unchanged without any report, so
    // every caller builds bytes of exactly the old length.
    uint8_t* data = tag.GetValue();
    if (data != nullptr && qsizetype(tag.GetValueView().size()) == bytes.size())
        std::memcpy(data, bytes.constData(), size_t(bytes.size()));
}

// "a\b" becomes "b\a"; trailing padding stays where it is.
void ExchangeSpacingValues(CDicomHeader& header, uint16_t group, uint16_t element)
{
    CDicomTag* tag = header.FindTag(group, element);
    if (tag == nullptr || tag->GetValue() == nullptr)
        return;
    // Example: "0.5\0.25 " gives text "0.5\0.25" and stores "0.25\0.5 ". Only the first backslash
    // splits, so "a\b\c" becomes "b\c\a". Every byte is reused, so the length always matches for
    // StoreInPlace.
    const QByteArray value = tag->GetValueView().toByteArray();
    qsizetype end = value.size();
    while (end > 0 && IsPadding(value[end - 1]))
        --end;
    const QByteArray text = value.left(end);
    const qsizetype separator = text.indexOf('\\');
    if (separator < 0)
        return;
    const QByteArray swapped = text.mid(separator + 1) + '\\' + text.left(separator) + value.mid(end);
    StoreInPlace(*tag, swapped);
}

bool HoldsValue(const CDicomTag* tag)
{
    // An element that is present but has a zero-length value counts as absent.
    return tag != nullptr && !tag->GetValueView().isEmpty();
}

// Whether an element that only the functional groups hold reads the same for every frame, so that
// its turned value can stand at the top level (which wins over the groups) for all of them.
bool SameInEveryFrame(const CDicomHeader& header, uint16_t macroGroup, uint16_t macroElement, uint16_t group,
                      uint16_t element)
{
    // Frame 0's element is the reference; each later frame must hold it with a byte-for-byte equal
    // value.
    const CDicomTag* first = header.FindFunctionalGroupTag(0, macroGroup, macroElement, group, element);
    if (first == nullptr)
        return false;
    const CDicomTag* perFrame = header.FindTag(0x5200, 0x9230);
    // The frame count is the item count of (5200,9230); without that sequence only frame 0 is
    // checked.
    const size_t frames = perFrame ? perFrame->GetChildCount() : 1;
    for (size_t frame = 1; frame < frames; ++frame) {
        const CDicomTag* other = header.FindFunctionalGroupTag(uint32_t(frame), macroGroup, macroElement, group, element);
        if (other == nullptr || other->GetValueView() != first->GetValueView())
            return false;
    }
    return true;
}

void RewriteImageOrientation(CDicomHeader& header, HeaderTransform transform, CDicomTag*& orientation)
{
    // Nothing changes unless a top-level value exists or the per-frame values all agree, since
    // differing per-frame cosines cannot share one top-level element.
    if (!HoldsValue(header.FindTag(0x0020, 0x0037)) && !SameInEveryFrame(header, 0x0020, 0x9116, 0x0020, 0x0037))
        return;
    std::array<double, 6> v{};
    if (!header.GetImageOrientation(v[0], v[1], v[2], v[3], v[4], v[5]))
        return;
    const std::array<double, 3> r{v[0], v[1], v[2]};
    const std::array<double, 3> c{v[3], v[4], v[5]};
    std::array<double, 3> newRow{}, newColumn{};
    // Example: row (1,0,0) and column (0,1,0) turned left give row (0,1,0) and column (-1,0,0);
    // Rotate180 negates both vectors, each flip negates one.
    for (int i = 0; i < 3; ++i) {
        switch (transform) {
        case HeaderTransform::RotateLeft: newRow[i] = c[i]; newColumn[i] = -r[i]; break;
        case HeaderTransform::RotateRight: newRow[i] = -c[i]; newColumn[i] = r[i]; break;
        case HeaderTransform::Rotate180: newRow[i] = -r[i]; newColumn[i] = -c[i]; break;
        case HeaderTransform::FlipHorizontal: newRow[i] = -r[i]; newColumn[i] = c[i]; break;
        case HeaderTransform::FlipVertical: newRow[i] = r[i]; newColumn[i] = -c[i]; break;
        }
    }
    QByteArray text;
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            text += '\\';
        text += FormatDecimal(i < 3 ? newRow[i] : newColumn[i - 3], 'f');
    }
    // DICOM values have even length, so an odd text gets one trailing blank.
    if (text.size() & 1)
        text += ' ';
    // A new element replaces the old one, whose length may differ, so StoreInPlace cannot be used
    // here.
    CDicomTag element(0x0020, 0x0037, uint32_t(text.size()), text.constData());
    header.SetTag(&element);
    // Looked up again so the out pointer refers to the element the header now holds, not to the
    // local one that ends on return.
    orientation = header.FindTag(0x0020, 0x0037);
}

// A spacing that only the functional groups hold goes to the top level exchanged, when it is
// the same for every frame and its two values differ.
void ExchangeGroupSpacing(CDicomHeader& header)
{
    // A top-level spacing of either kind is exchanged by ExchangeSpacingValues instead, and
    // differing per-frame values are left alone.
    if (HoldsValue(header.FindTag(0x0028, 0x0030)) || HoldsValue(header.FindTag(0x0018, 0x1164))
        || !SameInEveryFrame(header, 0x0028, 0x9110, 0x0028, 0x0030))
        return;
    double row = 0.0, column = 0.0;
    if (header.GetPixelSpacing(row, column) && row != column)
        header.SetPixelSpacing(column, row);
}

bool ReadOverlayDimension(const CDicomTag* tag, uint64_t& value)
{
    if (tag == nullptr || tag->GetValue() == nullptr)
        return false;
    const QByteArrayView bytes = tag->GetValueView();
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // A 2- or 4-byte little-endian value: bytes 00 02 give 512; any other length is rejected.
    if (bytes.size() == 2)
        value = uint64_t(p[0]) | (uint64_t(p[1]) << 8);
    else if (bytes.size() == 4)
        value = uint64_t(p[0]) | (uint64_t(p[1]) << 8) | (uint64_t(p[2]) << 16) | (uint64_t(p[3]) << 24);
    else
        return false;
    return true;
}

// One plane of rows x columns bits starting at bit `first` of data, turned.
bool TransformPlane(std::vector<uint8_t>& out, const uint8_t* data, uint64_t first, uint64_t rows, uint64_t columns,
                    HeaderTransform transform)
{
    // Bits are read least significant first within each byte, starting at bit first; each becomes
    // a 0 or 255 pixel so MCImage can turn it.
    const uint64_t n = rows * columns;
    std::vector<uint8_t> pixels(n, 0);
    for (uint64_t k = 0; k < n; ++k) {
        const uint64_t bit = first + k;
        if ((data[bit / 8] >> (bit % 8)) & 1)
            pixels[k] = 255;
    }
    MCImage image = MCImage::FromPixels(pixels.data(), 8, int32_t(columns), int32_t(rows), false, 0, 0,
                                        int64_t(pixels.size()));
    if (image.IsEmpty() || !ApplyImageTransform(image, transform))
        return false;
    const uint8_t* turned = image.GetPixels();
    // A 90-degree turn swaps width and height but keeps their product; any other pixel count would
    // misplace bits.
    if (turned == nullptr || uint64_t(image.GetWidth()) * uint64_t(image.GetHeight()) != n)
        return false;
    // Only set bits are written, so out must start zeroed; the turned pixels go back row by row at
    // the same bit offset.
    for (uint64_t k = 0; k < n; ++k) {
        if (turned[k] != 0) {
            const uint64_t bit = first + k;
            out[bit / 8] = uint8_t(out[bit / 8] | (1u << (bit % 8)));
        }
    }
    return true;
}

void TransformOverlayGroup(CDicomHeader& header, uint16_t group, HeaderTransform transform)
{
    // A group without a type element (group,0040) is skipped.
    const CDicomTag* type = header.FindTag(group, 0x0040);
    if (type == nullptr)
        return;
    // Region-of-interest overlays are left as they are.
    if (type->GetValueText(QString()).trimmed().toUpper() != QLatin1String("G"))
        return;
    CDicomTag* columnsTag = header.FindTag(group, 0x0011);
    CDicomTag* rowsTag = header.FindTag(group, 0x0010);
    uint64_t columns = 0, rows = 0;
    if (!ReadOverlayDimension(columnsTag, columns) || !ReadOverlayDimension(rowsTag, rows))
        return;
    CDicomTag* dataTag = header.FindTag(group, 0x3000);
    if (dataTag == nullptr || dataTag->GetValue() == nullptr || rows == 0 || columns == 0)
        return;
    if (rows > uint64_t(INT32_MAX) || columns > uint64_t(INT32_MAX))
        return;
    uint64_t frames = 1;
    if (const CDicomTag* framesTag = header.FindTag(group, 0x0015)) {
        // A count of one or less means a single plane.
        const int32_t count = framesTag->GetIntegerFromText();
        if (count > 1)
            frames = uint64_t(count);
    }
    const uint64_t plane = rows * columns;
    const uint64_t available = uint64_t(dataTag->GetValueView().size());
    // Written as a division so frames * plane cannot overflow. Example: 512 x 512 gives 262144
    // bits; with 32768 data bytes one frame fits and two are refused.
    if (plane > available * 8 || frames > available * 8 / plane)
        return;  // data shorter than its planes: leave it untouched
    const uint8_t* data = dataTag->GetValue();
    std::vector<uint8_t> out(size_t(available), 0);
    for (uint64_t f = 0; f < frames; ++f) {
        // Returning before StoreInPlace also discards the frames already turned into out.
        if (!TransformPlane(out, data, f * plane, rows, columns, transform))
            return;  // nothing written yet: the plane stays as it was
    }
    // Bits past the last plane are kept as they were.
    const uint64_t usedBits = frames * plane;
    for (uint64_t bit = usedBits; bit < available * 8; ++bit) {
        if ((data[bit / 8] >> (bit % 8)) & 1)
            out[bit / 8] = uint8_t(out[bit / 8] | (1u << (bit % 8)));
    }
    StoreInPlace(*dataTag, QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size())));

    if (transform == HeaderTransform::RotateLeft || transform == HeaderTransform::RotateRight) {
        // Overlay Rows and Overlay Columns exchange their values.
        CDicomTag newRows(group, 0x0010, columnsTag->GetLength(), columnsTag->GetValue());
        newRows.SetVR(columnsTag->GetVR());
        CDicomTag newColumns(group, 0x0011, rowsTag->GetLength(), rowsTag->GetValue());
        newColumns.SetVR(rowsTag->GetVR());
        // Both copies are made before either SetTag, so the second copy still reads the original
        // Overlay Rows value.
        header.SetTag(&newRows);
        header.SetTag(&newColumns);
    }
}
}

// Left is Rotate90(0), right Rotate90(1); a value outside the enumeration returns false without
// touching the image.
bool ApplyImageTransform(MCImage& image, HeaderTransform transform)
{
    switch (transform) {
    case HeaderTransform::RotateLeft: return image.Rotate90(0);
    case HeaderTransform::RotateRight: return image.Rotate90(1);
    case HeaderTransform::Rotate180: return image.Rotate180();
    case HeaderTransform::FlipHorizontal: return image.FlipHorizontal();
    case HeaderTransform::FlipVertical: return image.FlipVertical();
    }
    return false;
}

QByteArray TransformPatientOrientation(const QByteArray& value, HeaderTransform transform)
{
    // Example: "A\F " turned left splits into A and F and gives "F\P "; turned right gives "H\A ".
    // Without a separator, sep and second are empty, so a turn keeps only the first value,
    // inverted or not.
    qsizetype end = value.size();
    while (end > 0 && IsPadding(value[end - 1]))
        --end;
    const QByteArray text = value.left(end);
    const QByteArray padding = value.mid(end);
    qsizetype separator = -1;
    // The first backslash or slash splits the two values; any later one stays inside the second.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' || text[i] == '/') {
            separator = i;
            break;
        }
    }
    const QByteArray first = separator < 0 ? text : text.left(separator);
    const QByteArray sep = separator < 0 ? QByteArray() : text.mid(separator, 1);
    const QByteArray second = separator < 0 ? QByteArray() : text.mid(separator + 1);
    QByteArray result;
    switch (transform) {
    case HeaderTransform::RotateLeft: result = second + sep + Invert(first); break;
    case HeaderTransform::RotateRight: result = Invert(second) + sep + first; break;
    case HeaderTransform::Rotate180: result = Invert(text); break;
    case HeaderTransform::FlipHorizontal: result = Invert(first) + sep + second; break;
    case HeaderTransform::FlipVertical: result = first + sep + Invert(second); break;
    }
    return result + padding;
}

void TransformOrientation(CDicomHeader& header, HeaderTransform transform, CDicomTag*& orientation,
                          CDicomTag*& patientOrientation)
{
    // Cleared first, so when RewriteImageOrientation returns early, orientation stays null.
    orientation = nullptr;
    patientOrientation = nullptr;
    RewriteImageOrientation(header, transform, orientation);
    if (transform == HeaderTransform::RotateLeft || transform == HeaderTransform::RotateRight) {
        // Rows and columns change places, and so do their spacings.
        ExchangeSpacingValues(header, 0x0028, 0x0030);
        ExchangeSpacingValues(header, 0x0018, 0x1164);
        ExchangeGroupSpacing(header);
        ExchangeSpacingValues(header, 0x0028, 0x0034); // the aspect ratio turns with them
    }
    patientOrientation = header.FindTag(0x0020, 0x0020);
    if (patientOrientation == nullptr || patientOrientation->GetValue() == nullptr)
        return;
    const QByteArray value = patientOrientation->GetValueView().toByteArray();
    // The transformed value keeps the old length, so it is written over the old bytes.
    StoreInPlace(*patientOrientation, TransformPatientOrientation(value, transform));
}

std::vector<std::pair<uint16_t, uint16_t>> TransformedElements(const CDicomHeader& header)
{
    // The five fixed elements are listed even when the header lacks them.
    std::vector<std::pair<uint16_t, uint16_t>> elements = {
        {0x0020, 0x0020}, {0x0020, 0x0037}, {0x0028, 0x0030}, {0x0018, 0x1164}, {0x0028, 0x0034}};
    for (uint32_t group = 0x6000; group <= 0x601E; group += 2) {
        // Groups are listed by the presence of a type element alone, including non-graphic ones
        // that TransformOverlayGroup leaves unchanged.
        if (header.FindTag(uint16_t(group), 0x0040) == nullptr)
            continue;
        for (uint16_t element : {uint16_t(0x0010), uint16_t(0x0011), uint16_t(0x3000)})
            elements.emplace_back(uint16_t(group), element);
    }
    return elements;
}

void TransformOverlays(CDicomHeader& header, HeaderTransform transform)
{
    // Each of the sixteen even groups from 6000 to 601E is tried; groups without a graphic overlay
    // return without change.
    for (uint32_t group = 0x6000; group <= 0x601E; group += 2)
        TransformOverlayGroup(header, uint16_t(group), transform);
}

// This and the wrappers below only fix the transform for TransformOrientation or
// TransformOverlays.
void RotateOrientationLeft(CDicomHeader& header, CDicomTag*& orientation, CDicomTag*& patientOrientation)
{
    TransformOrientation(header, HeaderTransform::RotateLeft, orientation, patientOrientation);
}

void RotateOrientationRight(CDicomHeader& header, CDicomTag*& orientation, CDicomTag*& patientOrientation)
{
    TransformOrientation(header, HeaderTransform::RotateRight, orientation, patientOrientation);
}

void RotateOrientation180(CDicomHeader& header, CDicomTag*& orientation, CDicomTag*& patientOrientation)
{
    TransformOrientation(header, HeaderTransform::Rotate180, orientation, patientOrientation);
}

void FlipOrientationHorizontal(CDicomHeader& header, CDicomTag*& orientation, CDicomTag*& patientOrientation)
{
    TransformOrientation(header, HeaderTransform::FlipHorizontal, orientation, patientOrientation);
}

void FlipOrientationVertical(CDicomHeader& header, CDicomTag*& orientation, CDicomTag*& patientOrientation)
{
    TransformOrientation(header, HeaderTransform::FlipVertical, orientation, patientOrientation);
}

void RotateOverlaysLeft(CDicomHeader& header) { TransformOverlays(header, HeaderTransform::RotateLeft); }
void RotateOverlaysRight(CDicomHeader& header) { TransformOverlays(header, HeaderTransform::RotateRight); }
void RotateOverlays180(CDicomHeader& header) { TransformOverlays(header, HeaderTransform::Rotate180); }
void FlipOverlaysHorizontal(CDicomHeader& header) { TransformOverlays(header, HeaderTransform::FlipHorizontal); }
void FlipOverlaysVertical(CDicomHeader& header) { TransformOverlays(header, HeaderTransform::FlipVertical); }
