/*
 * Reads the boxes of a .jp2 file that come before its first code stream box. It keeps only what
 * later decides the decoded channels: the palette, the component mapping, the channel definitions
 * and an enumerated colour space. Jp2BoxReader walks the top-level boxes in ReadAll and tracks, in
 * a Reading bitmask, whether the signature, file type and header boxes have come. It passes each
 * box it reads to ReadBox, which writes the results straight into the friend Jp2Boxes. Read
 * returns boxes only when that walk succeeds with a header box and an image header read. Channels
 * and Output then check the kept boxes against a code stream's components and sample counts.
 */
#include "imaging/Jp2Boxes.h"

#include "imaging/BigEndianBytes.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace
{
// Packs four characters into the big-endian 32-bit value a box header stores, with the first
// character in the top byte; "ftyp" gives 0x66747970.
constexpr std::uint32_t BoxType(const char (&name)[5])
{
    return (std::uint32_t(std::uint8_t(name[0])) << 24) | (std::uint32_t(std::uint8_t(name[1])) << 16)
        | (std::uint32_t(std::uint8_t(name[2])) << 8) | std::uint32_t(std::uint8_t(name[3]));
}

constexpr std::uint32_t kSignatureBox = BoxType("jP  ");
constexpr std::uint32_t kFileTypeBox = BoxType("ftyp");
constexpr std::uint32_t kHeaderBox = BoxType("jp2h");
constexpr std::uint32_t kCodeStreamBox = BoxType("jp2c");
constexpr std::uint32_t kImageHeaderBox = BoxType("ihdr");
constexpr std::uint32_t kColourBox = BoxType("colr");
constexpr std::uint32_t kBitsBox = BoxType("bpcc");
constexpr std::uint32_t kPaletteBox = BoxType("pclr");
constexpr std::uint32_t kMappingBox = BoxType("cmap");
constexpr std::uint32_t kDefinitionBox = BoxType("cdef");

// The decoder's reading state; an unknown box sets every bit, so that what follows it is taken
// as if the signature, file type and header boxes had come.
constexpr std::uint32_t kSeenSignature = 0x1;
constexpr std::uint32_t kSeenFileType = 0x2;
constexpr std::uint32_t kSeenHeader = 0x4;
// This value includes kSeenHeader as well, so image-level boxes met later at the top level are
// read.
constexpr std::uint32_t kSeenUnknown = 0x7FFFFFFF;

using Bytes = BigEndianBytes;

// Per-read state that stays in the reader and never reaches Jp2Boxes.
struct Reading
{
    std::uint32_t state = 0;
    bool imageHeaderRead = false;  // the first image header box, which is the one used
    std::uint32_t components = 0;  // as that box gives them
    bool colourRead = false;
    bool headerBoxRead = false;
};
}

class Jp2BoxReader
{
public:
    Jp2BoxReader(const Bytes& bytes, Jp2Boxes& boxes) : m_bytes(bytes), m_boxes(boxes) {}

    // Returns true on a code stream box met after a header box, or when no further box header can
    // be read. Returns false on any box the checks refuse.
    bool ReadAll()
    {
        std::uint64_t at = 0;
        for (;;) {
            // At never passes Length(), because each advance below is first bounded by the bytes
            // that remain, so this subtraction cannot wrap.
            const std::uint64_t left = m_bytes.Length() - at;
            // A box header the decoder cannot read ends its reading of boxes, not the file.
            if (left < 8)
                break;
            std::uint64_t length = m_bytes.U32(at);
            const std::uint32_t type = m_bytes.U32(at + 4);
            std::uint64_t header = 8;
            // A length of 0 runs the box to the end of the bytes, taken only if that length still
            // fits 32 bits; with 20 bytes left, length becomes 20 and the data size 12.
            if (length == 0) {
                if (left - 8 > 0xFFFFFFFFull - 8)
                    break;
                length = left;
            } else if (length == 1) {
                if (left < 16 || m_bytes.U32(at + 8) != 0)
                    break;
                length = m_bytes.U32(at + 12);
                header = 16;
            }
            // The walk ends here whatever this box's length is; it succeeds only if a header box
            // came first.
            if (type == kCodeStreamBox)
                return (m_reading.state & kSeenHeader) != 0;
            // Length 0 can still arrive here through an extended length whose low word is zero. A
            // length of, say, 5 is shorter than the 8-byte header.
            if (length == 0 || length < header)
                return false;
            const std::uint64_t size = length - header;
            const std::uint64_t data = at + header;
            const bool known = type == kSignatureBox || type == kFileTypeBox || type == kHeaderBox;
            const bool image = IsImageBox(type);
            // Signature, file type and header boxes are always read. Image-level boxes at the top
            // level are read only once kSeenHeader is set, either by a header box or by a skipped
            // box.
            if (known || (image && (m_reading.state & kSeenHeader) != 0)) {
                if (size > m_bytes.Length() - data || !ReadBox(type, data, size))
                    return false;
            } else {
                // Skipped, whole or not at all.
                if (!image && ((m_reading.state & kSeenSignature) == 0 || (m_reading.state & kSeenFileType) == 0))
                    return false;
                // Every skipped box sets all bits, an early image box included. From then on,
                // top-level image boxes are read, and a later signature or file type box fails
                // ReadBox's exact state checks.
                m_reading.state |= kSeenUnknown;
                if (size > m_bytes.Length() - data)
                    return false;
            }
            // The next box starts right after this one's data.
            at = data + size;
        }
        return true;
    }

    bool Complete() const { return m_reading.headerBoxRead && m_reading.imageHeaderRead; }

private:
    static bool IsImageBox(std::uint32_t type)
    {
        return type == kImageHeaderBox || type == kColourBox || type == kBitsBox || type == kPaletteBox
            || type == kMappingBox || type == kDefinitionBox;
    }

    // The caller has already kept size within the bytes. Nested boxes from ReadHeaderBox come
    // through here as well as top-level ones.
    bool ReadBox(std::uint32_t type, std::uint64_t at, std::uint64_t size)
    {
        switch (type) {
        case kSignatureBox:
            // The signature box must be the first box read, with state still 0, and hold exactly
            // the fixed four-byte value.
            if (m_reading.state != 0 || size != 4 || m_bytes.U32(at) != 0x0D0A870A)
                return false;
            m_reading.state |= kSeenSignature;
            return true;
        case kFileTypeBox:
            // The file type box must come straight after the signature box. Its size is 8 bytes
            // plus whole 4-byte entries: 12 passes, 10 fails.
            if (m_reading.state != kSeenSignature || size < 8 || (size - 8) % 4 != 0)
                return false;
            m_reading.state |= kSeenFileType;
            return true;
        case kHeaderBox:
            return ReadHeaderBox(at, size);
        case kImageHeaderBox:
            return ReadImageHeader(at, size);
        case kColourBox:
            return ReadColour(at, size);
        case kBitsBox:
            // One byte per component of the image header (none before it).
            return size == m_reading.components;
        case kPaletteBox:
            return ReadPalette(at, size);
        case kMappingBox:
            return ReadMapping(at, size);
        case kDefinitionBox:
            return ReadDefinitions(at, size);
        default:
            return true;
        }
    }

    // Walks the boxes nested in a header box and reads only the image-level ones. A nested length
    // of 0 is refused here, unlike at the top level.
    bool ReadHeaderBox(std::uint64_t at, std::uint64_t size)
    {
        if ((m_reading.state & kSeenFileType) == 0)
            return false;
        bool imageHeader = false;
        while (size > 0) {
            if (size < 8)
                return false;
            std::uint64_t length = m_bytes.U32(at);
            const std::uint32_t type = m_bytes.U32(at + 4);
            std::uint64_t header = 8;
            if (length == 1) {
                if (size < 16 || m_bytes.U32(at + 8) != 0)
                    return false;
                length = m_bytes.U32(at + 12);
                header = 16;
            }
            // Bounding each nested box by what remains of its parent keeps at + length inside the
            // header box.
            if (length == 0 || length < header || length > size)
                return false;
            if (IsImageBox(type) && !ReadBox(type, at + header, length - header))
                return false;
            // A repeated image header counts here too, even though ReadImageHeader ignores it.
            imageHeader = imageHeader || type == kImageHeaderBox;
            at += length;
            size -= length;
        }
        if (!imageHeader)
            return false;
        // A second header box passes again, but a second palette, mapping or definition box inside
        // it then fails.
        m_reading.state |= kSeenHeader;
        m_reading.headerBoxRead = true;
        return true;
    }

    // Only the first image header is checked and kept; later ones are accepted unread. It takes 14
    // bytes: height, width, a 16-bit component count of 1 to 16384, and two bytes left unchecked.
    bool ReadImageHeader(std::uint64_t at, std::uint64_t size)
    {
        if (m_reading.imageHeaderRead)
            return true;
        if (size != 14)
            return false;
        const std::uint32_t height = m_bytes.U32(at);
        const std::uint32_t width = m_bytes.U32(at + 4);
        const std::uint32_t components = m_bytes.U16(at + 8);
        if (height == 0 || width == 0 || components == 0 || components > 16384)
            return false;
        m_reading.components = components;
        m_reading.imageHeaderRead = true;
        return true;
    }

    // Even a repeated colour box must be at least 3 bytes. A method other than 1 or 2 leaves
    // colourRead unset, so a later box can still give the colour.
    bool ReadColour(std::uint64_t at, std::uint64_t size)
    {
        if (size < 3)
            return false;
        if (m_reading.colourRead)
            return true;
        const std::uint32_t method = m_bytes.U8(at);
        if (method == 1) {
            if (size < 7)
                return false;
            m_boxes.m_enumeratedColour = m_bytes.U32(at + 3);
            m_reading.colourRead = true;
        } else if (method == 2) {
            // The decoder cannot allocate a profile of no bytes.
            if (size == 3)
                return false;
            m_reading.colourRead = true;
        }
        return true;
    }

    // A second palette fails the read. Each column's bit depth is its low 7 bits plus 1, and each
    // entry takes ceil(bits/8) bytes per column, capped at 4. Three 8-bit columns with 256 entries
    // need 3 + 3 + 3·256 = 774 bytes.
    bool ReadPalette(std::uint64_t at, std::uint64_t size)
    {
        if (m_boxes.m_palette || size < 3)
            return false;
        Jp2Boxes::Palette palette;
        palette.entries = m_bytes.U16(at);
        const std::uint32_t columns = m_bytes.U8(at + 2);
        if (palette.entries == 0 || palette.entries > 1024 || columns == 0 || size < 3 + std::uint64_t(columns))
            return false;
        std::uint64_t entryBytes = 0;
        for (std::uint32_t i = 0; i < columns; ++i) {
            palette.bits.push_back((m_bytes.U8(at + 3 + i) & 0x7F) + 1);
            entryBytes += std::min<std::uint64_t>((palette.bits.back() + 7) / 8, 4);
        }
        if (size < 3 + std::uint64_t(columns) + entryBytes * palette.entries)
            return false;
        m_boxes.m_palette = std::move(palette);
        return true;
    }

    // A mapping that comes before any palette fails the read. It holds one 4-byte entry per
    // palette column: a 16-bit component, then a type byte and a column byte.
    bool ReadMapping(std::uint64_t at, std::uint64_t size)
    {
        if (!m_boxes.m_palette || m_boxes.m_mapping)
            return false;
        const std::size_t channels = m_boxes.m_palette->bits.size();
        if (size < 4 * std::uint64_t(channels))
            return false;
        std::vector<Jp2Boxes::Mapping> mapping(channels);
        for (std::size_t i = 0; i < channels; ++i, at += 4)
            mapping[i] = {m_bytes.U16(at), m_bytes.U8(at + 2), m_bytes.U8(at + 3)};
        m_boxes.m_mapping = std::move(mapping);
        return true;
    }

    // Holds a 16-bit count, then 6-byte entries of channel, type and association; a count of 2
    // needs at least 14 bytes.
    bool ReadDefinitions(std::uint64_t at, std::uint64_t size)
    {
        if (m_boxes.m_definitions || size < 2)
            return false;
        const std::uint32_t count = m_bytes.U16(at);
        if (count == 0 || size < 2 + 6 * std::uint64_t(count))
            return false;
        std::vector<Jp2Boxes::Definition> definitions(count);
        at += 2;
        for (std::uint32_t i = 0; i < count; ++i, at += 6)
            definitions[i] = {m_bytes.U16(at), m_bytes.U16(at + 2), m_bytes.U16(at + 4)};
        m_boxes.m_definitions = std::move(definitions);
        return true;
    }

    const Bytes& m_bytes;
    Jp2Boxes& m_boxes;
    Reading m_reading;
};

// The reader fills boxes in place. Nothing is returned if the walk fails or if no header box or
// image header came.
std::optional<Jp2Boxes> Jp2Boxes::Read(const std::uint8_t* data, std::size_t length)
{
    if (data == nullptr)
        return std::nullopt;
    const Bytes bytes(data, length);
    Jp2Boxes boxes;
    Jp2BoxReader reader(bytes, boxes);
    if (!reader.ReadAll() || !reader.Complete())
        return std::nullopt;
    return boxes;
}

std::optional<std::vector<Jp2Channel>> Jp2Boxes::Channels(std::uint32_t components) const
{
    const bool palette = PaletteApplies();
    // A palette without its mapping is not applied, so there the channels are the components
    // themselves.
    const std::uint32_t channels = palette ? std::uint32_t(m_palette->bits.size()) : components;
    // Channel definitions name every channel once at least, and only channels there are.
    if (m_definitions) {
        std::vector<bool> named(channels, false);
        for (const Definition& d : *m_definitions) {
            if (d.channel >= channels)
                return std::nullopt;
            named[d.channel] = true;
            // Associations 0 and 65535 name no channel. Any other value must name channel
            // association − 1, which must exist.
            if (d.association != 65535 && d.association > 0 && d.association - 1 >= channels)
                return std::nullopt;
        }
        if (std::find(named.begin(), named.end(), false) != named.end())
            return std::nullopt;
    }
    std::vector<Jp2Channel> out(channels);
    if (palette) {
        // Each column taken once, from a component there is: through the palette in its own
        // column, or directly (from column 0).
        const std::vector<Mapping>& mapping = *m_mapping;
        std::vector<bool> used(channels, false);
        bool sane = true;
        // Component indices checked here let Output index componentSamples by them safely.
        for (std::uint32_t i = 0; i < channels; ++i) {
            const Mapping& m = mapping[i];
            if (m.component >= components)
                sane = false;
            if ((m.type != 0 && m.type != 1) || m.column >= channels || (used[m.column] && m.type == 1)
                || (m.type == 0 && m.column != 0) || (m.type == 1 && m.column != i))
                sane = false;
            else
                used[m.column] = true;
        }
        for (std::uint32_t i = 0; i < channels; ++i)
            if (!used[i] && mapping[i].type != 0)
                sane = false;
        // (A single component whose mapping leaves a column out is taken through the palette in
        // every column: the same components and bits.)
        if (!sane)
            return std::nullopt;
        // Every mapped channel takes its palette column's bits, type-0 entries included.
        for (std::uint32_t i = 0; i < channels; ++i)
            out[i] = {mapping[i].component, m_palette->bits[i]};
    } else {
        // Without a palette, channel i is component i at its own precision, marked 0.
        for (std::uint32_t i = 0; i < channels; ++i)
            out[i] = {i, 0};
    }
    // Definitions swap a colour channel with the one it is associated with; later definitions
    // follow the channels they name to their new places.
    if (m_definitions) {
        // place[c] is where channel c sits now, and named[p] is the channel now at position p.
        // With 3 channels and a definition {0, type 0, association 3}, out[0] and out[2] swap, so
        // a later definition of channel 2 starts from position 0.
        std::vector<std::uint32_t> place(channels), named(channels);
        std::iota(place.begin(), place.end(), 0u);
        std::iota(named.begin(), named.end(), 0u);
        for (const Definition& d : *m_definitions) {
            const std::uint32_t from = place[d.channel];
            if (d.association == 0 || d.association == 65535)
                continue;
            const std::uint32_t to = d.association - 1;
            if (from == to || d.type != 0)
                continue;
            std::swap(out[from], out[to]);
            const std::uint32_t a = named[from], b = named[to];
            place[a] = to;
            place[b] = from;
            named[from] = b;
            named[to] = a;
        }
    }
    return out;
}

// Without a palette, the channels come back with heldSamples left at 0. The size limits apply only
// when a palette is applied.
std::optional<Jp2Output> Jp2Boxes::Output(const std::vector<std::uint64_t>& componentSamples,
                                          std::uint64_t mostHeldSamples) const
{
    if (componentSamples.empty() || componentSamples.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    const auto components = std::uint32_t(componentSamples.size());
    std::optional<std::vector<Jp2Channel>> channels = Channels(components);
    if (!channels || channels->empty())
        return std::nullopt;
    Jp2Output out;
    out.channels = std::move(*channels);
    out.palette = PaletteApplies();
    if (!out.palette)
        return out;
    // The decoder expands every column into a plane of its own, after decoding every component.
    if (out.channels.size() > kMostChannels || components > kMostChannels)
        return std::nullopt;
    // Adds with saturation, so a huge total stays at the maximum and still fails the limit below
    // instead of wrapping.
    const auto add = [](std::uint64_t a, std::uint64_t b) {
        return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
    };
    std::uint64_t coded = 0, made = 0;
    for (const std::uint64_t samples : componentSamples)
        coded = add(coded, samples);
    for (const Jp2Channel& channel : out.channels)
        made = add(made, componentSamples[channel.component]);
    // Checking coded first and then comparing made with the remaining room keeps coded + made from
    // overflowing. Three 100-sample components with three channels from component 0 give 300 + 300
    // = 600.
    if (coded > mostHeldSamples || made > mostHeldSamples - coded)
        return std::nullopt;
    out.heldSamples = coded + made;
    return out;
}
