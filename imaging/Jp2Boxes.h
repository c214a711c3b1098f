#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// One channel of the picture the decoder hands over for a .jp2 file.
struct Jp2Channel
{
    std::uint32_t component = 0;  // the code stream component it is made from
    std::uint32_t precision = 0;  // bits a palette gives it; 0: the component's own
};

// What the decoder makes of a code stream through the boxes.
struct Jp2Output
{
    std::vector<Jp2Channel> channels;  // in the order it hands them over
    bool palette = false;              // made through the palette
    // With a palette, the samples the decoder holds at the end: the decoded components and the
    // planes it expands them into.
    std::uint64_t heldSamples = 0;
};

// The boxes ahead of a .jp2 file's code stream that decide what the decoder makes of the decoded
// components: a palette ("pclr") with its component mapping ("cmap") expands a component into as
// many full planes as the palette has columns, and channel definitions ("cdef") reorder them. They
// are read from the bytes, in the order and with the checks of the decoder, before it is made: it
// reads up to the first code stream box, takes the first image header, stops at a second palette,
// mapping or definition box, and also reads those boxes outside the header box once a header
// box (or an unknown box) came.
class Jp2Boxes
{
public:
    struct Palette
    {
        std::uint32_t entries = 0;
        std::vector<std::uint32_t> bits;  // one per column (channel), 1 to 128
    };
    struct Mapping
    {
        std::uint32_t component = 0;
        std::uint32_t type = 0;  // 0 the component itself, 1 through the palette
        std::uint32_t column = 0;
    };
    struct Definition
    {
        std::uint32_t channel = 0;
        std::uint32_t type = 0;
        std::uint32_t association = 0;
    };

    // Nothing when the decoder refuses the boxes it reads before the code stream.
    static std::optional<Jp2Boxes> Read(const std::uint8_t* data, std::size_t length);

    // The colour space the first colour box names (18: sYCC, which the decoder's caller converts);
    // 0 without one, or for a box that gives a profile.
    std::uint32_t EnumeratedColourSpace() const { return m_enumeratedColour; }

    // The palette is applied only with its mapping.
    bool PaletteApplies() const { return m_palette.has_value() && m_mapping.has_value(); }
    const std::optional<Palette>& GetPalette() const { return m_palette; }

    // The channels the decoder makes of a code stream of `components` components, in the order it
    // hands them over; nothing when it refuses the boxes against those components (after decoding
    // every one of them).
    std::optional<std::vector<Jp2Channel>> Channels(std::uint32_t components) const;

    // Red, green, blue and alpha: the most channels a picture has.
    static constexpr std::size_t kMostChannels = 4;

    // What the decoder makes of a code stream whose components hold componentSamples[c] samples,
    // with the rules every picture and frame read from a .jp2 file is held to before the decoder
    // is made: nothing when it would refuse the boxes against those components (see Channels),
    // or when a palette reaches beyond what a picture has (more channels than kMostChannels, or
    // over more components than that) or makes the decoder hold more than mostHeldSamples.
    std::optional<Jp2Output> Output(const std::vector<std::uint64_t>& componentSamples,
                                    std::uint64_t mostHeldSamples) const;

private:
    friend class Jp2BoxReader;
    std::optional<Palette> m_palette;
    std::optional<std::vector<Mapping>> m_mapping;
    std::optional<std::vector<Definition>> m_definitions;
    std::uint32_t m_enumeratedColour = 0;
};
