#pragma once

#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

class CDicomTag;

// One calibrated area of an ultrasound image: the elements of one item of the
// Sequence of Ultrasound Regions (0018,6011). Every field is zero until Read fills it.
class CUltrasoundRegion
{
public:
    CUltrasoundRegion() = default;
    explicit CUltrasoundRegion(const CDicomTag* sourceItem) : item(sourceItem) {}
    virtual ~CUltrasoundRegion() = default;

    CUltrasoundRegion(const CUltrasoundRegion&) = default;
    CUltrasoundRegion& operator=(const CUltrasoundRegion&) = default;
    CUltrasoundRegion(CUltrasoundRegion&&) = default;
    CUltrasoundRegion& operator=(CUltrasoundRegion&&) = default;

    // Fills the record from `item` (its group 0018 elements), then corrects the
    // locations for a non-square pixel. pixelAspectRatio is (0028,0034) first / second
    // value, i.e. vertical size / horizontal size of a pixel; 0 or 1 means square.
    void Read(double pixelAspectRatio);
    static void Read(double pixelAspectRatio, CUltrasoundRegion& record) { record.Read(pixelAspectRatio); }

    // The region's rectangle in image pixels with inclusive corners: left() = X0, top() = Y0,
    // right() = X1, bottom() = Y1. True when X1 - X0 and Y1 - Y0 are both at least 1.
    bool GetRect(QRect& rect) const;
    static bool GetRect(const CUltrasoundRegion& record, QRect& rect) { return record.GetRect(rect); }

    // For a non-square pixel the decoded frame is stretched to square pixels: a ratio r above 1
    // (tall pixels) stretches y by r, a ratio below 1 (wide pixels) stretches x by 1/r. The
    // region's locations and TM-line positions on that axis are scaled the same way
    // (value * factor + 0.5, cut) and its physical delta on that axis is divided by the factor.
    // Reference pixels and Doppler sample positions stay. 0 and 1 change nothing. Read applies
    // it already; it is for records built or read without the ratio.
    void ApplyPixelAspectRatio(double pixelAspectRatio);

    // Names of the coded fields, e.g. PhysicalUnitsName(3) == "cm". A value past the end
    // of its table gives an empty text.
    QString PhysicalUnitsXName() const { return PhysicalUnitsName(physicalUnitsX); }
    QString PhysicalUnitsYName() const { return PhysicalUnitsName(physicalUnitsY); }
    QString SpatialFormatName() const { return RegionSpatialFormatName(regionSpatialFormat); }
    QString DataTypeName() const { return RegionDataTypeName(regionDataType); }

    static QString PhysicalUnitsName(uint32_t value);
    static QString RegionSpatialFormatName(uint32_t value);
    static QString RegionDataTypeName(uint32_t value);
    static constexpr uint32_t kPhysicalUnitsNameCount = 13;
    static constexpr uint32_t kSpatialFormatNameCount = 6;
    static constexpr uint32_t kDataTypeNameCount = 19;

    // The item of (0018,6011) this record was read from; owned by the header's element tree.
    const CDicomTag* item = nullptr;

    int32_t regionLocationMinX0 = 0;          // (0018,6018)
    int32_t regionLocationMinY0 = 0;          // (0018,601A)
    int32_t regionLocationMaxX1 = 0;          // (0018,601C)
    int32_t regionLocationMaxY1 = 0;          // (0018,601E)
    int32_t referencePixelX0 = 0;             // (0018,6020)
    int32_t referencePixelY0 = 0;             // (0018,6022)
    uint16_t physicalUnitsX = 0;              // (0018,6024)
    uint16_t physicalUnitsY = 0;              // (0018,6026)
    double physicalDeltaX = 0.0;              // (0018,602C)
    double physicalDeltaY = 0.0;              // (0018,602E)
    double referencePixelPhysicalValueX = 0.0; // (0018,6028)
    double referencePixelPhysicalValueY = 0.0; // (0018,602A)
    uint16_t regionSpatialFormat = 0;         // (0018,6012)
    uint16_t regionDataType = 0;              // (0018,6014)
    uint32_t regionFlags = 0;                 // (0018,6016)
    uint32_t transducerFrequency = 0;         // (0018,6030)
    uint32_t pulseRepetitionFrequency = 0;    // (0018,6032)
    double dopplerCorrectionAngle = 0.0;      // (0018,6034)
    double steeringAngle = 0.0;               // (0018,6036)
    int32_t dopplerSampleVolumeXPosition = 0; // (0018,6039)
    int32_t dopplerSampleVolumeYPosition = 0; // (0018,603B)
    int32_t tmLinePositionX0 = 0;             // (0018,603D)
    int32_t tmLinePositionY0 = 0;             // (0018,603F)
    int32_t tmLinePositionX1 = 0;             // (0018,6041)
    int32_t tmLinePositionY1 = 0;             // (0018,6043)
    uint32_t pixelComponentOrganization = 0;  // (0018,6044)
    uint32_t pixelComponentMask = 0;          // (0018,6046)
    uint32_t pixelComponentRangeStart = 0;    // (0018,6048)
    uint32_t pixelComponentRangeStop = 0;     // (0018,604A)
    uint16_t pixelComponentPhysicalUnits = 0; // (0018,604C)
    uint16_t pixelComponentDataType = 0;      // (0018,604E)
    uint32_t numberOfTableBreakPoints = 0;    // (0018,6050)
    std::vector<uint32_t> tableOfXBreakPoints; // (0018,6052)
    std::vector<double> tableOfYBreakPoints;   // (0018,6054)
    uint32_t numberOfTableEntries = 0;        // (0018,6056)
    std::vector<uint32_t> tableOfPixelValues;  // (0018,6058)
    std::vector<float> tableOfParameterValues; // (0018,605A)
};
