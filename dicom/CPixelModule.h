#pragma once

#include "dicom/CDicomTag.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// The pixel description of a data set: frames, sample layout, compression, palette, window and rescale.
class CPixelModule
{
public:
    // Window values from the file, completed by the default-window computation of the frame decoder.
    struct LevelWindow
    {
        bool windowFromFile = false;
        int32_t windowCenter = 0;
        int32_t defaultWindowCenter = 0;
        int32_t minPixelValue = 0;
        int32_t maxPixelValueDoubled = 0;
        int32_t windowWidth = 0;
        int32_t defaultWindowWidth = 0;
        int32_t windowSpare = 0;
        int32_t valueRangeDoubled = 0;
    };
    struct Rescale
    {
        bool present = false;
        double intercept = 0.0;
        double slope = 1.0;
        int16_t typeCode = 0;
    };

    CPixelModule() = default;
    CPixelModule(const CPixelModule&) = default;
    CPixelModule& operator=(const CPixelModule&) = default;
    virtual ~CPixelModule() = default;

    // Every field back to its initial value, the palette tables freed.
    void Clear();
    // Takes the top-level elements (up to group 0028) into the description.
    void Fill(const CDicomTagList& tags);
    // One step of Fill. May change the VR of (0028,0104)..(0028,0111) to match the pixel representation.
    void FillFromTag(CDicomTag& tag);
    // Rescale Intercept and Slope from the shared functional groups, for a file without them at the top level.
    void FillSharedRescale(const CDicomTagList& tags);
    // Reads palette descriptors and tables; false (and no palette) when they do not agree.
    bool ReadPalette(const CDicomTagList& tags);
    // One byte per entry; empty when there is no table.
    QByteArray GetRedPalette8() const;
    QByteArray GetGreenPalette8() const;
    QByteArray GetBluePalette8() const;

    // The first (0028,1050) / (0028,1051) of the list as an integer; 0 when absent.
    static int32_t ReadWindowCenter(const CDicomTagList& tags);
    static int32_t ReadWindowWidth(const CDicomTagList& tags);
    // The first (0028,1050) or (0028,1051) as ReadWindowCenter reads it (truncated toward zero,
    // saturating); empty when the element is absent or its first value is not a number ("NaN",
    // "inf", blank).
    static std::optional<int32_t> ReadWindowValue(const CDicomTagList& tags, uint16_t element);
    // The same for one element, wherever it stands (null gives empty).
    static std::optional<int32_t> ReadWindowValue(const CDicomTag* tag);

    // Compression names for the transfer syntax UID (trimmed of blanks and NULs, any case).
    static const char* CompressionNameForTransferSyntax(const QString& uid);

    // Frames that the description allows: 0 when rows or columns are 0, never negative.
    uint64_t GetFrameCount() const;
    // Bytes of one native frame (12-bit packed when bits allocated is 12); 64-bit, saturating.
    uint64_t GetFrameByteSize() const;
    // The one rule for the size of a native frame, used by the reader, the decoder and the
    // writer: rows x columns x samples x bits allocated bits (two thirds of it for YBR 4:2:2,
    // which stores two samples per pixel). Frames follow each other without padding, so a frame
    // of bit-packed samples (1 bit, or 12 bits with an odd count) may end inside a byte.
    // Samples 0 counts as 1; saturating.
    static uint64_t NativeFrameBits(uint64_t rows, uint64_t columns, uint64_t samples, uint64_t bitsAllocated,
                                    bool ybr422);
    // Whole bytes that hold that many bits: ceil(bits / 8).
    static uint64_t BytesForBits(uint64_t bits) { return bits / 8 + (bits % 8 != 0 ? 1 : 0); }
    // Frame count times frame size, saturating.
    uint64_t GetPixelDataByteSize() const;

    int32_t m_numberOfFrames = 0;
    int32_t m_instanceNumber = 0;
    uint32_t m_rows = 0;
    uint32_t m_columns = 0;
    double m_frameTime = 0.0;
    int16_t m_bitsAllocated = 0;
    int16_t m_bitsStored = 0;
    int16_t m_highBit = 0;
    int16_t m_samplesPerPixel = 0;
    // Vertical / horizontal size of a pixel; 0 when absent or refused.
    double m_pixelAspectRatio = 0.0;
    // "NONE", "JPEG", "JPEG Lossless", "JPEG-LS Lossless", "JPEG-LS Lossy", "JPEG2000 Lossless",
    // "JPEG2000 Lossy", "RLE" or "UNKNOWN"; empty before the first Fill.
    QByteArray m_compressionName;
    uint8_t m_planarConfiguration = 0;
    int8_t m_pixelRepresentation = 0;

    int32_t m_redEntries = 0;
    int16_t m_redEntryBits = 0;
    int32_t m_greenEntries = 0;
    int16_t m_greenEntryBits = 0;
    int32_t m_blueEntries = 0;
    int16_t m_blueEntryBits = 0;
    // The stored value that each colour's first entry maps (second descriptor value).
    int32_t m_redFirstMapped = 0;
    int32_t m_greenFirstMapped = 0;
    int32_t m_blueFirstMapped = 0;
    // Palette data as stored in the file; the size is the byte count.
    QByteArray m_redTable;
    QByteArray m_greenTable;
    QByteArray m_blueTable;

    LevelWindow m_levelWindow;
    Rescale m_rescale;
};
