/*
 * Turns a data set's top-level elements into the pixel description held by CPixelModule and
 * answers size and palette questions from it. Fill walks the list once and hands each element up
 * to group 0028 to FillFromTag, which decodes the elements it knows into fields. FillSharedRescale
 * then supplies rescale values from the shared functional groups when none were found at the top
 * level. ReadPalette is a separate pass: it checks the descriptors against the tables and either
 * fills every palette field or clears all three tables. The GetXPalette8 getters then reduce those
 * tables to one byte per entry, and the size helpers multiply with saturation, so huge dimensions
 * give UINT64_MAX rather than a wrapped count.
 */
#include "dicom/CPixelModule.h"

#include "dicom/DicomUtil.h"

#include <cmath>
#include <cstring>

namespace {

// Pairs a transfer syntax UID with the compression name reported for it.
struct TransferSyntaxName
{
    const char* uid;
    const char* name;
};

// Looked up by exact UID after trimming and case folding; a UID absent from the table is reported
// as "UNKNOWN", so an uncompressed syntax not listed here would not read as "NONE".
constexpr TransferSyntaxName kCompressionNames[] = {
    {"1.2.840.10008.1.2", "NONE"},
    {"1.2.840.10008.1.2.1", "NONE"},
    {"1.2.840.10008.1.2.1.99", "NONE"},
    {"1.2.840.10008.1.2.2", "NONE"},
    {"1.2.840.10008.1.20", "NONE"},
    {"1.2.840.10008.1.2.4.50", "JPEG"},
    {"1.2.840.10008.1.2.4.51", "JPEG"},
    {"1.2.840.10008.1.2.4.52", "JPEG"},
    {"1.2.840.10008.1.2.4.53", "JPEG"},
    {"1.2.840.10008.1.2.4.54", "JPEG"},
    {"1.2.840.10008.1.2.4.55", "JPEG"},
    {"1.2.840.10008.1.2.4.56", "JPEG"},
    {"1.2.840.10008.1.2.4.60", "JPEG"},
    {"1.2.840.10008.1.2.4.61", "JPEG"},
    {"1.2.840.10008.1.2.4.62", "JPEG"},
    {"1.2.840.10008.1.2.4.63", "JPEG"},
    {"1.2.840.10008.1.2.4.64", "JPEG"},
    {"1.2.840.10008.1.2.4.57", "JPEG Lossless"},
    {"1.2.840.10008.1.2.4.58", "JPEG Lossless"},
    {"1.2.840.10008.1.2.4.59", "JPEG Lossless"},
    {"1.2.840.10008.1.2.4.65", "JPEG Lossless"},
    {"1.2.840.10008.1.2.4.66", "JPEG Lossless"},
    {"1.2.840.10008.1.2.4.70", "JPEG Lossless"},
    {"1.2.840.10008.1.2.4.80", "JPEG-LS Lossless"},
    {"1.2.840.10008.1.2.4.81", "JPEG-LS Lossy"},
    {"1.2.840.10008.1.2.4.90", "JPEG2000 Lossless"},
    {"1.2.840.10008.1.2.4.91", "JPEG2000 Lossy"},
    {"1.2.840.10008.1.2.5", "RLE"},
};

// Product of two unsigned 64-bit values, or UINT64_MAX when it does not fit. Once any step of a
// chain overflows, later calls stay at UINT64_MAX; for example 2^40 x 2^30 gives UINT64_MAX.
uint64_t SaturatingMul(uint64_t a, uint64_t b)
{
    uint64_t result;
    return __builtin_mul_overflow(a, b, &result) ? UINT64_MAX : result;
}

// Returns the index-th 16-bit word of the tag's value, copied byte for byte in host order. The
// caller must have checked that the value holds at least 2 x (index + 1) bytes, as ReadPalette
// does with its length-6 test.
uint16_t Word(const CDicomTag& tag, size_t index)
{
    uint16_t value;
    std::memcpy(&value, tag.GetValue() + 2 * index, 2);
    return value;
}

// One colour's palette state while the descriptors and tables are checked.
struct PaletteColour
{
    // Pointers into the module's own fields for this colour, so one loop body serves red, green
    // and blue alike.
    int32_t* entries;
    int16_t* bits;
    QByteArray* table;
    int32_t* firstMapped;
    // Set by the first pass. It stays null when the list holds no descriptor for this colour, and
    // then the colour's fields keep their earlier values.
    const CDicomTag* descriptor = nullptr;
    // The table element. When several match, the last one in the list wins, whichever of the three
    // table element ranges it came from.
    const CDicomTag* data = nullptr;
    // True when the table came from (0028,1201)..(0028,1203), false for the other two ranges.
    bool derivesEntries = false;
};

} // namespace

// Assigning a fresh object resets every field to its default, including the QByteArray tables and
// the compression name.
void CPixelModule::Clear()
{
    *this = CPixelModule();
}

const char* CPixelModule::CompressionNameForTransferSyntax(const QString& uid)
{
    QString text = uid;
    // Trailing NULs are stripped here because trimmed() removes only whitespace; a UID padded with
    // "\0" would otherwise never match the table.
    while (!text.isEmpty() && (text.back().isSpace() || text.back() == QChar(0)))
        text.chop(1);
    text = text.trimmed();
    // Empty or blank input gives "UNKNOWN", not "NONE".
    if (text.isEmpty())
        return "UNKNOWN";
    for (const auto& entry : kCompressionNames)
        if (text.compare(QLatin1String(entry.uid), Qt::CaseInsensitive) == 0)
            return entry.name;
    return "UNKNOWN";
}

// Starts from "NONE", so a list without (0002,0010) reports no compression. The loop stops at the
// first element of a group above 0028, so the list is expected in ascending tag order, and later
// groups are never looked at.
void CPixelModule::Fill(const CDicomTagList& tags)
{
    m_compressionName = "NONE";
    bool topRescale = false;
    for (const auto& tag : tags) {
        if (!tag)
            continue;
        if (tag->GetGroup() > 0x0028)
            break;
        // Records whether an intercept or slope was seen at the top level, even an empty one, so
        // the shared functional groups are searched only when neither was present.
        topRescale = topRescale || (tag->GetGroup() == 0x0028 && (tag->GetElement() == 0x1052 || tag->GetElement() == 0x1053));
        FillFromTag(*tag);
    }
    if (!topRescale)
        FillSharedRescale(tags);
    // A single-frame image usually has no (0028,0008). With rows known it counts as one frame,
    // while a list without rows stays at 0 frames.
    if (m_numberOfFrames == 0 && m_rows != 0)
        m_numberOfFrames = 1;
}

// An enhanced multi-frame file keeps its rescale in the Pixel Value Transformation item of the
// shared functional groups; without it an enhanced CT's stored values would stand for Hounsfield
// units, and its window would be applied to the wrong values.
void CPixelModule::FillSharedRescale(const CDicomTagList& tags)
{
    // Only the first (5200,9229) is used: its first item, that item's (0028,9145), and the first
    // item of that.
    for (const auto& tag : tags) {
        if (!tag || tag->GetGroup() != 0x5200 || tag->GetElement() != 0x9229)
            continue;
        const CDicomTag* shared = tag->GetChild(0);
        const CDicomTag* transformation = shared ? shared->FindChild(0x0028, 0x9145) : nullptr;
        const CDicomTag* item = transformation ? transformation->GetChild(0) : nullptr;
        // Each value goes through FillFromTag, so it is sanitised like a top-level intercept or
        // slope; empty values are skipped and leave the defaults.
        for (uint16_t element : {uint16_t(0x1052), uint16_t(0x1053)})
            if (CDicomTag* value = item ? item->FindChild(0x0028, element) : nullptr; value && !value->GetValueView().isEmpty())
                FillFromTag(*value);
        // Returns after the first matching element, even when the path below it is incomplete.
        return;
    }
}

void CPixelModule::FillFromTag(CDicomTag& tag)
{
    const uint16_t group = tag.GetGroup();
    const uint16_t element = tag.GetElement();
    // Group and element are packed into one key so one switch covers both; for example (0028,0010)
    // becomes 0x00280010.
    const uint32_t key = (uint32_t(group) << 16) | element;
    switch (key) {
    case 0x00020010:
        m_compressionName = CompressionNameForTransferSyntax(tag.GetValueText(QString()));
        return;
    case 0x00181063: {
        const QString vr = tag.GetVR();
        double value;
        // A decimal-string value is parsed from its text and a binary float VR is read as a
        // number. Any other VR leaves m_frameTime unchanged, and negative, NaN or infinite results
        // become 0.
        if (CDicomVR::IsDS(vr))
            value = tag.GetFloatFromText();
        else if (CDicomVR::IsFloatVR(vr))
            value = tag.GetFloat();
        else
            return;
        m_frameTime = std::isfinite(value) && value >= 0 ? value : 0.0;
        return;
    }
    case 0x00200013:
        m_instanceNumber = tag.GetInteger();
        return;
    case 0x00280002:
        m_samplesPerPixel = int16_t(tag.GetInteger());
        return;
    case 0x00280006:
        m_planarConfiguration = uint8_t(tag.GetInteger());
        return;
    case 0x00280008:
        m_numberOfFrames = tag.GetInteger();
        return;
    case 0x00280010:
    case 0x00280011: {
        // Rows and columns are kept unsigned. A zero or negative value stores 0, which
        // GetFrameCount and the size getters treat as no image.
        const int32_t value = tag.GetInteger();
        (element == 0x0010 ? m_rows : m_columns) = value > 0 ? uint32_t(value) : 0;
        return;
    }
    case 0x00280034: {
        // Expects "vertical\horizontal", for example "1\2" giving 0.5. Text after a NUL is
        // dropped. Text over 128 bytes or containing "/" is refused, as is a missing or leading
        // backslash (split < 1).
        const QByteArrayView value = tag.GetValueView();
        if (value.isEmpty())
            return;
        QByteArray text(value.data(), value.size());
        const qsizetype nul = text.indexOf('\0');
        if (nul >= 0)
            text.truncate(nul);
        if (text.size() > 128 || text.contains('/'))
            return;
        const qsizetype split = text.indexOf('\\');
        if (split < 1)
            return;
        const double a = ParseFloatText(QByteArrayView(text).first(split));
        const double b = ParseFloatText(QByteArrayView(text).sliced(split + 1));
        // A zero or non-finite part would give a zero, infinite or NaN ratio.
        if (a == 0 || b == 0 || !std::isfinite(a) || !std::isfinite(b))
            return;
        const double ratio = a / b;
        // Only ratios strictly between 0.1 and 10 are kept, which also rejects negatives; "1\20"
        // (0.05) leaves the previous value in place.
        if (ratio > 0.1 && ratio < 10.0)
            m_pixelAspectRatio = ratio;
        return;
    }
    case 0x00280100:
        m_bitsAllocated = int16_t(tag.GetInteger());
        return;
    case 0x00280101:
        m_bitsStored = int16_t(tag.GetInteger());
        return;
    case 0x00280102:
        m_highBit = int16_t(tag.GetInteger());
        return;
    case 0x00280103:
        m_pixelRepresentation = int8_t(tag.GetInteger());
        return;
    case 0x00281050:
        // Either window element marks the window as coming from the file, even when its text
        // parses to 0.
        m_levelWindow.windowFromFile = true;
        m_levelWindow.windowCenter = tag.GetIntegerFromText();
        return;
    case 0x00281051:
        m_levelWindow.windowFromFile = true;
        m_levelWindow.windowWidth = tag.GetIntegerFromText();
        return;
    case 0x00281052: {
        // A non-finite intercept counts as 0. The present flag is sticky: once any intercept other
        // than 0 or slope other than 1 has been seen, it stays true.
        double intercept = tag.GetFloatFromText();
        if (!std::isfinite(intercept))
            intercept = 0.0;
        m_rescale.intercept = intercept;
        m_rescale.present = m_rescale.present || intercept != 0.0;
        return;
    }
    case 0x00281053: {
        double slope = tag.GetFloatFromText();
        // A zero slope would collapse every value to the intercept, so zero and non-finite slopes
        // are taken as 1.
        if (slope == 0.0 || !std::isfinite(slope))
            slope = 1.0;
        m_rescale.slope = slope;
        m_rescale.present = m_rescale.present || slope != 1.0;
        return;
    }
    case 0x00281054:
        m_rescale.typeCode = int16_t(tag.GetIntegerFromText());
        return;
    default:
        break;
    }
    // Relies on (0028,0103) having come earlier in the same walk. With signed data (representation
    // above 0), a US VR becomes SS; with unsigned data, any VR other than SS becomes US. Every
    // other combination is left alone.
    if (group == 0x0028 && element >= 0x0104 && element <= 0x0111) {
        // Smallest/largest pixel values are US or SS by the pixel representation.
        const QString vr = tag.GetVR();
        if (vr == QLatin1String("US") && m_pixelRepresentation > 0)
            tag.SetVR(QStringLiteral("SS"));
        else if (vr != QLatin1String("SS") && m_pixelRepresentation <= 0)
            tag.SetVR(QStringLiteral("US"));
    }
}

// Works in three passes: find each colour's descriptor and table, decode the descriptors into
// entries, bits and first mapped value, then check each table's byte count against them. Any
// disagreement clears all three tables and returns false; entry counts and bits already written
// stay as they are.
bool CPixelModule::ReadPalette(const CDicomTagList& tags)
{
    PaletteColour colours[3] = {{&m_redEntries, &m_redEntryBits, &m_redTable, &m_redFirstMapped},
                                {&m_greenEntries, &m_greenEntryBits, &m_greenTable, &m_greenFirstMapped},
                                {&m_blueEntries, &m_blueEntryBits, &m_blueTable, &m_blueFirstMapped}};
    auto refuse = [this]() {
        m_redTable.clear();
        m_greenTable.clear();
        m_blueTable.clear();
        return false;
    };
    // Descriptors first, whatever their place in the list, so every table is checked against
    // its own descriptor.
    for (const auto& tag : tags) {
        if (!tag || tag->GetGroup() != 0x0028)
            continue;
        const uint16_t element = tag->GetElement();
        if (element >= 0x1101 && element <= 0x1103)
            colours[element - 0x1101].descriptor = tag.get();
        else if (element >= 0x1201 && element <= 0x1203) {
            colours[element - 0x1201].data = tag.get();
            colours[element - 0x1201].derivesEntries = true;
        } else if ((element >= 0x1211 && element <= 0x1213) || (element >= 0x1221 && element <= 0x1223)) {
            // The low nibble picks the colour, so (0028,1212) and (0028,1222) both map to index 1,
            // green.
            const int index = (element & 0x000F) - 1;
            colours[index].data = tag.get();
            colours[index].derivesEntries = false;
        }
    }
    for (auto& colour : colours) {
        if (!colour.descriptor)
            continue;
        // A descriptor must hold exactly three 16-bit words: entry count, first mapped value and
        // bits per entry.
        if (colour.descriptor->GetLength() != 6 || !colour.descriptor->GetValue())
            return refuse();
        *colour.entries = Word(*colour.descriptor, 0);
        *colour.bits = int16_t(Word(*colour.descriptor, 2));
        const uint16_t first = Word(*colour.descriptor, 1);
        *colour.firstMapped = colour.descriptor->GetVR() == QLatin1String("SS") ? int32_t(int16_t(first)) : first;
    }
    for (auto& colour : colours) {
        if (!colour.data)
            continue;
        // A table element with no value counts as 0 bytes and is refused.
        const uint64_t n = colour.data->GetValue() ? colour.data->GetLength() : 0;
        if (n == 0)
            return refuse();
        // A descriptor count of 0 (65536 entries, or none given) is derived from the data.
        if (*colour.entries == 0 && *colour.bits > 0)
            *colour.entries = int32_t(std::min<uint64_t>(n * 8 / uint64_t(*colour.bits), INT32_MAX));
        // A derived count is n x 8 / bits, so 512 bytes of 16-bit entries give 256. A count still
        // at 0 or below, for instance with no descriptor and therefore no bits, is refused.
        if (*colour.entries <= 0)
            return refuse();
        const uint64_t entries = uint64_t(*colour.entries);
        // Expected bytes are entries x bits / 8; for example, 256 entries of 16 bits need 512
        // bytes.
        const uint64_t expected = *colour.bits > 0 ? entries * uint64_t(*colour.bits) / 8 : 0;
        if (n != expected) {
            if (n < expected)
                return refuse();
            // A table longer than described sets the bits per entry from its own size: 256 entries
            // declared as 8 bits but 512 bytes long become 16 bits. A shorter table, or any
            // derived width other than 8 or 16, refuses the palette.
            const uint64_t bits = (n / entries) * 8;
            if (bits != 8 && bits != 16)
                return refuse();
            *colour.bits = int16_t(bits);
        }
        *colour.table = QByteArray(reinterpret_cast<const char*>(colour.data->GetValue()), qsizetype(n));
    }
    // All three entry counts must match. A colour with no descriptor or table keeps its previous
    // count, which is 0 after Clear.
    if (m_redEntries != m_greenEntries || m_greenEntries != m_blueEntries)
        return refuse();
    return true;
}

namespace {

// Reduces a stored table to exactly `entries` bytes, and entries beyond the table stay 0. 8-bit
// tables are copied as they are. 16-bit tables use every word's high byte if any word has a
// non-zero high byte, otherwise every low byte: words 0x00FF, 0x0080 give 0xFF, 0x80, while
// 0x1234, 0x00FF give 0x12, 0x00. Any other width gives the ramp 0, 1 ... 255, 0 ...
QByteArray Palette8(const QByteArray& table, int32_t entries, int16_t bits)
{
    if (table.isEmpty() || entries <= 0)
        return QByteArray();
    QByteArray out(entries, '\0');
    const auto* data = reinterpret_cast<const uint8_t*>(table.constData());
    const qsizetype size = table.size();
    if (bits == 8) {
        for (int32_t i = 0; i < entries && i < size; ++i)
            out[i] = char(data[i]);
    } else if (bits == 16) {
        const qsizetype words = std::min<qsizetype>(entries, size / 2);
        bool anyHigh = false;
        for (qsizetype i = 0; i < words && !anyHigh; ++i) {
            uint16_t word;
            std::memcpy(&word, data + 2 * i, 2);
            anyHigh = (word >> 8) != 0;
        }
        for (qsizetype i = 0; i < words; ++i) {
            uint16_t word;
            std::memcpy(&word, data + 2 * i, 2);
            out[i] = char(anyHigh ? (word >> 8) : (word & 0xFF));
        }
    } else {
        for (int32_t i = 0; i < entries; ++i)
            out[i] = char(i & 0xFF);
    }
    return out;
}

// Reads the first (0028,element) of the list as an integer from its text. It returns 0 when the
// element is absent, which cannot be told apart from a stored 0.
int32_t FirstInteger(const CDicomTagList& tags, uint16_t element)
{
    for (const auto& tag : tags)
        if (tag && tag->GetGroup() == 0x0028 && tag->GetElement() == element)
            return tag->GetIntegerFromText();
    return 0;
}

} // namespace

QByteArray CPixelModule::GetRedPalette8() const { return Palette8(m_redTable, m_redEntries, m_redEntryBits); }
QByteArray CPixelModule::GetGreenPalette8() const { return Palette8(m_greenTable, m_greenEntries, m_greenEntryBits); }
QByteArray CPixelModule::GetBluePalette8() const { return Palette8(m_blueTable, m_blueEntries, m_blueEntryBits); }

int32_t CPixelModule::ReadWindowCenter(const CDicomTagList& tags) { return FirstInteger(tags, 0x1050); }
int32_t CPixelModule::ReadWindowWidth(const CDicomTagList& tags) { return FirstInteger(tags, 0x1051); }

// Delegates the first match only to the single-element check; a later duplicate is not looked at.
std::optional<int32_t> CPixelModule::ReadWindowValue(const CDicomTagList& tags, uint16_t element)
{
    for (const auto& tag : tags)
        if (tag && tag->GetGroup() == 0x0028 && tag->GetElement() == element)
            return ReadWindowValue(tag.get());
    return std::nullopt;
}

// Accepts text such as " -12.7", "+.5" or "3\5" and refuses "NaN", "-", "." and an empty value.
// Text that passes this check is converted by GetIntegerFromText.
std::optional<int32_t> CPixelModule::ReadWindowValue(const CDicomTag* tag)
{
    if (tag == nullptr)
        return std::nullopt;
    // A number starts, after blanks and one sign, with a digit or a point and a digit.
    const QByteArrayView text = tag->GetValueView();
    qsizetype i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    if (i < text.size() && text[i] == '.')
        ++i;
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return std::nullopt;
    return tag->GetIntegerFromText();
}

// Zero rows or columns give 0 frames whatever (0028,0008) says, and a negative count also gives 0.
uint64_t CPixelModule::GetFrameCount() const
{
    if (m_rows == 0 || m_columns == 0 || m_numberOfFrames <= 0)
        return 0;
    return uint64_t(m_numberOfFrames);
}

// For example, 512 x 512 x 1 sample x 16 bits gives 4194304 bits.
uint64_t CPixelModule::NativeFrameBits(uint64_t rows, uint64_t columns, uint64_t samples, uint64_t bitsAllocated,
                                       bool ybr422)
{
    if (samples == 0)
        samples = 1;
    const uint64_t bits = SaturatingMul(SaturatingMul(SaturatingMul(rows, columns), samples), bitsAllocated);
    if (!ybr422 || bits == UINT64_MAX)
        return bits;
    // Two thirds are computed as bits / 3 x 2 plus the remainder's share, so no intermediate
    // product can overflow: 100 bits give 33 x 2 + 2 / 3 = 66, equal to floor(200 / 3).
    return bits / 3 * 2 + (bits % 3) * 2 / 3;
}

// Never applies the YBR 4:2:2 reduction and rounds up to whole bytes. So 3 x 3 pixels of 12 bits
// (108 bits) take 14 bytes, and 512 x 512 pixels of 16 bits take 524288 bytes.
uint64_t CPixelModule::GetFrameByteSize() const
{
    if (m_rows == 0 || m_columns == 0 || m_bitsAllocated <= 0)
        return 0;
    const uint64_t samples = m_samplesPerPixel > 0 ? uint64_t(m_samplesPerPixel) : 1;
    const uint64_t bits = NativeFrameBits(m_rows, m_columns, samples, uint64_t(m_bitsAllocated), false);
    return bits == UINT64_MAX ? UINT64_MAX : BytesForBits(bits);
}

// Gives 0 when either factor is 0, and a UINT64_MAX frame size passes through the saturating
// product unchanged.
uint64_t CPixelModule::GetPixelDataByteSize() const
{
    return SaturatingMul(GetFrameCount(), GetFrameByteSize());
}
