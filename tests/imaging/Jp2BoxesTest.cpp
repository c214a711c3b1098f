// The boxes of .jp2 files as our reading takes them, held against the decoder's own reading of the
// same files: whether it accepts the boxes ahead of the code stream, whether it then refuses them
// against the decoded components, and which channels it hands over, from which component, at
// which precision.
#include "common/CraftedJpeg2000.h"
#include "common/ReferenceTools.h"
#include "imaging/Jp2Boxes.h"
#include "imaging/OpenJpegStream.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

namespace
{
using crafted::Be16;
using crafted::Be32;

QByteArray Box(const char* type, const QByteArray& payload)
{
    return crafted::Jp2Box(type, payload);
}

QByteArray ImageHeader(uint16_t components)
{
    return Box("ihdr", Be32(8) + Be32(8) + Be16(components) + QByteArray("\x07\x07\x00\x00", 4));
}

QByteArray Colour(uint32_t space)
{
    return Box("colr", QByteArray("\x01\x00\x00", 3) + Be32(space));
}

// A palette of `entries` entries whose columns are `bits` deep; entry k of column j is k * 8 + j.
QByteArray Palette(uint32_t entries, const std::vector<uint8_t>& bits)
{
    QByteArray p = Be16(entries) + QByteArray(1, char(bits.size()));
    for (uint8_t b : bits)
        p.append(char(b - 1));
    for (uint32_t k = 0; k < entries; ++k)
        for (size_t j = 0; j < bits.size(); ++j) {
            const uint32_t v = k * 8 + uint32_t(j);
            if (bits[j] > 8)
                p += Be16(v);
            else
                p.append(char(v & 0xFF));
        }
    return Box("pclr", p);
}

struct Map
{
    uint16_t component;
    uint8_t type, column;
};

QByteArray Mapping(const std::vector<Map>& maps)
{
    QByteArray p;
    for (const Map& m : maps)
        p += Be16(m.component) + QByteArray(1, char(m.type)) + QByteArray(1, char(m.column));
    return Box("cmap", p);
}

struct Def
{
    uint16_t channel, type, association;
};

QByteArray Definitions(const std::vector<Def>& defs)
{
    QByteArray p = Be16(uint32_t(defs.size()));
    for (const Def& d : defs)
        p += Be16(d.channel) + Be16(d.type) + Be16(d.association);
    return Box("cdef", p);
}

const QByteArray kSignature = Box("jP  ", Be32(0x0D0A870A));
const QByteArray kFileType = Box("ftyp", QByteArray("jp2 \0\0\0\0jp2 ", 12));

// Signature, file type, what comes before the header box, the header box, what comes after it,
// and the code stream.
QByteArray File(const QByteArray& inHeader, const QByteArray& codeStream, const QByteArray& before = {},
                const QByteArray& after = {})
{
    return kSignature + kFileType + before + Box("jp2h", inHeader) + after + Box("jp2c", codeStream);
}

struct Decoded
{
    bool header = false;
    bool decoded = false;
    std::vector<uint32_t> precision;
    std::vector<int32_t> sample;  // the first sample of each channel
};

Decoded DecodeWithOpenJpeg(const QByteArray& file)
{
    Decoded d;
    OpenJpegCodecPtr codec(opj_create_decompress(OPJ_CODEC_JP2));
    SilenceOpenJpeg(codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_setup_decoder(codec.get(), &parameters);
    OpenJpegInput input{reinterpret_cast<const uint8_t*>(file.constData()), uint64_t(file.size()), 0};
    OpenJpegStreamPtr stream = CreateOpenJpegReadStream(input);
    opj_image_t* raw = nullptr;
    d.header = opj_read_header(stream.get(), codec.get(), &raw);
    OpenJpegImagePtr image(raw);
    if (!d.header)
        return d;
    d.decoded = opj_decode(codec.get(), stream.get(), image.get()) && opj_end_decompress(codec.get(), stream.get());
    if (!d.decoded)
        return d;
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
        d.precision.push_back(image->comps[c].prec);
        d.sample.push_back(image->comps[c].data ? image->comps[c].data[0] : -1);
    }
    return d;
}
}

TEST(Jp2Boxes, ReadAsTheDecoderReadsThem)
{
    // Four components of 8 x 8, component c holding 10 * (c + 1) everywhere, no transform across them.
    QTemporaryDir dir;
    QByteArray raw;
    for (int c = 0; c < 4; ++c)
        raw += QByteArray(64, char(10 * (c + 1)));
    QFile rawFile(dir.path() + "/four.raw");
    ASSERT_TRUE(rawFile.open(QIODevice::WriteOnly) && rawFile.write(raw) == raw.size());
    rawFile.close();
    ASSERT_TRUE(reftools::Run("opj_compress", {"-i", dir.path() + "/four.raw", "-o", dir.path() + "/four.j2k", "-F",
                                               "8,8,4,8,u", "-n", "1", "-mct", "0"}));
    const QByteArray cs = reftools::ReadAll(dir.path() + "/four.j2k");
    ASSERT_FALSE(cs.isEmpty());

    const QByteArray head = ImageHeader(4) + Colour(16);
    const QByteArray rgb = Palette(64, {8, 8, 8});
    const std::vector<Map> rgbMap = {{0, 1, 0}, {0, 1, 1}, {0, 1, 2}};
    const QByteArray rgbPalette = rgb + Mapping(rgbMap);
    struct Case
    {
        const char* name;
        QByteArray file;
    };
    const Case cases[] = {
        {"plain", File(head, cs)},
        {"palette", File(head + rgbPalette, cs)},
        {"palette, deep columns", File(head + Palette(64, {12, 5, 16}) + Mapping(rgbMap), cs)},
        {"palette of one column and a direct channel", File(head + Palette(64, {8, 8}) + Mapping({{2, 1, 0}, {3, 0, 0}}), cs)},
        {"palette without mapping", File(head + rgb, cs)},
        {"mapping before palette", File(head + Mapping(rgbMap) + rgb, cs)},
        {"two palettes", File(head + rgb + rgb + Mapping(rgbMap), cs)},
        {"two mappings", File(head + rgbPalette + Mapping(rgbMap), cs)},
        {"mapping too short", File(head + rgb + Box("cmap", QByteArray(11, '\0')), cs)},
        {"palette of 1025 entries", File(head + Palette(1025, {8}) + Mapping({{0, 1, 0}}), cs)},
        {"palette entries cut", File(head + rgb.left(rgb.size() - 1).replace(0, 4, Be32(uint32_t(rgb.size() - 1))) + Mapping(rgbMap), cs)},
        {"mapping of a missing component", File(head + rgb + Mapping({{0, 1, 0}, {4, 1, 1}, {0, 1, 2}}), cs)},
        {"mapping to another column", File(head + rgb + Mapping({{0, 1, 1}, {0, 1, 0}, {0, 1, 2}}), cs)},
        {"mapping of an unknown kind", File(head + rgb + Mapping({{0, 1, 0}, {0, 2, 1}, {0, 1, 2}}), cs)},
        {"palette after the header box", File(head, cs, {}, rgbPalette)},
        {"palette before the header box", File(head, cs, rgbPalette)},
        {"palette after an unknown box", File(head, cs, Box("xml ", "<a/>") + rgbPalette)},
        {"second image header", File(head + ImageHeader(2), cs)},
        {"image header too long", File(Box("ihdr", Be32(8) + Be32(8) + Be16(4) + QByteArray(5, '\x07')) + Colour(16), cs)},
        {"image header without components", File(ImageHeader(0) + Colour(16), cs)},
        {"no image header", File(Colour(16), cs)},
        {"colour without profile", File(ImageHeader(4) + Box("colr", QByteArray("\x02\x00\x00", 3)), cs)},
        {"colour too short", File(ImageHeader(4) + Box("colr", QByteArray("\x01\x00\x00\x00", 4)), cs)},
        {"bits of every component", File(head + Box("bpcc", QByteArray(4, '\x07')), cs)},
        {"bits of too few components", File(head + Box("bpcc", QByteArray(3, '\x07')), cs)},
        {"unknown box before the file type", kSignature + Box("xml ", "<a/>") + kFileType + Box("jp2h", head) + Box("jp2c", cs)},
        {"code stream before the header", kSignature + kFileType + Box("jp2c", cs) + Box("jp2h", head)},
        {"header box too long inside", File(head + Be32(40) + "free", cs)},
        {"swapped colours",
         File(head + Definitions({{0, 1, 0}, {1, 0, 2}, {2, 0, 3}, {3, 0, 1}}), cs)},
        {"colours chained", File(head + Definitions({{0, 0, 2}, {1, 0, 3}, {2, 0, 1}, {3, 0, 4}}), cs)},
        {"every channel alpha", File(head + Definitions({{0, 1, 0}, {1, 1, 65535}, {2, 2, 0}, {3, 1, 1}}), cs)},
        {"definitions of a palette", File(head + Palette(64, {12, 5, 16}) + Mapping(rgbMap) + Definitions({{0, 0, 3}, {1, 0, 2}, {2, 0, 1}}), cs)},
        {"definitions missing a channel", File(head + Definitions({{0, 0, 1}, {1, 0, 2}, {3, 0, 3}}), cs)},
        {"definitions of a missing channel", File(head + Definitions({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 0, 0}, {4, 0, 0}}), cs)},
        {"definitions associated with a missing channel", File(head + Definitions({{0, 0, 5}, {1, 0, 2}, {2, 0, 3}, {3, 0, 0}}), cs)},
        {"two definition boxes", File(head + Definitions({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 0, 0}}) + Definitions({{0, 0, 1}}), cs)},
        {"definitions cut", File(head + Box("cdef", Be16(2) + QByteArray(6, '\0')), cs)},
    };
    int refusedAhead = 0, refusedAfter = 0, reordered = 0, paletted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded decoder = DecodeWithOpenJpeg(c.file);
        const std::optional<Jp2Boxes> boxes =
            Jp2Boxes::Read(reinterpret_cast<const uint8_t*>(c.file.constData()), size_t(c.file.size()));
        ASSERT_EQ(boxes.has_value(), decoder.header);
        if (!boxes) {
            ++refusedAhead;
            continue;
        }
        const std::optional<std::vector<Jp2Channel>> channels = boxes->Channels(4);
        ASSERT_EQ(channels.has_value(), decoder.decoded);
        if (!channels) {
            ++refusedAfter;
            continue;
        }
        ASSERT_EQ(channels->size(), decoder.precision.size());
        paletted += boxes->PaletteApplies();
        for (size_t i = 0; i < channels->size(); ++i) {
            const Jp2Channel& ch = (*channels)[i];
            const int32_t value = 10 * int32_t(ch.component + 1);
            EXPECT_EQ(decoder.precision[i], ch.precision ? ch.precision : 8u) << "channel " << i;
            // The component's own value, or its palette entry (k * 8 + column).
            EXPECT_TRUE(decoder.sample[i] == value || (ch.precision && decoder.sample[i] / 8 == value))
                << "channel " << i << ": " << decoder.sample[i] << " from component " << ch.component;
            reordered += ch.component != i && !boxes->PaletteApplies();
        }
    }
    // The table meets every outcome.
    EXPECT_GT(refusedAhead, 10);
    EXPECT_GT(refusedAfter, 4);
    EXPECT_GT(reordered, 2);
    EXPECT_GT(paletted, 3);
}

// The rules every picture and frame read from a .jp2 file is held to, at their edges: a palette of
// four channels (red, green, blue and alpha) over four components is taken, five of either refused;
// the samples the decoder holds with a palette (the components decoded and the planes made of them)
// may reach the limit given, not pass it. Without a palette the channels are the boxes' own.
TEST(Jp2Boxes, PalettesWithinWhatAPictureHas)
{
    const QByteArray cs = QByteArray("\xFF\x4F", 2);  // the boxes are read up to the code stream only
    const auto output = [&cs](uint16_t components, const QByteArray& boxes, const std::vector<uint64_t>& samples,
                              uint64_t most) {
        const QByteArray file = File(ImageHeader(components) + Colour(16) + boxes, cs);
        const std::optional<Jp2Boxes> read = Jp2Boxes::Read(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()));
        return read ? read->Output(samples, most) : std::nullopt;
    };
    const auto columns = [](size_t n) {
        std::vector<Map> maps;
        for (size_t j = 0; j < n; ++j)
            maps.push_back({0, 1, uint8_t(j)});
        return Palette(16, std::vector<uint8_t>(n, 8)) + Mapping(maps);
    };
    const std::vector<uint64_t> four(4, 100), five(5, 100);

    const std::optional<Jp2Output> taken = output(4, columns(4), four, 800);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->palette);
    EXPECT_EQ(taken->channels.size(), 4u);
    EXPECT_EQ(taken->heldSamples, 800u);  // four components and four planes of component 0
    EXPECT_FALSE(output(4, columns(4), four, 799));
    EXPECT_FALSE(output(4, columns(5), four, 1u << 30));
    EXPECT_FALSE(output(5, columns(4), five, 1u << 30));
    EXPECT_FALSE(output(4, columns(255), four, 1u << 30));

    // Five components without a palette: the channels are the components, whatever the limit.
    const std::optional<Jp2Output> plain = output(5, {}, five, 0);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->palette);
    EXPECT_EQ(plain->channels.size(), 5u);
}
