/*
 * Fills one ultrasound region record from the group 0018 children of its sequence item, then
 * rescales one axis for a non-square pixel. Read switches on each child's element number and
 * stores integers, low 16 bits, 32-bit codes, floats or tables. A table is kept only when its
 * count element came earlier among the children and its byte length matches that count. The name
 * lookups index fixed tables and give empty text past their end. GetRect reports the corners and
 * whether the region has extent.
 */
#include "dicom/CUltrasoundRegion.h"

#include "dicom/CDicomTag.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Superscript two/three and the degree sign are the Latin-1 code points 0xB2, 0xB3, 0xB0.
const char16_t* const kPhysicalUnits[CUltrasoundRegion::kPhysicalUnitsNameCount] = {
    u"None", u"%", u"dB", u"cm", u"sec", u"Hz", u"dB/sec", u"cm/sec",
    u"cm\u00B2", u"cm\u00B2/sec", u"cm\u00B3", u"cm\u00B3/sec", u"\u00B0",
};

const char16_t* const kSpatialFormats[CUltrasoundRegion::kSpatialFormatNameCount] = {
    u"None", u"2D(tissue or flow)", u"M-Mode(tissue or flow)", u"Spectral(CW or PW Doppler)",
    u"Wave form", u"Graphics",
};

const char16_t* const kDataTypes[CUltrasoundRegion::kDataTypeNameCount] = {
    u"None",
    u"Tissue",
    u"Color Flow",
    u"PW Spectral Doppler",
    u"CW Spectral Doppler",
    u"Doppler Mean Trace",
    u"Doppler Mode Trace",
    u"Doppler Max Trace",
    u"Volume Trace",
    u"d(volume)/dt Trace",
    u"ECG Trace",
    u"Pulse Trace",
    u"Phonocardiogram",
    u"Gray bar",
    u"Color bar",
    u"Integrated Backscatter",
    u"Area Trace",
    u"d(area)/dt",
    u"Other Physiological (Amplitude vs. Time) input",
};

// N is deduced from the array reference, so the bound always matches the table passed:
// kSpatialFormats has 6 entries, so value 6 gives empty text while 5 gives "Graphics".
template <size_t N>
QString NameFromTable(const char16_t* const (&table)[N], uint32_t value)
{
    // Codes come from the file: anything past the table has no name.
    if (value >= N)
        return QString();
    return QString::fromUtf16(table[value]);
}
} // namespace

QString CUltrasoundRegion::PhysicalUnitsName(uint32_t value)
{
    return NameFromTable(kPhysicalUnits, value);
}

QString CUltrasoundRegion::RegionSpatialFormatName(uint32_t value)
{
    return NameFromTable(kSpatialFormats, value);
}

QString CUltrasoundRegion::RegionDataTypeName(uint32_t value)
{
    return NameFromTable(kDataTypes, value);
}

bool CUltrasoundRegion::GetRect(QRect& rect) const
{
    rect.setCoords(regionLocationMinX0, regionLocationMinY0, regionLocationMaxX1, regionLocationMaxY1);
    // The differences are taken in 64 bits so corners at the int32 extremes cannot overflow; X0 =
    // X1 = 10 gives width 0 and false, though QRect itself would count one pixel.
    const int64_t width = int64_t(regionLocationMaxX1) - regionLocationMinX0;
    const int64_t height = int64_t(regionLocationMaxY1) - regionLocationMinY0;
    return width >= 1 && height >= 1;
}

namespace
{
// r * value + 0.5 cut toward zero, kept inside the 32-bit range.
int32_t ScaleCoordinate(int32_t value, double ratio)
{
    // Adding 0.5 before truncating rounds halves up for non-negative results: r = 1.5 and value 3
    // give trunc(5.0) = 5, and value 5 gives trunc(8.0) = 8. Results at or beyond the int32 range
    // clamp to its limits.
    const double scaled = std::trunc(ratio * value + 0.5);
    if (scaled >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (scaled <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(scaled);
}

// Copies a table value when its byte length is exactly count entries; anything else is ignored.
template <typename T>
void ReadTable(const CDicomTag& tag, uint32_t count, std::vector<T>& table)
{
    // A count of 0 leaves the table as it was, so a table element seen before its count element is
    // dropped.
    if (count == 0)
        return;
    // The product is taken in 64 bits so a large count cannot wrap. For example, 4 Y break points
    // need exactly 32 bytes. Both the declared length and the loaded bytes must match, so a value
    // whose bytes are absent is ignored.
    const uint64_t expected = uint64_t(count) * sizeof(T);
    const QByteArrayView bytes = tag.GetValueView();
    if (uint64_t(tag.GetLength()) != expected || uint64_t(bytes.size()) != expected)
        return;
    table.resize(count);
    // Bytes are copied as held, with no byte swapping.
    std::memcpy(table.data(), bytes.data(), size_t(expected));
}
} // namespace

void CUltrasoundRegion::ApplyPixelAspectRatio(double pixelAspectRatio)
{
    // The ratio is the pixel's height over its width. The decoded frame is stretched to square
    // pixels, never shrunk: along y by r for tall pixels, along x by 1/r for wide ones. The
    // region follows its frame, and a stretched pixel covers a smaller physical distance.
    const double r = pixelAspectRatio;
    // Zero, one, negative, NaN and infinite ratios leave every field untouched.
    if (r == 0.0 || r == 1.0 || !std::isfinite(r) || r < 0.0)
        return;
    if (r > 1.0)
    {
        regionLocationMinY0 = ScaleCoordinate(regionLocationMinY0, r);
        regionLocationMaxY1 = ScaleCoordinate(regionLocationMaxY1, r);
        tmLinePositionY0 = ScaleCoordinate(tmLinePositionY0, r);
        tmLinePositionY1 = ScaleCoordinate(tmLinePositionY1, r);
        // With r = 2, Y0 = 100 becomes 200 and a delta of 0.01 per pixel becomes 0.005.
        physicalDeltaY /= r;
    }
    else
    {
        // With r = 0.5 the stretch is 2: X1 = 300 becomes 600 and deltaX 0.02 becomes 0.01.
        const double stretch = 1.0 / r;
        regionLocationMinX0 = ScaleCoordinate(regionLocationMinX0, stretch);
        regionLocationMaxX1 = ScaleCoordinate(regionLocationMaxX1, stretch);
        tmLinePositionX0 = ScaleCoordinate(tmLinePositionX0, stretch);
        tmLinePositionX1 = ScaleCoordinate(tmLinePositionX1, stretch);
        physicalDeltaX /= stretch;
    }
}

void CUltrasoundRegion::Read(double pixelAspectRatio)
{
    // Without an item, only the aspect correction runs, on the fields as they stand.
    if (item != nullptr)
    {
        for (const auto& child : item->GetChildren())
        {
            // Null children and other groups are skipped; a repeated element overwrites the
            // earlier one.
            if (!child || child->GetGroup() != 0x0018)
                continue;
            const CDicomTag& tag = *child;
            const auto integer = [&tag] { return tag.GetInteger(); };
            // u16 keeps the low 16 bits, so 65539 is stored as 3; u32 reinterprets a negative
            // integer as its two's-complement value.
            const auto u16 = [&tag] { return static_cast<uint16_t>(tag.GetInteger() & 0xFFFF); };
            const auto u32 = [&tag] { return static_cast<uint32_t>(tag.GetInteger()); };
            const auto real = [&tag] { return tag.GetFloat(); };
            switch (tag.GetElement())
            {
            case 0x6018: regionLocationMinX0 = integer(); break;
            case 0x601A: regionLocationMinY0 = integer(); break;
            case 0x601C: regionLocationMaxX1 = integer(); break;
            case 0x601E: regionLocationMaxY1 = integer(); break;
            case 0x6020: referencePixelX0 = integer(); break;
            case 0x6022: referencePixelY0 = integer(); break;
            case 0x6024: physicalUnitsX = u16(); break;
            case 0x6026: physicalUnitsY = u16(); break;
            case 0x602C: physicalDeltaX = real(); break;
            case 0x602E: physicalDeltaY = real(); break;
            case 0x6028: referencePixelPhysicalValueX = real(); break;
            case 0x602A: referencePixelPhysicalValueY = real(); break;
            case 0x6012: regionSpatialFormat = u16(); break;
            case 0x6014: regionDataType = u16(); break;
            case 0x6016: regionFlags = u32(); break;
            case 0x6030: transducerFrequency = u32(); break;
            case 0x6032: pulseRepetitionFrequency = u32(); break;
            case 0x6034: dopplerCorrectionAngle = real(); break;
            case 0x6036: steeringAngle = real(); break;
            case 0x6039: dopplerSampleVolumeXPosition = integer(); break;
            case 0x603B: dopplerSampleVolumeYPosition = integer(); break;
            case 0x603D: tmLinePositionX0 = integer(); break;
            case 0x603F: tmLinePositionY0 = integer(); break;
            case 0x6041: tmLinePositionX1 = integer(); break;
            case 0x6043: tmLinePositionY1 = integer(); break;
            case 0x6044: pixelComponentOrganization = u32(); break;
            case 0x6046: pixelComponentMask = u32(); break;
            case 0x6048: pixelComponentRangeStart = u32(); break;
            case 0x604A: pixelComponentRangeStop = u32(); break;
            case 0x604C: pixelComponentPhysicalUnits = u16(); break;
            case 0x604E: pixelComponentDataType = u16(); break;
            // The count elements must precede their tables among the children, since each table is
            // checked against the count read so far.
            case 0x6050: numberOfTableBreakPoints = u32(); break;
            case 0x6052: ReadTable(tag, numberOfTableBreakPoints, tableOfXBreakPoints); break;
            case 0x6054: ReadTable(tag, numberOfTableBreakPoints, tableOfYBreakPoints); break;
            case 0x6056: numberOfTableEntries = u32(); break;
            case 0x6058: ReadTable(tag, numberOfTableEntries, tableOfPixelValues); break;
            case 0x605A: ReadTable(tag, numberOfTableEntries, tableOfParameterValues); break;
            default: break;
            }
        }
    }
    // The correction runs after every read; calling ApplyPixelAspectRatio again afterwards would
    // scale the coordinates a second time.
    ApplyPixelAspectRatio(pixelAspectRatio);
}
