#include "imaging/TiffReader.h"

#include "imaging/DecodeCount.h"
#include "imaging/DecodeWeight.h"
#include "imaging/JpegScans.h"
#include "imaging/MCImage.h"
#include "imaging/PictureWeight.h"

#include <QIODevice>

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <vector>

namespace
{
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t AddCapped(std::uint64_t a, std::uint64_t b)
{
    return a > kMax - b ? kMax : a + b;
}

std::uint64_t MulCapped(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > kMax / b ? kMax : a * b;
}

QString Megabytes(std::uint64_t bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

// The file's bytes are read in batches of this size, the stop flag asked before each.
constexpr std::uint64_t kBatchBytes = std::uint64_t(1) << 20;
// What is read of a JPEG piece first to walk its scans.
constexpr std::uint64_t kFirstLook = 4096;
// What liblzma may hold for a piece's dictionary.
constexpr std::uint64_t kLzmaMemoryLimit = std::uint64_t(80) << 20;
// Coded bytes decoded more than once (pieces whose streams overlap) cost the decoder up to this many
// times what it makes of them: a Deflate stream of empty blocks is a table built every few bytes.
constexpr std::uint64_t kRereadWeight = 16;
// What each piece costs to keep track of: libtiff's offset and count, and our record of its stream.
constexpr std::uint64_t kHeldPerPiece = 16 + 128;

constexpr std::uint32_t kNone = COMPRESSION_NONE;

// ---- The device as libtiff and our own raw reads see it.

struct Client
{
    QIODevice* device = nullptr;
    std::uint64_t size = 0;
    const std::atomic<bool>* stop = nullptr;
    bool stopped = false;

    bool Stop()
    {
        if (stop != nullptr && stop->load(std::memory_order_relaxed))
            stopped = true;
        return stopped;
    }
    // Reads up to `count` bytes at the current position, a batch at a time; what it read.
    std::uint64_t Read(std::uint8_t* out, std::uint64_t count)
    {
        std::uint64_t done = 0;
        while (done < count && !Stop()) {
            const qint64 got = device->read(reinterpret_cast<char*>(out + done),
                                            qint64(std::min(count - done, kBatchBytes)));
            if (got <= 0)
                break;
            done += std::uint64_t(got);
        }
        return done;
    }
    bool ReadAt(std::uint64_t offset, std::uint64_t count, std::uint8_t* out)
    {
        if (offset > size || count > size - offset || !device->seek(qint64(offset)))
            return false;
        return Read(out, count) == count;
    }
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size)
{
    if (size <= 0)
        return 0;
    return tmsize_t(static_cast<Client*>(handle)->Read(static_cast<std::uint8_t*>(buffer), std::uint64_t(size)));
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    Client& client = *static_cast<Client*>(handle);
    std::uint64_t at = offset;
    if (whence == SEEK_CUR)
        at = AddCapped(std::uint64_t(client.device->pos()), offset);
    else if (whence == SEEK_END)
        at = AddCapped(client.size, offset);
    if (at > std::uint64_t(std::numeric_limits<qint64>::max()) || !client.device->seek(qint64(at)))
        return toff_t(-1);
    return at;
}

int CloseProc(thandle_t)
{
    return 0;
}

toff_t SizeProc(thandle_t handle)
{
    return static_cast<Client*>(handle)->size;
}

int MapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void UnmapProc(thandle_t, void*, toff_t)
{
}

// libtiff's warnings go nowhere: what stops a picture reaches the user as its refusal.
int Quiet(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// libtiff's first error is kept (a QString at user_data): the words of the refusal when no check
// of ours knows the reason. Its JPEG codec passes on libjpeg's own message.
int KeepFirstError(TIFF*, void* user_data, const char*, const char* format, va_list arguments)
{
    QString& said = *static_cast<QString*>(user_data);
    if (said.isEmpty()) {
        char text[512] = {};
        std::vsnprintf(text, sizeof text, format, arguments);
        said = QString::fromUtf8(text);
    }
    return 1;
}

struct TiffCloser
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree
{
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// ---- What the first directory says, read by us before libtiff is given the file: a picture the
// file cannot answer for is refused before libtiff allocates anything for it, and a file libtiff
// will not open is told in words.

struct TiffFacts
{
    std::uint64_t width = 0, height = 0;
    std::uint32_t bits = 1, compression = 1, samples = 1, photometric = 0, sampleFormat = 1;
    std::uint64_t tileWidth = 0, tileHeight = 0, rowsPerStrip = 0;
    std::uint64_t pieces = 0;  // values of the strip or tile offsets
    bool tiled = false, byteCounts = false;
    // Where the lists of offsets and byte counts end, when they are not in their entries.
    std::uint64_t offsetsEnd = 0, countsEnd = 0;
};

std::uint64_t Number(const std::uint8_t* p, int bytes, bool little)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint64_t(p[i]) << (little ? 8 * i : 8 * (bytes - 1 - i));
    return v;
}

std::optional<TiffFacts> ReadFacts(Client& client)
{
    std::uint8_t header[16] = {};
    if (!client.ReadAt(0, 8, header))
        return std::nullopt;
    const bool little = header[0] == 'I';
    const bool big = Number(header + 2, 2, little) == 43;
    if (big && !client.ReadAt(8, 8, header + 8))
        return std::nullopt;
    const std::uint64_t directory = big ? Number(header + 8, 8, little) : Number(header + 4, 4, little);
    const int entryBytes = big ? 20 : 12, field = big ? 8 : 4;
    std::uint8_t countBytes[8] = {};
    if (!client.ReadAt(directory, big ? 8 : 2, countBytes))
        return std::nullopt;
    const std::uint64_t count = Number(countBytes, big ? 8 : 2, little);
    if (count == 0 || count > 65535)
        return std::nullopt;
    std::vector<std::uint8_t> entries(std::size_t(count) * std::size_t(entryBytes));
    if (!client.ReadAt(directory + (big ? 8 : 2), entries.size(), entries.data()))
        return std::nullopt;
    TiffFacts facts;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = entries.data() + std::size_t(entryBytes) * std::size_t(i);
        const std::uint32_t tag = std::uint32_t(Number(entry, 2, little));
        const std::uint32_t type = std::uint32_t(Number(entry + 2, 2, little));
        const std::uint64_t values = Number(entry + 4, big ? 8 : 4, little);
        const std::uint8_t* value = entry + (big ? 12 : 8);
        if (tag == 273 || tag == 324) {
            facts.pieces = values;
            facts.tiled = tag == 324;
        }
        if (tag == 279 || tag == 325)
            facts.byteCounts = values > 0;
        if (tag == 273 || tag == 324 || tag == 279 || tag == 325) {
            const std::uint64_t each = type == 1 ? 1 : type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
            if (each != 0 && values > std::uint64_t(field) / each)
                (tag == 273 || tag == 324 ? facts.offsetsEnd : facts.countsEnd) =
                    AddCapped(Number(value, field, little), MulCapped(values, each));
        }
        // The first value of a SHORT, LONG or LONG8 entry, inline or where its field points.
        const int size = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
        if (size == 0 || values == 0)
            continue;
        std::uint64_t first = 0;
        if (values <= std::uint64_t(field / size)) {
            first = Number(value, size, little);
        } else {
            std::uint8_t pointed[8] = {};
            if (!client.ReadAt(Number(value, field, little), std::uint64_t(size), pointed))
                continue;
            first = Number(pointed, size, little);
        }
        const std::uint32_t small = std::uint32_t(std::min<std::uint64_t>(first, UINT32_MAX));
        switch (tag) {
        case 256: facts.width = first; break;
        case 257: facts.height = first; break;
        case 258: facts.bits = small; break;
        case 259: facts.compression = small; break;
        case 262: facts.photometric = small; break;
        case 277: facts.samples = small; break;
        case 278: facts.rowsPerStrip = first; break;
        case 322: facts.tileWidth = first; break;
        case 323: facts.tileHeight = first; break;
        case 339: facts.sampleFormat = small; break;
        default: break;
        }
    }
    return facts;
}

// ---- How the picture is kept, and how the samples of a piece's rows become its pixels.

enum class Form { Grey8, Grey16, PaletteGrey8, PaletteRgb, Rgb, Rgba };

int ImageBits(Form form)
{
    return form == Form::Grey8 || form == Form::PaletteGrey8 ? 8 : form == Form::Grey16 ? 16 : 24;
}

struct Plan
{
    std::uint64_t width = 0, height = 0;
    std::uint32_t bits = 8, samples = 1, photometric = 1, compression = kNone;
    bool separate = false, tiled = false;
    std::uint64_t pieceWidth = 0, pieceHeight = 0, across = 1, down = 1, perPlane = 0;
    std::uint64_t rowBytes = 0;         // a row of a piece as libtiff decodes it
    std::uint32_t samplesInRow = 1;     // samples of a pixel in a piece's row
    std::vector<std::uint32_t> planes;  // the planes read (of a picture in planes), else {0}
    Form form = Form::Grey8;
    bool isSigned = false, invert = false;
    // Our own reads of uncompressed pieces do what libtiff does after reading them.
    bool swab = false, reverseBits = false;
    // Bytes of samples of at most 8 bits, or palette indices, as the picture keeps them (three a
    // value for colour).
    std::vector<std::uint8_t> table;

    bool Compressed() const { return compression != kNone; }
    std::uint64_t PixelBytes() const { return std::uint64_t(ImageBits(form) / 8); }
    // Rows of a piece that are the picture's rows as they stand.
    bool Direct() const
    {
        if (pieceWidth != width)
            return false;
        switch (form) {
        case Form::Grey8: return bits == 8 && samplesInRow == 1 && !invert && !isSigned;
        case Form::Grey16: return bits == 16 && samplesInRow == 1 && !invert;
        case Form::Rgb: return bits == 8 && samplesInRow == 3 && !isSigned;
        default: return false;
        }
    }
};

struct Piece
{
    std::uint32_t index = 0;  // libtiff's strip or tile number
    std::uint32_t plane = 0;
    std::uint64_t left = 0, top = 0, rows = 0, columns = 0;
    std::uint64_t bytes = 0;  // decoded: the piece's rows that reach the picture, whole
};

Piece PieceAt(const Plan& plan, std::uint32_t plane, std::uint64_t i)
{
    Piece piece;
    piece.plane = plane;
    piece.index = std::uint32_t(plane * plan.perPlane + i);
    piece.left = (i % plan.across) * plan.pieceWidth;
    piece.top = (i / plan.across) * plan.pieceHeight;
    piece.rows = std::min(plan.pieceHeight, plan.height - piece.top);
    piece.columns = std::min(plan.pieceWidth, plan.width - piece.left);
    piece.bytes = piece.rows * plan.rowBytes;
    return piece;
}

// Sample k of a row of packed samples of `bits` bits (most significant bit first, as TIFF packs
// them whatever the byte order); 8 and 16-bit samples as libtiff hands them over.
template <int Bits>
inline std::uint32_t SampleAt(const std::uint8_t* row, std::uint64_t k, std::uint32_t bits, std::uint64_t rowBytes)
{
    if constexpr (Bits == 8) {
        return row[k];
    } else if constexpr (Bits == 16) {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * k, 2);
        return v;
    } else {
        const std::uint64_t bit = k * bits;
        const std::uint64_t at = bit / 8;
        std::uint32_t window = 0;
        for (std::uint64_t b = 0; b < 3; ++b)
            window = window << 8 | (at + b < rowBytes ? row[at + b] : 0u);
        return (window >> (24 - bits - bit % 8)) & ((1u << bits) - 1);
    }
}

template <int Bits>
void ConvertRowsOf(const Plan& plan, std::uint32_t plane, const std::uint8_t* data, std::uint64_t rows,
                   std::uint64_t columns, std::uint8_t* out, std::uint64_t outStride)
{
    const std::uint64_t step = plan.samplesInRow;
    const std::uint64_t rowBytes = plan.rowBytes;
    const std::uint32_t bits = plan.bits;
    const std::uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    for (std::uint64_t y = 0; y < rows; ++y) {
        const std::uint8_t* in = data + y * rowBytes;
        std::uint8_t* d = out + y * outStride;
        switch (plan.form) {
        case Form::Grey8:
        case Form::PaletteGrey8:
            if (Bits == 8 && step == 1 && plan.form == Form::Grey8 && !plan.invert && !plan.isSigned) {
                std::memcpy(d, in, std::size_t(columns));
                break;
            }
            for (std::uint64_t x = 0; x < columns; ++x)
                d[x] = plan.table[SampleAt<Bits>(in, x * step, bits, rowBytes)];
            break;
        case Form::Grey16: {
            if (Bits == 16 && step == 1 && !plan.invert) {
                std::memcpy(d, in, std::size_t(columns * 2));
                break;
            }
            const std::uint32_t flip = plan.invert ? mask : 0;
            const std::uint32_t sign = plan.isSigned && bits < 16 ? 1u << (bits - 1) : 0;
            for (std::uint64_t x = 0; x < columns; ++x) {
                std::uint32_t v = SampleAt<Bits>(in, x * step, bits, rowBytes) ^ flip;
                if ((v & sign) != 0)
                    v |= 0xFFFFu & ~mask;
                const std::uint16_t kept = std::uint16_t(v);
                std::memcpy(d + 2 * x, &kept, 2);
            }
            break;
        }
        case Form::PaletteRgb:
            for (std::uint64_t x = 0; x < columns; ++x)
                std::memcpy(d + 3 * x, plan.table.data() + 3 * SampleAt<Bits>(in, x * step, bits, rowBytes), 3);
            break;
        case Form::Rgb: {
            if (Bits == 8 && step == 3 && !plan.isSigned) {
                std::memcpy(d, in, std::size_t(columns * 3));
                break;
            }
            // Samples side by side give all three channels, a plane one.
            const std::uint32_t channels = plan.separate ? 1 : 3;
            const std::uint32_t first = plan.separate ? plane : 0;
            const std::uint32_t sign = plan.isSigned ? 1u << (bits - 1) : 0;
            for (std::uint64_t x = 0; x < columns; ++x)
                for (std::uint32_t c = 0; c < channels; ++c) {
                    const std::uint32_t v = SampleAt<Bits>(in, x * step + c, bits, rowBytes);
                    d[3 * x + first + c] = bits <= 8 ? plan.table[v] : std::uint8_t((v ^ sign) >> (bits - 8));
                }
            break;
        }
        case Form::Rgba:
            break;
        }
    }
}

void ConvertRows(const Plan& plan, std::uint32_t plane, const std::uint8_t* data, std::uint64_t rows,
                 std::uint64_t columns, std::uint8_t* out, std::uint64_t outStride)
{
    if (plan.bits == 8)
        ConvertRowsOf<8>(plan, plane, data, rows, columns, out, outStride);
    else if (plan.bits == 16)
        ConvertRowsOf<16>(plan, plane, data, rows, columns, out, outStride);
    else
        ConvertRowsOf<0>(plan, plane, data, rows, columns, out, outStride);
}

// What libtiff does to an uncompressed piece's bytes once read: bits put in order, 16-bit samples
// into the machine's byte order.
void FixRead(const Plan& plan, std::uint8_t* data, std::uint64_t count)
{
    if (plan.reverseBits)
        TIFFReverseBits(data, tmsize_t(count));
    if (plan.swab && plan.bits == 16)
        TIFFSwabArrayOfShort(reinterpret_cast<std::uint16_t*>(data), tmsize_t(count / 2));
}

QString PiecesName(const Plan& plan)
{
    return plan.tiled ? QStringLiteral("its %1 x %2 tiles").arg(plan.pieceWidth).arg(plan.pieceHeight)
                      : QStringLiteral("its strips of %1 rows").arg(plan.pieceHeight);
}

// "its 300 JPEG tiles of 256 x 256", "its 15 JPEG strips of 16 rows", "its JPEG strip".
QString JpegPiecesName(const Plan& plan)
{
    const std::uint64_t count = plan.perPlane * plan.planes.size();
    if (count == 1)
        return plan.tiled ? QStringLiteral("its JPEG tile") : QStringLiteral("its JPEG strip");
    return plan.tiled ? QStringLiteral("its %1 JPEG tiles of %2 x %3").arg(count).arg(plan.pieceWidth).arg(plan.pieceHeight)
                      : QStringLiteral("its %1 JPEG strips of %2 rows").arg(count).arg(plan.pieceHeight);
}

// The dictionary an LZMA piece's .xz stream asks the decoder for, from its first block's header;
// 0 when it cannot be told (the decoder then says what is wrong).
std::uint64_t LzmaDictionary(const std::uint8_t* p, std::size_t n)
{
    static const std::uint8_t magic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
    if (n < 14 || std::memcmp(p, magic, 6) != 0 || p[12] == 0)
        return 0;
    const std::size_t end = std::min<std::size_t>(n, 12 + (std::size_t(p[12]) + 1) * 4);
    std::size_t at = 14;
    const auto number = [&](std::uint64_t& v) {
        v = 0;
        for (int shift = 0; shift < 63 && at < end; shift += 7) {
            const std::uint8_t b = p[at++];
            v |= std::uint64_t(b & 0x7F) << shift;
            if ((b & 0x80) == 0)
                return true;
        }
        return false;
    };
    const std::uint8_t flags = p[13];
    std::uint64_t skipped = 0;
    if ((flags & 0x40) != 0 && !number(skipped))
        return 0;
    if ((flags & 0x80) != 0 && !number(skipped))
        return 0;
    for (int filter = 0; filter <= (flags & 3); ++filter) {
        std::uint64_t id = 0, size = 0;
        if (!number(id) || !number(size) || size > end - at)
            return 0;
        if (id == 0x21 && size == 1) {
            const std::uint32_t code = p[at] & 0x3F;
            return code > 40 ? 0 : code == 40 ? 0xFFFFFFFFu : std::uint64_t(2 | (code & 1)) << (code / 2 + 11);
        }
        at += std::size_t(size);
    }
    return 0;
}

// The words of a kind of sample the viewer does not show; empty for one it shows.
QString SampleRefusal(std::uint32_t bits, std::uint32_t sampleFormat)
{
    if (sampleFormat == SAMPLEFORMAT_IEEEFP)
        return QStringLiteral("its %1-bit floating-point TIFF samples cannot be read: whole-number samples can")
            .arg(bits);
    if (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_INT && sampleFormat != SAMPLEFORMAT_VOID)
        return QStringLiteral("its %1-bit TIFF samples of sample format %2 cannot be read: whole-number samples can")
            .arg(bits)
            .arg(sampleFormat);
    if (bits < 1 || bits > 16)
        return QStringLiteral("its %1-bit TIFF samples cannot be read: samples of 1 to 16 bits can").arg(bits);
    return {};
}

// Bytes a pixel of the picture takes as kept, at least, from what the directory says.
std::uint64_t KeptBytesAtLeast(const TiffFacts& facts)
{
    if (facts.photometric == PHOTOMETRIC_MINISWHITE || facts.photometric == PHOTOMETRIC_MINISBLACK)
        return facts.bits <= 8 && facts.sampleFormat != SAMPLEFORMAT_INT ? 1 : 2;
    return facts.photometric == PHOTOMETRIC_PALETTE ? 1 : 3;
}

struct SharedStream
{
    std::uint64_t uses = 0;
    std::uint64_t bytes = 0;       // the most any of its pieces asks
    std::uint32_t decodeWith = 0;  // the piece that asks that much
    std::uint64_t lastUse = 0;     // in reading order
    std::vector<std::uint8_t> decoded;
    bool done = false;
};

using StreamKey = std::pair<std::uint64_t, std::uint64_t>;  // offset, byte count

// libtiff's RGBA conversion of a picture, set up once for all its pieces: its tables (CIE L*a*b*,
// YCbCr) cost far more than a small piece's decode.
class RgbaConversion
{
public:
    RgbaConversion() = default;
    RgbaConversion(const RgbaConversion&) = delete;
    RgbaConversion& operator=(const RgbaConversion&) = delete;
    ~RgbaConversion()
    {
        if (m_begun)
            TIFFRGBAImageEnd(&m_image);
    }
    // The conversion, set up at the first call (counted); null when libtiff cannot set it up, and
    // `said` then holds libtiff's words if it held none before.
    TIFFRGBAImage* Begin(TIFF* tiff, std::uint64_t& setUps, QString& said)
    {
        if (!m_begun && !m_failed) {
            ++setUps;
            char message[1024] = {};
            m_begun = TIFFRGBAImageBegin(&m_image, tiff, 1, message) != 0;
            m_failed = !m_begun;
            if (m_failed && said.isEmpty())
                said = QString::fromUtf8(message);
        }
        return m_begun ? &m_image : nullptr;
    }

private:
    TIFFRGBAImage m_image{};
    bool m_begun = false, m_failed = false;
};

class Reader
{
public:
    Reader(QIODevice& device, TiffReadScope scope, std::uint64_t maxPixels, const std::atomic<bool>* stop,
           DecodeCount* count)
        : m_scope(scope), m_maxPixels(maxPixels), m_count(count)
    {
        m_client.device = &device;
        m_client.size = std::uint64_t(std::max<qint64>(device.size(), 0));
        m_client.stop = stop;
    }

    TiffReadResult Read()
    {
        Run();
        if (m_client.Stop()) {
            m_result.image.reset();
            m_result.refusal.clear();
            m_result.stopped = true;
        }
        return std::move(m_result);
    }

private:
    bool AsStored() const { return m_scope == TiffReadScope::Grey16AsStored; }

    void Run()
    {
        const std::optional<TiffFacts> facts = ReadFacts(m_client);
        if (!facts || m_client.stopped)
            return;
        if (AsStored() && (facts->compression != kNone || (facts->bits != 12 && facts->bits != 16)))
            return;
        if (!AsStored()) {
            // A picture its bytes cannot answer for, however it is kept, is not given to libtiff.
            const PictureWeight picture =
                WeighPicture(facts->width, facts->height, KeptBytesAtLeast(*facts), m_client.size);
            if (!picture.Answers()) {
                m_result.refusal = picture.Refusal();
                return;
            }
        }
        if (!Open(*facts))
            return;
        if (!MakePlan())
            return;
        if (!Weigh())
            return;
        Decode();
    }

    bool Open(const TiffFacts& facts)
    {
        std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
        if (!options)
            return false;
        // libtiff allocates no more at once than the file answers for by the weighing's ratio.
        TIFFOpenOptionsSetMaxSingleMemAlloc(
            options.get(), tmsize_t(std::min<std::uint64_t>(
                               AddCapped(std::uint64_t(64) << 20, MulCapped(m_client.size, kDecodedBytesPerFileByte)),
                               std::uint64_t(std::numeric_limits<tmsize_t>::max()))));
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepFirstError, &m_result.librarySaid);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Quiet, nullptr);
        // libtiff reads its header from where the device stands. "c": the strips as the file has
        // them, none cut up by libtiff.
        if (!m_client.device->seek(0))
            return false;
        m_tiff.reset(TIFFClientOpenExt("picture", "rc", &m_client, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                       MapProc, UnmapProc, options.get()));
        if (m_tiff)
            return true;
        // libtiff reads no pieces whose byte counts are missing (one strip excepted).
        if (!AsStored() && !m_client.stopped && facts.compression != kNone && facts.pieces > 1 && !facts.byteCounts) {
            m_result.refusal =
                facts.tiled ? QStringLiteral("its %1 tiles of %2 x %3 come without their byte counts, which the TIFF "
                                             "library needs to read them")
                                  .arg(facts.pieces)
                                  .arg(facts.tileWidth)
                                  .arg(facts.tileHeight)
                            : QStringLiteral("its %1 strips come without their byte counts, which the TIFF library "
                                             "needs to read them")
                                  .arg(facts.pieces);
        }
        // Nor those whose lists lie past the end of the file.
        const bool offsetsPast = facts.offsetsEnd > m_client.size, countsPast = facts.countsEnd > m_client.size;
        if (!AsStored() && !m_client.stopped && m_result.refusal.isEmpty() && (offsetsPast || countsPast)) {
            const QString kind = facts.tiled ? QStringLiteral("tiles") : QStringLiteral("strips");
            m_result.refusal = QStringLiteral("the %1 of its %2 lie past the end of its %3 bytes")
                                   .arg(offsetsPast && countsPast ? QStringLiteral("offsets and byte counts")
                                        : offsetsPast             ? QStringLiteral("offsets")
                                                                  : QStringLiteral("byte counts"))
                                   .arg(facts.pieces == 1 ? kind.chopped(1) : QStringLiteral("%1 %2").arg(facts.pieces).arg(kind))
                                   .arg(m_client.size);
        }
        return false;
    }

    bool MakePlan()
    {
        TIFF* tiff = m_tiff.get();
        std::uint32_t width = 0, height = 0;
        std::uint16_t bits = 1, samples = 1, photometric = 0, sampleFormat = SAMPLEFORMAT_UINT, planar = 1;
        std::uint16_t compression = kNone, fillOrder = FILLORDER_MSB2LSB;
        if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height)
            || width == 0 || height == 0)
            return false;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fillOrder);
        if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) || samples == 0)
            return false;
        Plan& plan = m_plan;
        plan.width = width;
        plan.height = height;
        plan.bits = bits;
        plan.samples = samples;
        plan.photometric = photometric;
        plan.compression = compression;
        plan.separate = samples > 1 && planar == PLANARCONFIG_SEPARATE;
        plan.tiled = TIFFIsTiled(tiff) != 0;
        plan.isSigned = sampleFormat == SAMPLEFORMAT_INT;

        if (AsStored()) {
            if (TIFFIsBigTIFF(tiff) || TIFFIsByteSwapped(tiff) || compression != kNone || (bits != 12 && bits != 16)
                || photometric > PHOTOMETRIC_MINISBLACK || sampleFormat == SAMPLEFORMAT_IEEEFP)
                return false;
            plan.form = Form::Grey16;
            plan.isSigned = false;
        } else {
            m_result.refusal = SampleRefusal(bits, sampleFormat);
            if (!m_result.refusal.isEmpty() && photometric <= PHOTOMETRIC_PALETTE)
                return false;
            m_result.refusal.clear();
            if (!ChooseForm())
                return false;
        }
        // Differencing is undone by libtiff for 8 and 16-bit samples (and floating-point ones), by the
        // codings that take a predictor: for the others libtiff gives no predictor.
        std::uint16_t predictor = PREDICTOR_NONE;
        if (plan.form != Form::Rgba && compression != kNone && TIFFGetField(tiff, TIFFTAG_PREDICTOR, &predictor)
            && predictor != PREDICTOR_NONE && !(predictor == PREDICTOR_HORIZONTAL && (bits == 8 || bits == 16))) {
            m_result.refusal = QStringLiteral("its %1-bit TIFF samples are read with no predictor%2, not with predictor %3")
                                   .arg(bits)
                                   .arg(bits == 8 || bits == 16 ? QStringLiteral(" or horizontal differencing") : QString())
                                   .arg(predictor);
            return false;
        }

        if (plan.tiled) {
            std::uint32_t tileWidth = 0, tileHeight = 0;
            if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight)
                || tileWidth == 0 || tileHeight == 0)
                return false;
            plan.pieceWidth = tileWidth;
            plan.pieceHeight = tileHeight;
            plan.rowBytes = TIFFTileRowSize64(tiff);
        } else {
            std::uint32_t rows = 0;
            TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
            plan.pieceWidth = width;
            plan.pieceHeight = rows == 0 ? height : std::min<std::uint64_t>(rows, height);
            plan.rowBytes = TIFFScanlineSize64(tiff);
        }
        plan.across = (plan.width + plan.pieceWidth - 1) / plan.pieceWidth;
        plan.down = (plan.height + plan.pieceHeight - 1) / plan.pieceHeight;
        plan.perPlane = plan.across * plan.down;
        const std::uint64_t pieces = plan.tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
        plan.samplesInRow = plan.separate ? 1 : samples;
        if (plan.rowBytes == 0 || pieces < plan.perPlane * (plan.separate ? samples : 1))
            return false;
        // The row as this reader reads it must be the row libtiff decodes.
        if (plan.form != Form::Rgba && plan.rowBytes != (plan.pieceWidth * plan.samplesInRow * bits + 7) / 8)
            return false;
        if (plan.separate && plan.form == Form::Rgb)
            plan.planes = {0, 1, 2};
        else
            plan.planes = {0};
        plan.swab = TIFFIsByteSwapped(tiff) != 0;
        plan.reverseBits = fillOrder == FILLORDER_LSB2MSB && !AsStored();
        return true;
    }

    // The picture's form, and the tables that make its pixels.
    bool ChooseForm()
    {
        TIFF* tiff = m_tiff.get();
        Plan& plan = m_plan;
        const std::uint32_t bits = plan.bits;
        const std::uint32_t levels = bits <= 16 ? 1u << bits : 0;
        switch (plan.photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
            plan.invert = plan.photometric == PHOTOMETRIC_MINISWHITE;
            if (bits <= 8 && !plan.isSigned) {
                plan.form = Form::Grey8;
                const std::uint32_t top = levels - 1;
                plan.table.resize(levels);
                for (std::uint32_t v = 0; v < levels; ++v) {
                    const std::uint32_t shown = plan.invert ? top - v : v;
                    plan.table[v] = std::uint8_t(bits == 8 ? shown : shown * 255 / top);
                }
            } else {
                plan.form = Form::Grey16;
            }
            return true;
        case PHOTOMETRIC_PALETTE: {
            std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
            if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || red == nullptr || green == nullptr
                || blue == nullptr)
                return false;
            // A map of values below 256 holds 8-bit colours, as libtiff's RGBA reads take it.
            bool eightBit = true;
            for (std::uint32_t i = 0; i < levels && eightBit; ++i)
                eightBit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
            const int shift = eightBit ? 0 : 8;
            bool grey = true;
            plan.table.resize(std::size_t(levels) * 3);
            for (std::uint32_t i = 0; i < levels; ++i) {
                plan.table[3 * i] = std::uint8_t(red[i] >> shift);
                plan.table[3 * i + 1] = std::uint8_t(green[i] >> shift);
                plan.table[3 * i + 2] = std::uint8_t(blue[i] >> shift);
                grey = grey && plan.table[3 * i] == plan.table[3 * i + 1] && plan.table[3 * i] == plan.table[3 * i + 2];
            }
            plan.form = Form::PaletteRgb;
            plan.isSigned = false;
            if (grey) {
                for (std::uint32_t i = 0; i < levels; ++i)
                    plan.table[i] = plan.table[3 * i];
                plan.table.resize(levels);
                plan.form = Form::PaletteGrey8;
            }
            return true;
        }
        case PHOTOMETRIC_RGB:
            if (plan.samples < 3)
                return false;
            plan.form = Form::Rgb;
            if (bits <= 8) {
                const std::uint32_t top = levels - 1;
                const std::uint32_t sign = plan.isSigned ? 1u << (bits - 1) : 0;
                plan.table.resize(levels);
                for (std::uint32_t v = 0; v < levels; ++v)
                    plan.table[v] = std::uint8_t(bits == 8 ? (v ^ sign) : (v ^ sign) * 255 / top);
            }
            return true;
        case PHOTOMETRIC_YCBCR:
            // JPEG's own colour conversion, where libtiff's JPEG decoder makes it.
            if (plan.compression == COMPRESSION_JPEG && !plan.separate && bits == 8) {
                if (!TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
                    return false;
                plan.photometric = PHOTOMETRIC_RGB;
                plan.isSigned = false;
                plan.form = Form::Rgb;
                plan.table.resize(256);
                for (std::uint32_t v = 0; v < 256; ++v)
                    plan.table[v] = std::uint8_t(v);
                return true;
            }
            break;
        default:
            break;
        }
        char message[1024] = {};
        if (!TIFFRGBAImageOK(tiff, message)) {
            if (m_result.librarySaid.isEmpty())
                m_result.librarySaid = QString::fromUtf8(message);
            return false;
        }
        plan.form = Form::Rgba;
        plan.isSigned = false;
        return true;
    }

    // Every piece the picture needs, what decoding them makes and takes and what is held beside the
    // picture while it is done, weighed against the file's bytes before any is decoded.
    bool Weigh()
    {
        const Plan& plan = m_plan;
        const std::uint64_t fileBytes = m_client.size;
        if (plan.width > std::uint64_t(INT32_MAX) || plan.height > std::uint64_t(INT32_MAX)
            || DecodedBytesOf(plan.width, plan.height, plan.PixelBytes()) > std::uint64_t(kMaxImageBlockBytes) / 2) {
            if (!AsStored())
                m_result.refusal =
                    QStringLiteral("its %1 x %2 picture is beyond the largest the viewer keeps").arg(plan.width).arg(plan.height);
            return false;
        }
        const std::uint64_t pictureBytes = DecodedBytesOf(plan.width, plan.height, plan.PixelBytes());
        const PictureWeight picture = WeighPicture(plan.width, plan.height, plan.PixelBytes(), fileBytes);
        if (!picture.Answers()) {
            if (!AsStored())
                m_result.refusal = picture.Refusal();
            return false;
        }
        if (const QString over = PixelBudgetRefusal(plan.width, plan.height, m_maxPixels); !over.isEmpty()) {
            if (!AsStored())
                m_result.refusal = over;
            return false;
        }
        // An uncompressed tile is its samples as they stand: one larger than the whole file is a size
        // no file of these bytes holds.
        const std::uint64_t tileBytes = MulCapped(plan.pieceHeight, plan.rowBytes);
        if (!plan.Compressed() && plan.tiled && tileBytes > fileBytes) {
            if (!AsStored())
                m_result.refusal = QStringLiteral("its uncompressed %1 x %2 tiles would take %3 MB each, far more than "
                                                  "its %4 bytes can hold")
                                       .arg(plan.pieceWidth)
                                       .arg(plan.pieceHeight)
                                       .arg(Megabytes(tileBytes))
                                       .arg(fileBytes);
            return false;
        }

        TIFF* tiff = m_tiff.get();
        const bool direct = plan.Direct();
        std::uint64_t made = 0, taken = 0, largestBuffer = 0, largestRaw = 0, sharedHeld = 0, dictionary = 0;
        std::uint64_t order = 0;
        std::optional<Piece> firstCoded;
        // Each JPEG stream the decoder is given, once however many pieces share it.
        std::set<StreamKey> jpegStreams;
        // libtiff's RGBA read of a picture in planes reads every plane's piece beside the first's:
        // all of them are weighed and walked, though the read goes by the first plane's pieces.
        std::vector<std::uint32_t> weighedPlanes = plan.planes;
        for (std::uint32_t s = 1; plan.form == Form::Rgba && plan.separate && s < plan.samples; ++s)
            weighedPlanes.push_back(s);
        for (const std::uint32_t plane : weighedPlanes)
            for (std::uint64_t i = 0; i < plan.perPlane; ++i, ++order) {
                const Piece piece = PieceAt(plan, plane, i);
                int failed = 0;
                const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, piece.index, &failed);
                const std::uint64_t count = TIFFGetStrileByteCountWithErr(tiff, piece.index, &failed);
                if (failed != 0 || offset > fileBytes)
                    return false;
                if (plan.form == Form::Rgba) {
                    // libtiff decodes the whole piece into a buffer of its own, then into the raster.
                    const std::uint64_t coded = std::min(count, fileBytes - offset);
                    if (coded == 0)
                        return false;
                    made = AddCapped(made, tileBytes);
                    taken = AddCapped(taken, coded);
                    largestRaw = std::max(largestRaw, coded);
                    largestBuffer = AddCapped(tileBytes, MulCapped(MulCapped(plan.pieceWidth, plan.pieceHeight), 4));
                    if (plan.compression == COMPRESSION_LZMA)
                        dictionary = std::max(dictionary, Dictionary(offset, coded));
                    if (plan.compression != kNone && !firstCoded)
                        firstCoded = piece;
                    if (plan.compression == COMPRESSION_JPEG)
                        jpegStreams.insert({offset, count});
                    continue;
                }
                if (!plan.Compressed()) {
                    // Read as it stands: the rows must be in the file.
                    if (piece.bytes > fileBytes - offset)
                        return false;
                    made = AddCapped(made, piece.bytes);
                    if (!direct)
                        largestBuffer = std::max(largestBuffer, std::min(piece.bytes, std::max(kBatchBytes, plan.rowBytes)));
                    continue;
                }
                if (count == 0)
                    return false;
                if (!firstCoded)
                    firstCoded = piece;
                const std::uint64_t coded = std::min(count, fileBytes - offset);
                // Old-style JPEG carries its decoder's state from one strip to the next: every piece
                // is decoded, none shared.
                if (plan.compression == COMPRESSION_OJPEG) {
                    made = AddCapped(made, piece.bytes);
                    taken = AddCapped(taken, coded);
                    largestRaw = std::max(largestRaw, coded);
                    if (!direct)
                        largestBuffer = std::max(largestBuffer, piece.bytes);
                    continue;
                }
                if (plan.compression == COMPRESSION_JPEG)
                    jpegStreams.insert({offset, count});
                SharedStream& stream = m_streams[{offset, count}];
                if (stream.uses++ == 0) {
                    taken = AddCapped(taken, coded);
                    largestRaw = std::max(largestRaw, coded);
                }
                if (stream.bytes < piece.bytes) {
                    stream.bytes = piece.bytes;
                    stream.decodeWith = piece.index;
                }
                stream.lastUse = order;
            }
        for (const auto& [key, stream] : m_streams) {
            made = AddCapped(made, stream.bytes);
            if (stream.uses > 1)
                sharedHeld = AddCapped(sharedHeld, stream.bytes);
            else if (!direct)
                largestBuffer = std::max(largestBuffer, stream.bytes);
            if (plan.compression == COMPRESSION_LZMA)
                dictionary = std::max(dictionary, Dictionary(key.first, std::min(key.second, fileBytes - key.first)));
        }
        if (m_client.stopped)
            return false;
        m_bufferBytes = plan.form == Form::Rgba ? 0 : largestBuffer;
        if (dictionary > kLzmaMemoryLimit) {
            m_result.refusal = QStringLiteral("its LZMA coding asks for more than the %1 MB the viewer gives its decoder")
                                   .arg(kLzmaMemoryLimit >> 20);
            return false;
        }
        const std::uint64_t pieces = plan.tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
        const std::uint64_t held = AddCapped(
            AddCapped(MulCapped(pieces, kHeldPerPiece), AddCapped(largestBuffer, largestRaw)), AddCapped(sharedHeld, dictionary));
        const std::uint64_t rereadBytes = taken > fileBytes ? taken - fileBytes : 0;
        m_result.weighedBytes =
            AddCapped(AddCapped(std::max(pictureBytes, made), MulCapped(rereadBytes, kRereadWeight)), held);
        // A JPEG piece of several scans is decoded first into its coefficients; pieces of far more
        // scans than their picture needs are not decoded at all. The walk reads what the decoder
        // would, so it comes after the pieces' bytes were weighed.
        std::uint64_t coefficients = 0;
        if (FileAnswersForDecoded(m_result.weighedBytes, fileBytes)) {
            if (plan.compression == COMPRESSION_JPEG && !WalkJpegPieces(jpegStreams, coefficients))
                return false;
            if (firstCoded && plan.compression == COMPRESSION_OJPEG && !WalkOldStyleJpeg(*firstCoded, coefficients))
                return false;
        } else if (firstCoded && (plan.compression == COMPRESSION_JPEG || plan.compression == COMPRESSION_OJPEG)) {
            // Refused already: its figure still holds the coefficients of the first piece.
            std::vector<std::uint8_t> head;
            if (!CodedHead(*firstCoded, kBatchBytes, head))
                return false;
            const JpegScanWork jpeg = WalkJpegScans(head.data(), head.size());
            if (jpeg.readable)
                coefficients = JpegCoefficientBytes(jpeg);
        }
        m_result.weighedBytes = AddCapped(m_result.weighedBytes, coefficients);
        if (!FileAnswersForDecoded(m_result.weighedBytes, fileBytes)) {
            if (!AsStored())
                m_result.refusal = QStringLiteral("%1 would take %2 MB to decode for its %3 x %4 picture, far more than "
                                                  "its %5 bytes can hold")
                                       .arg(PiecesName(plan))
                                       .arg(Megabytes(m_result.weighedBytes))
                                       .arg(plan.width)
                                       .arg(plan.height)
                                       .arg(fileBytes);
            return false;
        }
        return true;
    }

    // Walks the scans of every JPEG stream the decoder is given, against one bound for them all;
    // the coefficients the decoder holds for the largest of several scans.
    bool WalkJpegPieces(const std::set<StreamKey>& streams, std::uint64_t& coefficients)
    {
        JpegScansTally tally;
        std::vector<std::uint8_t> bytes;
        for (const StreamKey& key : streams) {
            const std::uint64_t coded = std::min(key.second, m_client.size - key.first);
            // Most streams are told by their first bytes (a sequential one ends its walk at its first
            // scan); the rest are walked whole.
            JpegScanWork work;
            for (std::uint64_t want = std::min<std::uint64_t>(coded, kFirstLook);; want = coded) {
                bytes.resize(std::size_t(want));
                if (!m_client.ReadAt(key.first, want, bytes.data()))
                    return false;
                work = WalkJpegScans(bytes.data(), bytes.size());
                if (!work.bytesEnded || want == coded)
                    break;
            }
            tally.Add(work);
            m_result.jpegScans = tally.Scans();
            if (work.readable)
                coefficients = std::max(coefficients, JpegCoefficientBytes(work));
            // One stream past its own bound refuses the picture: the rest need no walk.
            if (work.overBound)
                break;
        }
        if (!tally.OverBound())
            return true;
        RefuseScans();
        return false;
    }

    void RefuseScans()
    {
        if (!AsStored())
            m_result.refusal = JpegScansBeyondPictureReason(JpegPiecesName(m_plan), m_plan.width, m_plan.height);
    }

    // Old-style JPEG: the decoder's stream begins in the first piece (or where the JPEG interchange
    // format tag points), and the TIFF library reads only sequential streams from it.
    bool WalkOldStyleJpeg(const Piece& first, std::uint64_t& coefficients)
    {
        std::vector<std::uint8_t> head;
        std::uint64_t interchange = 0, interchangeBytes = 0;
        if (TIFFGetField(m_tiff.get(), TIFFTAG_JPEGIFOFFSET, &interchange) && interchange > 0 && interchange < m_client.size) {
            TIFFGetField(m_tiff.get(), TIFFTAG_JPEGIFBYTECOUNT, &interchangeBytes);
            const std::uint64_t most = interchangeBytes > 0 ? std::min(interchangeBytes, kBatchBytes) : kBatchBytes;
            head.resize(std::size_t(std::min(most, m_client.size - interchange)));
            if (!m_client.ReadAt(interchange, head.size(), head.data()))
                return false;
        } else if (!CodedHead(first, kBatchBytes, head)) {
            return false;
        }
        const JpegScanWork jpeg = WalkJpegScans(head.data(), head.size());
        if (jpeg.readable && jpeg.progressive) {
            if (!AsStored())
                m_result.refusal = QStringLiteral("its old-style JPEG coding holds a progressive JPEG stream, which the "
                                                  "TIFF library reads only in the new style");
            return false;
        }
        if (jpeg.overBound) {
            RefuseScans();
            return false;
        }
        if (jpeg.readable)
            coefficients = JpegCoefficientBytes(jpeg);
        return true;
    }

    // The first bytes of a piece's coded data.
    bool CodedHead(const Piece& piece, std::uint64_t most, std::vector<std::uint8_t>& head)
    {
        const std::uint64_t offset = TIFFGetStrileOffset(m_tiff.get(), piece.index);
        const std::uint64_t count = TIFFGetStrileByteCount(m_tiff.get(), piece.index);
        head.resize(std::size_t(std::min({count, most, m_client.size - offset})));
        return m_client.ReadAt(offset, head.size(), head.data());
    }

    std::uint64_t Dictionary(std::uint64_t offset, std::uint64_t count)
    {
        std::uint8_t head[64] = {};
        const std::uint64_t n = std::min<std::uint64_t>(count, sizeof head);
        return m_client.ReadAt(offset, n, head) ? LzmaDictionary(head, std::size_t(n)) : 0;
    }

    // Decodes piece `index` of `bytes` decoded bytes into `out`.
    bool DecodePiece(std::uint32_t index, std::uint64_t bytes, std::uint8_t* out)
    {
        if (m_client.Stop())
            return false;
        ++m_result.decodes;
        const tmsize_t got = m_plan.tiled ? TIFFReadEncodedTile(m_tiff.get(), index, out, tmsize_t(bytes))
                                          : TIFFReadEncodedStrip(m_tiff.get(), index, out, tmsize_t(bytes));
        if (got < 0 || std::uint64_t(got) != bytes)
            return false;
        m_result.decodedBytes += bytes;
        return true;
    }

    // The piece's rows, at `out` (its place in the picture).
    bool ReadPiece(const Piece& piece, std::uint64_t order, std::uint8_t* out, std::uint64_t outStride,
                   std::vector<std::uint8_t>& buffer)
    {
        const Plan& plan = m_plan;
        TIFF* tiff = m_tiff.get();
        const bool direct = plan.Direct();
        const std::uint64_t offset = TIFFGetStrileOffset(tiff, piece.index);
        if (!plan.Compressed()) {
            if (direct) {
                if (!m_client.ReadAt(offset, piece.bytes, out))
                    return false;
                FixRead(plan, out, piece.bytes);
            } else {
                // Rows in batches through one buffer.
                const std::uint64_t batch = std::max<std::uint64_t>(1, kBatchBytes / plan.rowBytes);
                for (std::uint64_t y = 0; y < piece.rows; y += batch) {
                    const std::uint64_t rows = std::min(batch, piece.rows - y);
                    const std::uint64_t bytes = rows * plan.rowBytes;
                    if (!m_client.ReadAt(offset + y * plan.rowBytes, bytes, buffer.data()))
                        return false;
                    FixRead(plan, buffer.data(), bytes);
                    ConvertRows(plan, piece.plane, buffer.data(), rows, piece.columns, out + y * outStride, outStride);
                }
            }
            m_result.decodedBytes += piece.bytes;
            return true;
        }
        const auto shared = m_streams.find({offset, TIFFGetStrileByteCount(tiff, piece.index)});
        if (shared != m_streams.end() && shared->second.uses > 1) {
            // A stream several pieces share is decoded once, at the most any of them asks.
            SharedStream& stream = shared->second;
            if (!stream.done) {
                try {
                    stream.decoded.resize(std::size_t(stream.bytes));
                } catch (const std::bad_alloc&) {
                    return false;
                }
                if (!DecodePiece(stream.decodeWith, stream.bytes, stream.decoded.data()))
                    return false;
                stream.done = true;
            }
            ConvertRows(plan, piece.plane, stream.decoded.data(), piece.rows, piece.columns, out, outStride);
            if (order == stream.lastUse)
                std::vector<std::uint8_t>().swap(stream.decoded);
            return true;
        }
        if (direct)
            return DecodePiece(piece.index, piece.bytes, out);
        if (!DecodePiece(piece.index, piece.bytes, buffer.data()))
            return false;
        ConvertRows(plan, piece.plane, buffer.data(), piece.rows, piece.columns, out, outStride);
        return true;
    }

    // A piece through libtiff's RGBA reads, which give its rows bottom up.
    bool ReadRgbaPiece(const Piece& piece, std::uint8_t* out, std::uint64_t outStride, std::vector<std::uint32_t>& raster)
    {
        if (m_client.Stop())
            return false;
        ++m_result.decodes;
        TIFFRGBAImage* conversion = m_rgba.Begin(m_tiff.get(), m_result.conversions, m_result.librarySaid);
        if (conversion == nullptr)
            return false;
        conversion->row_offset = int(piece.top);
        conversion->col_offset = int(piece.left);
        if (!TIFFRGBAImageGet(conversion, raster.data(), std::uint32_t(piece.columns), std::uint32_t(piece.rows)))
            return false;
        m_result.decodedBytes += piece.bytes;
        for (std::uint64_t y = 0; y < piece.rows; ++y) {
            const std::uint32_t* in = raster.data() + (piece.rows - 1 - y) * piece.columns;
            std::uint8_t* d = out + y * outStride;
            for (std::uint64_t x = 0; x < piece.columns; ++x) {
                d[3 * x] = std::uint8_t(TIFFGetR(in[x]));
                d[3 * x + 1] = std::uint8_t(TIFFGetG(in[x]));
                d[3 * x + 2] = std::uint8_t(TIFFGetB(in[x]));
            }
        }
        return true;
    }

    void Decode()
    {
        const Plan& plan = m_plan;
        const std::uint64_t pixelBytes = plan.PixelBytes();
        const std::uint64_t outStride = plan.width * pixelBytes;
        std::vector<std::uint8_t> buffer;
        std::vector<std::uint32_t> raster;
        try {
            if (plan.form == Form::Rgba)
                raster.resize(std::size_t(plan.pieceWidth * plan.pieceHeight));
            else
                buffer.resize(std::size_t(m_bufferBytes));
        } catch (const std::bad_alloc&) {
            return;
        }
        bool whole = true;
        MCImage image = MCImage::FromPixelWriter(
            ImageBits(plan.form), std::int32_t(plan.width), std::int32_t(plan.height), plan.isSigned && plan.form == Form::Grey16,
            [&](std::uint8_t* out) {
                if (m_count != nullptr)
                    m_count->Begin(plan.planes.size() * plan.perPlane);
                std::uint64_t order = 0;
                for (const std::uint32_t plane : plan.planes)
                    for (std::uint64_t i = 0; i < plan.perPlane && whole; ++i, ++order) {
                        const Piece piece = PieceAt(plan, plane, i);
                        std::uint8_t* place = out + piece.top * outStride + piece.left * pixelBytes;
                        whole = plan.form == Form::Rgba ? ReadRgbaPiece(piece, place, outStride, raster)
                                                        : ReadPiece(piece, order, place, outStride, buffer);
                        if (whole && m_count != nullptr)
                            m_count->PieceDone();
                    }
                // The writer leaves no byte unwritten, even of a picture given up.
                if (!whole)
                    std::memset(out, 0, std::size_t(outStride * plan.height));
            });
        if (!whole || image.IsEmpty())
            return;
        m_result.image = std::make_unique<MCImage>(std::move(image));
    }

    TiffReadScope m_scope;
    std::uint64_t m_maxPixels;
    DecodeCount* m_count;  // told each piece in the picture; may be null
    Client m_client;
    TiffPtr m_tiff;
    Plan m_plan;
    std::uint64_t m_bufferBytes = 0;  // the one buffer that pieces not read in place go through
    std::map<StreamKey, SharedStream> m_streams;
    RgbaConversion m_rgba;  // ends before the TIFF closes
    TiffReadResult m_result;
};
} // namespace

TiffReadResult ReadTiffPicture(QIODevice& device, TiffReadScope scope, std::uint64_t maxPixels,
                               const std::atomic<bool>* stop, DecodeCount* count)
{
    if (!device.isReadable() || device.isSequential())
        return {};
    Reader reader(device, scope, maxPixels, stop, count);
    return reader.Read();
}
