#include "imaging/JpegPhoto.h"

#include "imaging/DecodeCount.h"
#include "imaging/DecodeWeight.h"
#include "imaging/ImageBlockUtil.h"
#include "imaging/JpegScans.h"
#include "imaging/MCImage.h"
#include "imaging/PictureWeight.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>

// The system's libjpeg-turbo. The DICOM codecs' builds of the IJG library (GDCM's, under
// gdcmjpeg/) carry prefixed names and headers of their own, so neither sees the other.
extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}
#ifndef LIBJPEG_TURBO_VERSION
#error "JPEG photographs are decoded by libjpeg-turbo"
#endif

namespace
{
JpegPhotoRowsHook& RowsHook()
{
    static JpegPhotoRowsHook hook;
    return hook;
}

// Rows asked of the decoder between looks at the stop flag and the hook.
constexpr JDIMENSION kBatchRows = 16;

struct Errors
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// How much a stream of several scans makes the decoder do, in steps of about a nanosecond on a busy
// machine (as bench/PictureBarBench.cpp measures it), so that the bar's middle is the middle of the
// wait. Its first scan over a component meets that component's blocks first: their coefficients
// are zeroed, which maps in the pages of a buffer of 128 bytes a block, the most of the wait; the
// scans' entropy-coded bytes cost in proportion to their number, whatever scan holds them; a block
// made into pixels at the end goes into the image's pages, mapped in before on every core.
constexpr std::uint64_t kStepsPerBlockMet = 1200;
constexpr std::uint64_t kStepsPerByte = 50;
constexpr std::uint64_t kStepsPerBlockOut = 300;

struct Progress
{
    jpeg_progress_mgr pub;
    int scans;                        // the walk's count: the decoder meets no scan beyond it
    const std::atomic<bool>* stop;
    // How far the decode has gone, in steps: a stream of several scans takes them all in before it
    // gives its first row (inputSteps: the blocks met and the bytes read), then gives its rows
    // (rowSteps); a stream of one scan counts its rows alone.
    DecodeCount* count;
    std::uint64_t inputSteps;
    std::uint64_t rowSteps;
    std::uint64_t told;
    const std::uint8_t* bytes;        // the stream, to tell how far its reading has gone
    std::uint64_t dataStart;          // where the first scan's data begins
    std::uint64_t dataEnd;
    int scan;                         // the scan whose first blocks are being met
    std::uint32_t componentsMet;      // components some scan before has met, one bit each
    std::uint64_t blocksMet;          // their blocks
    std::uint64_t blocksMeeting;      // the blocks the scan meets first
};

// Everything the library's calls share, in the caller's frame; nothing in it has a destructor, as
// the error exit leaves through longjmp.
struct Session
{
    jpeg_decompress_struct cinfo;
    Errors errors;
    Progress progress;
    bool stopped;
    bool rowsAllOut;                  // every row given: a missing end marker no longer matters
    char said[JMSG_LENGTH_MAX];       // the library's first error, for the refusal's words
};

Session& SessionOf(j_common_ptr cinfo)
{
    return *static_cast<Session*>(cinfo->client_data);
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
    std::longjmp(SessionOf(cinfo).errors.jump, 1);
}

// The library's own error exit: its message is kept before the exit.
[[noreturn]] void LibraryErrorExit(j_common_ptr cinfo)
{
    Session& s = SessionOf(cinfo);
    if (s.said[0] == '\0')
        cinfo->err->format_message(cinfo, s.said);
    ErrorExit(cinfo);
}

// Warnings are let pass as djpeg lets them pass (a corrupt stretch of data is shown as decoded),
// except the data ending before the last row of blocks of the last scan: the rest of the picture
// would be made up grey. The decoder reads ahead of the blocks it decodes, so a stream whose data
// is whole and whose end marker alone is missing ends there too, and is shown.
void EmitMessage(j_common_ptr cinfo, int level)
{
    const Session& s = SessionOf(cinfo);
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF && !s.rowsAllOut
        && (s.cinfo.input_scan_number < s.progress.scans || s.cinfo.input_iMCU_row + 1 < s.cinfo.total_iMCU_rows))
        LibraryErrorExit(cinfo);
}

void OutputMessage(j_common_ptr) {}

// Tells the count the decode has reached `steps`.
void TellSteps(Progress& p, std::uint64_t steps)
{
    if (p.count == nullptr || steps <= p.told)
        return;
    p.count->PiecesDone(steps - p.told);
    p.told = steps;
}

// Blocks of the component's grid.
std::uint64_t BlocksOf(const jpeg_component_info& component)
{
    return std::uint64_t(component.width_in_blocks) * component.height_in_blocks;
}

// The steps of a stream of several scans taken in so far: the blocks met, those of the scan being
// taken in by its rows of blocks, and the bytes read.
std::uint64_t InputSteps(Session& s)
{
    Progress& p = s.progress;
    const jpeg_decompress_struct& cinfo = s.cinfo;
    if (cinfo.input_scan_number != p.scan) {
        p.scan = cinfo.input_scan_number;
        p.blocksMet += p.blocksMeeting;
        p.blocksMeeting = 0;
        for (int k = 0; k < cinfo.comps_in_scan && k < MAX_COMPS_IN_SCAN; ++k) {
            const jpeg_component_info* component = cinfo.cur_comp_info[k];
            if (component == nullptr || component->component_index < 0 || component->component_index >= 32
                || (p.componentsMet & (1u << component->component_index)) != 0)
                continue;
            p.componentsMet |= 1u << component->component_index;
            p.blocksMeeting += BlocksOf(*component);
        }
    }
    const std::uint64_t rows = cinfo.total_iMCU_rows;
    const std::uint64_t meeting =
        rows == 0 ? p.blocksMeeting : p.blocksMeeting * std::min<std::uint64_t>(cinfo.input_iMCU_row, rows) / rows;
    // The source hands over bytes of its own once the stream's are used up: all were read then.
    const auto base = reinterpret_cast<std::uintptr_t>(p.bytes);
    const auto next = reinterpret_cast<std::uintptr_t>(cinfo.src->next_input_byte);
    const std::uint64_t at = next >= base && next - base <= p.dataEnd ? std::uint64_t(next - base) : p.dataEnd;
    const std::uint64_t read = std::clamp(at, p.dataStart, p.dataEnd) - p.dataStart;
    return std::min(p.inputSteps, (p.blocksMet + meeting) * kStepsPerBlockMet + read * kStepsPerByte);
}

// Called by the library at each scan it takes in and each row group it gives out.
void Monitor(j_common_ptr common)
{
    Session& s = SessionOf(common);
    if (s.progress.stop != nullptr && s.progress.stop->load(std::memory_order_relaxed)) {
        s.stopped = true;
        ErrorExit(common);
    }
    if (s.cinfo.input_scan_number > s.progress.scans)
        ErrorExit(common);
    if (s.progress.inputSteps > 0 && s.cinfo.output_scanline == 0 && s.cinfo.input_scan_number > 0)
        TellSteps(s.progress, InputSteps(s));
}

// Runs step with the error exit landing here; false when it did. step must hold nothing with a
// destructor across the library's calls.
template <typename Step>
[[gnu::noinline]] bool Guarded(Session& s, Step&& step)
{
    if (setjmp(s.errors.jump) != 0)
        return false;
    step();
    return true;
}

// The largest of 1/8, 1/4, 1/2 at which the picture still covers `within` (fitted, aspect kept).
unsigned ScaleDenominator(std::uint32_t width, std::uint32_t height, QSize within)
{
    if (!within.isValid() || within.isEmpty() || (width <= std::uint32_t(within.width()) && height <= std::uint32_t(within.height())))
        return 1;
    const QSize fit = QSize(int(width), int(height)).scaled(within, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    for (unsigned denominator = 8; denominator > 1; denominator /= 2) {
        const std::uint64_t w = (std::uint64_t(width) + denominator - 1) / denominator;
        const std::uint64_t h = (std::uint64_t(height) + denominator - 1) / denominator;
        if (w >= std::uint64_t(fit.width()) && h >= std::uint64_t(fit.height()))
            return denominator;
    }
    return 1;
}

// Inverted CMYK (as Adobe writes it: 255 is no ink) to red, green and blue.
void CmykRowToRgb(const JSAMPLE* in, std::uint8_t* out, JDIMENSION width)
{
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        const unsigned k = in[3];
        out[0] = std::uint8_t((in[0] * k + 127) / 255);
        out[1] = std::uint8_t((in[1] * k + 127) / 255);
        out[2] = std::uint8_t((in[2] * k + 127) / 255);
    }
}

// The next batch of rows into the image rows at `out` (`rowBytes` each); CMYK through `staging`.
void ReadBatch(Session& s, std::uint8_t* out, std::size_t rowBytes, JSAMPARRAY staging)
{
    jpeg_decompress_struct& cinfo = s.cinfo;
    const JDIMENSION end = std::min(cinfo.output_height, cinfo.output_scanline + kBatchRows);
    while (cinfo.output_scanline < end) {
        const JDIMENSION y = cinfo.output_scanline;
        JSAMPROW rows[kBatchRows];
        const JDIMENSION wanted = end - y;
        for (JDIMENSION i = 0; i < wanted; ++i)
            rows[i] = staging != nullptr ? staging[i] : out + rowBytes * (y + i);
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, wanted);
        if (got == 0)
            ErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
        if (staging != nullptr)
            for (JDIMENSION i = 0; i < got; ++i)
                CmykRowToRgb(staging[i], out + rowBytes * (y + i), cinfo.output_width);
    }
}

QString Unreadable(const char* said = "")
{
    return UnreadablePictureReason(QStringLiteral("JPEG"), QString::fromLocal8Bit(said));
}

// The decode, from a session whose header was read and whose output was started; the image made.
// `out` is the image's rows; false when the library failed or was stopped.
bool DecodeRows(Session& s, std::uint8_t* out, std::size_t rowBytes, JSAMPARRAY staging)
{
    const JDIMENSION rows = s.cinfo.output_height;
    while (s.cinfo.output_scanline < rows) {
        if (!Guarded(s, [&] { ReadBatch(s, out, rowBytes, staging); }))
            return false;
        TellSteps(s.progress, s.progress.inputSteps + s.progress.rowSteps * s.cinfo.output_scanline / rows);
        if (RowsHook())
            RowsHook()(s.cinfo.output_scanline, rows);
    }
    s.rowsAllOut = true;
    return Guarded(s, [&] { jpeg_finish_decompress(&s.cinfo); });
}
} // namespace

bool LooksLikeJpeg(const std::uint8_t* bytes, std::size_t length)
{
    return length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

JpegPhotoRowsHook SetJpegPhotoRowsHook(JpegPhotoRowsHook hook)
{
    return std::exchange(RowsHook(), std::move(hook));
}

JpegPhoto DecodeJpegPhoto(const std::uint8_t* bytes, std::size_t length, QSize within, std::uint64_t maxPixels,
                          const std::atomic<bool>* stop, DecodeCount* count)
{
    JpegPhoto result;
    if (bytes == nullptr || !LooksLikeJpeg(bytes, length)) {
        result.refusal = Unreadable();
        return result;
    }
    // Weighed before any decoder is made for it, as the library's reads weighed it.
    const JpegScanWork walk = WalkJpegScans(bytes, length);
    const std::optional<PictureWeight> weight = WeighJpegScans(walk, std::uint64_t(length));
    if (!weight) {
        result.refusal = walk.readable && walk.overBound
            ? JpegScansBeyondPictureReason(QStringLiteral("its JPEG stream"), std::uint64_t(walk.width), std::uint64_t(walk.height))
            : Unreadable();
        return result;
    }
    if (!weight->Answers()) {
        result.refusal = weight->Refusal();
        return result;
    }
    result.refusal = PixelBudgetRefusal(weight->width, weight->height, maxPixels);
    if (!result.refusal.isEmpty())
        return result;

    Session s;
    std::memset(&s, 0, sizeof s);
    s.cinfo.err = jpeg_std_error(&s.errors.pub);
    s.errors.pub.error_exit = LibraryErrorExit;
    s.errors.pub.emit_message = EmitMessage;
    s.errors.pub.output_message = OutputMessage;
    s.progress.pub.progress_monitor = Monitor;
    s.progress.scans = walk.scans;
    s.progress.stop = stop;
    s.cinfo.client_data = &s;
    jpeg_create_decompress(&s.cinfo);
    struct Destroy
    {
        jpeg_decompress_struct& cinfo;
        ~Destroy() { jpeg_destroy_decompress(&cinfo); }
    } destroy{s.cinfo};

    bool grey = false, cmyk = false;
    const bool started = Guarded(s, [&] {
        jpeg_mem_src(&s.cinfo, bytes, static_cast<unsigned long>(length));
        s.cinfo.progress = &s.progress.pub;
        jpeg_read_header(&s.cinfo, TRUE);
        switch (s.cinfo.num_components) {
        case 1:
            grey = true;
            s.cinfo.out_color_space = JCS_GRAYSCALE;
            break;
        case 3:
            s.cinfo.out_color_space = JCS_RGB;
            break;
        case 4:
            // YCCK comes out as CMYK.
            cmyk = true;
            s.cinfo.out_color_space = JCS_CMYK;
            break;
        default:
            ErrorExit(reinterpret_cast<j_common_ptr>(&s.cinfo));
        }
        s.cinfo.scale_num = 1;
        s.cinfo.scale_denom = ScaleDenominator(s.cinfo.image_width, s.cinfo.image_height, within);
        if (count != nullptr) {
            jpeg_calc_output_dimensions(&s.cinfo);
            s.progress.count = count;
            s.progress.rowSteps = std::max<std::uint64_t>(1, s.cinfo.output_height);
            if (jpeg_has_multiple_scans(&s.cinfo)) {
                std::uint64_t blocks = 0;
                for (int c = 0; c < s.cinfo.num_components; ++c)
                    blocks += BlocksOf(s.cinfo.comp_info[c]);
                s.progress.bytes = bytes;
                s.progress.dataEnd = length;
                s.progress.dataStart = std::min<std::uint64_t>(length, std::uint64_t(s.cinfo.src->next_input_byte - bytes));
                s.progress.inputSteps = blocks * kStepsPerBlockMet
                    + (s.progress.dataEnd - s.progress.dataStart) * kStepsPerByte;
                // A scaled output makes each block into fewer pixels.
                s.progress.rowSteps = std::max<std::uint64_t>(1, blocks * kStepsPerBlockOut / s.cinfo.scale_denom);
            }
            count->Begin(s.progress.inputSteps + s.progress.rowSteps);
        }
        // A progressive stream takes in all its scans here.
        jpeg_start_decompress(&s.cinfo);
    });
    if (!started || s.stopped) {
        result.stopped = s.stopped;
        result.refusal = s.stopped ? QString() : Unreadable(s.said);
        return result;
    }
    const JDIMENSION width = s.cinfo.output_width, height = s.cinfo.output_height;
    const int bits = grey ? 8 : 24;
    if (s.cinfo.output_components != (grey ? 1 : cmyk ? 4 : 3)) {
        result.refusal = Unreadable();
        return result;
    }
    if (width > JDIMENSION(INT32_MAX) || height > JDIMENSION(INT32_MAX)
        || imageblock::PixelBytes(std::int32_t(width), std::int32_t(height), bits) < 0) {
        result.refusal =
            QStringLiteral("its %1 x %2 picture is beyond the largest the viewer keeps").arg(width).arg(height);
        return result;
    }
    JSAMPARRAY staging = nullptr;
    if (cmyk && !Guarded(s, [&] {
            staging = s.cinfo.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&s.cinfo), JPOOL_IMAGE, width * 4,
                                                kBatchRows);
        })) {
        result.refusal = Unreadable();
        return result;
    }
    // The rows go straight into the image's own memory.
    const std::size_t rowBytes = std::size_t(width) * std::size_t(bits / 8);
    bool decoded = false;
    MCImage image = MCImage::FromPixelWriter(bits, std::int32_t(width), std::int32_t(height), false,
                                             [&](std::uint8_t* out) {
                                                 decoded = DecodeRows(s, out, rowBytes, staging);
                                             });
    if (s.stopped) {
        result.stopped = true;
        result.refusal.clear();
        return result;
    }
    if (image.IsEmpty() || !decoded) {
        result.refusal = Unreadable(s.said);
        return result;
    }
    result.image = std::make_unique<MCImage>(std::move(image));
    return result;
}
