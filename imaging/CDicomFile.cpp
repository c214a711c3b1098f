#include "imaging/CDicomFile.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "imaging/DecodeWeight.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unistd.h>
#include <utility>

namespace
{
int32_t TruncToInt(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

uint16_t ReadLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// The two little-endian bytes of a US value.
QByteArray UsBytes(uint16_t u)
{
    QByteArray bytes(2, '\0');
    bytes[0] = char(u & 0xFF);
    bytes[1] = char(u >> 8);
    return bytes;
}
int32_t ReadLE32(const uint8_t* p)
{
    return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

// Reads a US/SS-like element value as the pixel value helpers do. signedOther: how a 2-byte
// value of any other VR is read.
bool ReadPixelValueElement(const CDicomTag* tag, bool signedOther, int32_t& value)
{
    if (tag == nullptr || tag->GetValue() == nullptr || tag->GetLength() == 0)
        return false;
    const uint32_t length = tag->GetLength();
    const uint8_t* p = tag->GetValue();
    const QString vr = tag->GetVR();
    if (vr == QLatin1String("US") && length >= 2) {
        value = ReadLE16(p);
        return true;
    }
    if (vr == QLatin1String("SS") && length >= 2) {
        value = static_cast<int16_t>(ReadLE16(p));
        return true;
    }
    if (vr == QLatin1String("US") || vr == QLatin1String("SS"))
        return false;
    if (length == 2) {
        value = signedOther ? int32_t(static_cast<int16_t>(ReadLE16(p))) : int32_t(ReadLE16(p));
        return true;
    }
    if (length == 4) {
        value = ReadLE32(p);
        return true;
    }
    return false;
}
}

CDicomFile::CDicomFile() = default;

CDicomFile::CDicomFile(const CDicomFile* source)
{
    if (source == nullptr)
        return;
    // A source whose elements wait packed stays packed: copied from its bytes, values shared.
    for (std::unique_ptr<CDicomTag>& tag : source->CopyElements())
        if (tag->GetGroup() != 0x7FE0)
            AppendTag(std::move(tag));
    Fill(Tags());
    SetHasMetaGroup(source->HasMetaGroup());
    SetExplicitVR(source->IsExplicitVR());
    SetLittleEndian(source->IsLittleEndian());
    SetWriteGroupLengths(source->GetWriteGroupLengths());
    UpdateTransferSyntaxFlags();
    m_levelWindow = source->m_levelWindow;
    m_decodeAll = source->m_decodeAll;
    m_onDemand = source->m_onDemand;
    m_minPixelValue = source->m_minPixelValue;
    m_maxPixelValue = source->m_maxPixelValue;
    m_framesKnown = source->m_framesKnown;
    m_framesPresent = source->m_framesPresent;
}

CDicomFile::~CDicomFile()
{
    FreeSlots();
}

void CDicomFile::FreeSlots()
{
    m_slots.clear();  // owned images go with their slots
    m_hasSlots = false;
}

void CDicomFile::MakeSlots(uint64_t count)
{
    FreeSlots();
    // One slot per frame, at most what 32-bit indexes reach.
    if (count > UINT32_MAX)
        count = UINT32_MAX;
    m_slots.resize(static_cast<size_t>(count));
    m_hasSlots = true;
}

void CDicomFile::Clear()
{
    Reset();
    m_openRefusal.clear();
    m_openRefusedBytes = 0;
    m_decoderWorkRefusal.clear();
    m_decoderBytes = 0;
    m_framesAtOnce = 0;
    m_firstFrameSamplingRefused = false;
    m_firstFrameStreamRefusal.clear();
    {
        std::lock_guard lock(m_sharedPalette.mutex);
        m_sharedPalette.made = false;
        m_sharedPalette.red = m_sharedPalette.green = m_sharedPalette.blue = QByteArray();
        m_sharedPalette.table = MCPalette();
    }
    FreeSlots();
    m_framesKnown = false;
    m_framesPresent = 0;
    m_fragmentFrames.clear();
    m_mappedPixel = nullptr;
    m_mappedChildren = 0;
    m_framesRead.clear();
    m_framesNotRead.reset();
    m_streamFile.reset();
}

// Frames are counted from what the file holds before the budget is checked, so a header that
// claims millions of frames costs only the frames present.
bool CDicomFile::FinishOpen(bool readOk)
{
    if (!readOk) {
        QString refusal = ShortPixelDataRefusal();
        if (refusal.isEmpty())
            refusal = GetReadRefusal();
        Clear();
        m_openRefusal = std::move(refusal);
        return false;
    }
    CountFramesPresent();
    // Frames that are whole are shown; pixel data that holds not one of them is no image.
    QString refusal = GetFrameCount() == 0 ? ShortPixelDataRefusal() : QString();
    uint64_t refusedBytes = 0;
    if (refusal.isEmpty()) {
        refusal = FramesRefusal();
        refusedBytes = refusal.isEmpty() ? 0 : FramesRefusedBytes();
    }
    if (!refusal.isEmpty()) {
        Clear();
        m_openRefusal = std::move(refusal);
        m_openRefusedBytes = refusedBytes;
        return false;
    }
    if (!WeighDecoderWork()) {
        Clear();
        return false;
    }
    return true;
}

QString CDicomFile::ShortPixelDataRefusal() const
{
    const std::optional<ShortPixelData>& cut = GetShortPixelData();
    if (!cut)
        return QString();
    if (cut->held >= cut->needed)
        return QStringLiteral("its pixel data of undefined length holds %1 bytes to the end of the file, where "
                              "uncompressed pixels need a defined length")
            .arg(cut->held);
    const QString frames = cut->frames == 1 ? QStringLiteral("its frame needs")
                                            : QStringLiteral("its %1 frames need").arg(cut->frames);
    return QStringLiteral("its pixel data holds %1 bytes, fewer than the %2 bytes %3")
        .arg(cut->held)
        .arg(cut->needed)
        .arg(frames);
}

uint64_t CDicomFile::GetFrameObjectBytes() const
{
    // A slot, an image object, its block and its palette for each frame, pixels not counted.
    constexpr uint64_t kPerFrame = sizeof(Slot) + sizeof(MCImage) + sizeof(MCImageBlock) + 64;
    return kPerFrame + GetFramePaletteBytes();
}

uint64_t CDicomFile::GetFramesObjectBytes(uint64_t frames) const
{
    const uint64_t each = GetFrameObjectBytes();
    const uint64_t objects = frames > UINT64_MAX / each ? UINT64_MAX : frames * each;
    const uint64_t shared = frames == 0 ? 0 : GetSharedPaletteBytes();
    return objects > UINT64_MAX - shared ? UINT64_MAX : objects + shared;
}

uint64_t CDicomFile::FramesRefusedBytes() const
{
    const uint64_t frames = GetFrameCount();
    if (frames == 0)
        return 0;
    const uint64_t listed = GetListedBytes();
    const uint64_t budget = LoadMemoryBudget(GetFileSize());
    const uint64_t held = GetFramesObjectBytes(frames);
    if (held <= budget && (listed == 0 || FileAnswersForDecoded(listed, GetFileSize())))
        return 0;
    return std::max(held, listed);
}

QString CDicomFile::FramesRefusal() const
{
    const uint64_t bytes = FramesRefusedBytes();
    return bytes == 0 ? QString() : FramesBeyondBytesReason(GetFrameCount(), bytes, GetFileSize());
}

uint64_t CDicomFile::GetWeighedEstimate() const
{
    // The figure a refusal names, so that what the file is said to need is what it is refused for.
    if (m_openRefusedBytes != 0)
        return m_openRefusedBytes;
    if (const uint64_t refused = FramesRefusedBytes())
        return refused;
    if (const uint64_t refused = DecodedRefusedBytes())
        return refused;
    // With the large values the file holds beside its frames: its own bytes, which answer for them.
    const uint64_t weighed = GetWeighedBytes();
    const uint64_t values = GetHeldValueBytes();
    return weighed > UINT64_MAX - values ? UINT64_MAX : weighed + values;
}

uint64_t CDicomFile::WeighedEstimateOf(const QString& path)
{
    return WeighFile(path, nullptr);
}

uint64_t CDicomFile::WeighFile(const QString& path, const std::atomic<bool>* stop)
{
    uint64_t declared = 0;
    {
        CDicomFile header;
        header.SetFramesListed(true);
        if (!header.ReadHeader(path))
            return 0;
        // The header alone knows neither the frames the file holds nor what they ask of the
        // decoder: its figure stands only when the file cannot be read. Its elements go before the
        // file is read again, never held twice.
        declared = header.GetWeighedEstimate();
    }
    CDicomFile file;
    file.SetFramesListed(true);
    file.SetReadStop(stop);
    const bool opened = file.OpenForWeight(path);
    const bool stopped = stop != nullptr && stop->load(std::memory_order_relaxed);
    if (stopped || (!opened && file.m_openRefusedBytes == 0))
        return declared;
    return file.GetWeighedEstimate();
}

uint64_t CDicomFile::GetListedFrameBytes() const
{
    return kListEntryBytes;
}

uint64_t CDicomFile::GetListedBytes() const
{
    if (!m_framesListed)
        return 0;
    const uint64_t frames = GetFrameCount();
    const uint64_t list = frames > UINT64_MAX / GetListedFrameBytes() ? UINT64_MAX : frames * GetListedFrameBytes();
    const uint64_t objects = GetFramesObjectBytes(frames);
    return list > UINT64_MAX - objects ? UINT64_MAX : list + objects;
}

// Each open is one load: a refused budget or a failed allocation anywhere below fails it, with
// the object cleared, like any unreadable file.
template <typename Body>
static bool GuardedOpen(CDicomFile& file, Body body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
    } catch (const LoadBudgetExceeded&) {
    }
    file.Clear();
    return false;
}

// ---- Frames present ----

std::vector<FragmentRange> CDicomFile::GetFrameFragments() const
{
    const CDicomTag* pixel = FindTag(0x7FE0, 0x0010);
    if (pixel == nullptr || pixel->GetChildCount() == 0)
        return {};
    if (pixel == m_mappedPixel && pixel->GetChildCount() == m_mappedChildren)
        return m_fragmentFrames;
    const CDicomTag* offsets = FindTag(0x7FE0, 0x0001);
    const CDicomTag* lengths = FindTag(0x7FE0, 0x0002);
    return MapFragmentsToFrames(*pixel, GetDeclaredFrameCount(),
                                offsets ? offsets->GetValueView() : QByteArrayView(),
                                lengths ? lengths->GetValueView() : QByteArrayView());
}

bool CDicomFile::GetFrameFragmentRange(uint32_t index, FragmentRange& range) const
{
    const CDicomTag* pixel = FindTag(0x7FE0, 0x0010);
    if (pixel != nullptr && pixel == m_mappedPixel && pixel->GetChildCount() == m_mappedChildren) {
        if (index >= m_fragmentFrames.size())
            return false;
        range = m_fragmentFrames[index];
        return true;
    }
    const std::vector<FragmentRange> ranges = GetFrameFragments();
    if (index >= ranges.size())
        return false;
    range = ranges[index];
    return true;
}

void CDicomFile::RefreshFragmentMap()
{
    m_mappedPixel = nullptr;
    const CDicomTag* pixel = FindTag(0x7FE0, 0x0010);
    if (pixel == nullptr || pixel->GetChildCount() == 0)
        return;
    m_fragmentFrames = GetFrameFragments();
    m_mappedPixel = pixel;
    m_mappedChildren = pixel->GetChildCount();
}

uint64_t CDicomFile::GetFrameCount() const
{
    const uint64_t declared = GetDeclaredFrameCount();
    return m_framesKnown ? std::min(declared, m_framesPresent) : declared;
}

void CDicomFile::CountFramesPresent()
{
    m_mappedPixel = nullptr;
    m_fragmentFrames.clear();
    m_framesKnown = true;
    m_framesPresent = 0;
    const CDicomTag* pixel = FindTag(0x7FE0, 0x0010);
    if (pixel == nullptr)
        return;
    if (pixel->GetChildCount() > 0) {
        RefreshFragmentMap();
        m_framesPresent = m_fragmentFrames.size();
        return;
    }
    if (!m_framesRead.empty()) {
        m_framesPresent = m_framesRead.size();  // the element was read into the frames, not kept
        return;
    }
    if (m_framesNotRead) {
        m_framesPresent = *m_framesNotRead;  // counted by a read for the weighing, left in the file
        return;
    }
    const CDicomTag7FE0* frames = pixel->AsPixelTag();
    m_framesPresent = frames ? frames->GetFrameCount() : 0;
    if (GetFirstFrameOnly()) {
        // A preview reads one frame; the rest are counted from the element's length within the file.
        uint64_t frameBytes = GetFrameByteSize();
        if (IsYBRFull422() || IsYBRPartial422())
            frameBytes = frameBytes / 3 * 2;
        const uint64_t held = std::min<uint64_t>(pixel->GetLength(), uint64_t(QFileInfo(GetFilePath()).size()));
        if (frameBytes > 0)
            m_framesPresent = std::max(m_framesPresent, held / frameBytes);
    }
}

bool CDicomFile::Open(const QString& path, bool decodeAll)
{
    return GuardedOpen(*this, [&] { return OpenChecked(&path, nullptr, decodeAll); });
}

bool CDicomFile::OpenFromMemory(const QByteArray& bytes, bool decodeAll)
{
    return GuardedOpen(*this, [&] { return OpenChecked(nullptr, &bytes, decodeAll); });
}

bool CDicomFile::OpenChecked(const QString* path, const QByteArray* bytes, bool decodeAll)
{
    Clear();
    m_decodeAll = decodeAll;
    m_decodeWhileReading = decodeAll && path != nullptr;
    const bool read = path ? ReadFile(*path) : LoadFromMemory(*bytes, LoadMode::File);
    m_decodeWhileReading = false;
    if (!FinishOpen(read))
        return false;
    if (m_decodeAll)
        DecodeAllFrames();
    UpdateFileKind();
    return true;
}

bool CDicomFile::OpenForFrames(const QString& path)
{
    return GuardedOpen(*this, [&] {
        Clear();
        m_decodeAll = true;
        m_decodeWhileReading = true;
        const bool read = ReadFile(path);
        m_decodeWhileReading = false;
        if (!FinishOpen(read))
            return false;
        MakeSlots(GetFrameCount());
        UpdateFileKind();
        return true;
    });
}

namespace
{
CDicomFile::ReadHook& TheReadHook()
{
    static CDicomFile::ReadHook hook;
    return hook;
}
} // namespace

void CDicomFile::SetReadHook(ReadHook hook)
{
    TheReadHook() = std::move(hook);
}

bool CDicomFile::MayReadOn(uint64_t offset, uint64_t count)
{
    const auto stopped = [this] { return m_readStop != nullptr && m_readStop->load(std::memory_order_relaxed); };
    if (stopped())
        return false;
    if (m_readCount != nullptr)
        m_readCount->store(offset, std::memory_order_relaxed);
    if (const ReadHook& hook = TheReadHook())
        hook(offset, offset + count, GetFirstFrameOnly());
    return !stopped();
}

bool CDicomFile::OpenLazy(const QString& path, bool keepPixelData)
{
    return GuardedOpen(*this, [&] { return OpenLazyChecked(path, keepPixelData); });
}

bool CDicomFile::OpenLazyChecked(const QString& path, bool keepPixelData)
{
    Clear();
    const bool ok = ReadFile(path);
    m_decodeAll = false;
    m_onDemand = true;
    if (!FinishOpen(ok))
        return false;
    MakeSlots(GetFrameCount());
    if (!keepPixelData && m_slots.size() == 1 && m_compressionName.compare("NONE", Qt::CaseInsensitive) == 0)
        RemoveTag(0x7FE0, 0x0010);
    m_keepPixelData = keepPixelData;
    UpdateFileKind();
    return true;
}

bool CDicomFile::OpenPreview(const QString& path)
{
    return GuardedOpen(*this, [&] { return OpenPreviewChecked(path); });
}

bool CDicomFile::OpenPreviewChecked(const QString& path)
{
    Clear();
    if (!FinishOpen(ReadFirstFrame(path)))
        return false;
    // The first frame is decoded and nothing else: a file of one frame is then held as an open
    // holds it, one of more frames keeps the first frame's bytes for frame-by-frame use (the
    // others are not in memory).
    m_decodeAll = GetFrameCount() <= 1;
    m_onDemand = !m_decodeAll;
    m_keepPixelData = m_onDemand;
    if (!DecodeAllFrames(m_readStop) || (m_readStop != nullptr && m_readStop->load(std::memory_order_relaxed))) {
        Clear();
        return false;
    }
    UpdateFileKind();
    return true;
}

bool CDicomFile::OpenForWeight(const QString& path)
{
    const bool opened = GuardedOpen(*this, [&] {
        Clear();
        m_decodeAll = false;
        return FinishOpen(ReadForWeight(path));
    });
    m_streamFile.reset();
    return opened;
}

bool CDicomFile::ReadStreamStart(const CDicomTag& pixel, FragmentRange range, uint64_t want, QByteArray& bytes,
                                 uint64_t& length)
{
    // What FrameFragments joins: the fragments [first, last), nothing for a range that is not there.
    const size_t children = pixel.GetChildCount();
    const auto [first, last] = range;
    length = 0;
    if (children < 2 || first >= last || last > children - 1) {
        bytes.clear();
        return true;
    }
    for (size_t k = first; k < last; ++k)
        length += pixel.GetChild(k + 1)->GetLength();
    const uint64_t end = std::min(want, length);
    uint64_t at = 0;  // where fragment k starts in the stream
    for (size_t k = first; k < last && uint64_t(bytes.size()) < end; ++k) {
        const CDicomTag& fragment = *pixel.GetChild(k + 1);
        const uint64_t size = fragment.GetLength();
        const uint64_t from = uint64_t(bytes.size());
        if (from >= at + size) {
            at += size;
            continue;
        }
        const uint64_t count = std::min(end, at + size) - from;
        const uint64_t offset = from - at;
        if (fragment.GetValue() != nullptr) {
            bytes.append(reinterpret_cast<const char*>(fragment.GetValue()) + offset, qsizetype(count));
        } else {
            if (!m_streamFile) {
                m_streamFile = std::make_unique<QFile>();
                if (!OpenRegularFile(*m_streamFile, GetFilePath()) || m_streamFile->handle() < 0)
                    return false;
            }
            const qsizetype held = bytes.size();
            bytes.resize(held + qsizetype(count));
            char* out = bytes.data() + held;
            // In pieces, each asked for first, as the read of the elements goes.
            constexpr uint64_t kPiece = 1024 * 1024;
            uint64_t filePos = uint64_t(fragment.GetValuePosition()) + offset;
            for (uint64_t left = count; left > 0;) {
                const uint64_t piece = std::min(left, kPiece);
                if (!MayReadOn(filePos, piece))
                    return false;
                const ssize_t got = ::pread(m_streamFile->handle(), out, size_t(piece), off_t(filePos));
                if (got <= 0)
                    return false;
                out += got;
                filePos += uint64_t(got);
                left -= uint64_t(got);
            }
        }
        at += size;
    }
    return uint64_t(bytes.size()) >= end;
}

size_t CDicomFile::FirstFrameFragmentCount(const CDicomTag& pixelData) const
{
    const size_t fragments = pixelData.GetChildCount() > 0 ? pixelData.GetChildCount() - 1 : 0;
    const CDicomTag* offsets = FindTag(0x7FE0, 0x0001);
    const CDicomTag* lengths = FindTag(0x7FE0, 0x0002);
    bool guessed = false;
    const std::vector<FragmentRange> ranges =
        MapFragmentsToFrames(pixelData, GetDeclaredFrameCount(), offsets ? offsets->GetValueView() : QByteArrayView(),
                             lengths ? lengths->GetValueView() : QByteArrayView(), &guessed);
    // With more fragments than frames and no table to place them, the streams' own markers tell
    // where each frame starts: they are read in every fragment, as a whole read reads them.
    if (guessed)
        return fragments;
    // The weighing reads from each frame's stream only what it looks at, itself.
    if (GetReadForWeight())
        return 0;
    return ranges.empty() ? 0 : ranges.front().second;
}

MCImage* CDicomFile::GetFrame(uint32_t index)
{
    if (!m_hasSlots || index >= m_slots.size() || index >= GetFrameCount())
        return nullptr;
    if (m_slots[index].image == nullptr && !m_slots[index].failed)
        DecodeFrame(index);
    return m_slots[index].image;
}

void CDicomFile::ReleaseFrame(uint32_t index)
{
    if (!m_onDemand || !m_hasSlots || index >= m_slots.size() || index >= GetFrameCount())
        return;
    m_slots[index].owned.reset();
    m_slots[index].image = nullptr;
}

std::unique_ptr<MCImage> CDicomFile::SetFrame(uint32_t index, std::unique_ptr<MCImage> image)
{
    if (index >= GetFrameCount() || index >= m_slots.size())
        return image;
    if (m_onDemand) {
        // The frame is decoded again from the pixel data, so the edit goes there; the caller keeps it.
        if (image)
            EncodeFrame(index, *image);
        return image;
    }
    Slot& slot = m_slots[index];
    if (slot.owned.get() == image.get()) {
        image.release();  // already ours
        return nullptr;
    }
    slot.image = image.get();
    slot.owned = std::move(image);
    slot.failed = false;
    return nullptr;
}

void CDicomFile::SetFrameView(uint32_t index, MCImage* image)
{
    if (index >= GetFrameCount() || index >= m_slots.size() || m_onDemand)
        return;
    Slot& slot = m_slots[index];
    if (slot.owned.get() != image)
        slot.owned.reset();
    else
        slot.owned.release();
    slot.image = image;
}

std::unique_ptr<MCImage> CDicomFile::TakeFrame(uint32_t index)
{
    if (index >= m_slots.size())
        return nullptr;
    return std::move(m_slots[index].owned);
}

std::unique_ptr<MCImage> CDicomFile::DetachFrame(uint32_t index)
{
    if (index >= m_slots.size())
        return nullptr;
    m_slots[index].image = nullptr;
    return std::move(m_slots[index].owned);
}

void CDicomFile::SwitchToLazy()
{
    m_decodeAll = false;
    m_keepPixelData = true;
    m_onDemand = true;
    for (Slot& slot : m_slots) {
        slot.owned.reset();
        slot.image = nullptr;
    }
}

bool CDicomFile::IsFrameFailed(uint32_t index) const
{
    return index < m_slots.size() && m_slots[index].failed;
}

bool CDicomFile::GetOwnsImages() const
{
    for (const Slot& slot : m_slots) {
        if (slot.image != nullptr && slot.owned.get() != slot.image)
            return false;
    }
    return true;
}

void CDicomFile::StoreImage(uint32_t index, MCImage image)
{
    if (index >= m_slots.size())
        return;
    Slot& slot = m_slots[index];
    if (image.IsEmpty()) {
        slot.failed = true;
        return;
    }
    slot.owned = std::make_unique<MCImage>(std::move(image));
    slot.image = slot.owned.get();
    slot.failed = false;
}

// ---- Rescale helpers ----

namespace
{
// Halves round up on both sides of zero (floor(x + 0.5)), so a value rounds the same way
// wherever the intercept moves it.
int32_t RoundHalfUp(double value) { return TruncToInt(std::floor(value + 0.5)); }
int32_t RoundHalfDown(double value) { return TruncToInt(std::ceil(value - 0.5)); }
} // namespace

// Towards stored units a half goes to the side that gives a modality value at or below the
// original, so that rounding it back (halves up) returns the value the user set: the window
// does not creep by one on every round trip.
void CDicomFile::ModalityToStoredWindow(int32_t& width, int32_t& centre) const
{
    if (!m_rescale.present)
        return;
    const double s = m_rescale.slope == 0.0 ? 1.0 : m_rescale.slope;
    const double b = m_rescale.intercept;
    const double c = (centre - b) / s;
    centre = s > 0.0 ? RoundHalfDown(c) : RoundHalfUp(c);
    // A width of one or more stays at least one stored step: below that the window is no window.
    const int32_t stored = RoundHalfDown(width / std::fabs(s));
    width = width >= 1 ? std::max(stored, 1) : stored;
}

void CDicomFile::StoredToModalityWindow(int32_t& width, int32_t& centre) const
{
    centre = StoredToModalityValue(centre);
    width = StoredToModalityWidth(width);
}

int32_t CDicomFile::StoredToModalityValue(int32_t value) const
{
    if (!m_rescale.present)
        return value;
    const double s = m_rescale.slope == 0.0 ? 1.0 : m_rescale.slope;
    return RoundHalfUp(s * value + m_rescale.intercept);
}

int32_t CDicomFile::StoredToModalityWidth(int32_t width) const
{
    if (!m_rescale.present)
        return width;
    const double s = m_rescale.slope == 0.0 ? 1.0 : m_rescale.slope;
    return RoundHalfUp(std::fabs(s) * width);
}

int32_t CDicomFile::GetModalityWindowCenter() const
{
    return StoredToModalityValue(m_levelWindow.windowCenter);
}

// ---- Header reads and edits ----

int16_t CDicomFile::GetSamplesPerPixel() const
{
    return m_samplesPerPixel == 0 ? int16_t(1) : m_samplesPerPixel;
}

bool CDicomFile::GetPixelPaddingValue(int32_t& value) const
{
    return ReadPixelValueElement(FindTag(0x0028, 0x0120), false, value);
}

bool CDicomFile::GetSmallestPixelValue(int32_t& value) const
{
    const CDicomTag* tag = FindTag(0x0028, 0x0106);
    if (tag == nullptr)
        tag = FindTag(0x0028, 0x0104);
    return ReadPixelValueElement(tag, true, value);
}

bool CDicomFile::GetLargestPixelValue(int32_t& value) const
{
    const CDicomTag* tag = FindTag(0x0028, 0x0107);
    if (tag == nullptr)
        tag = FindTag(0x0028, 0x0105);
    return ReadPixelValueElement(tag, true, value);
}

bool CDicomFile::SetShortTag(uint16_t group, uint16_t element, const QByteArray& value, const char* vr)
{
    CDicomTag tag(group, element, static_cast<uint32_t>(value.size()), value.constData());
    tag.SetVR(QString::fromLatin1(vr));
    tag.PadValue();
    return SetTag(&tag);
}

void CDicomFile::SetImageSize(int32_t columns, int32_t rows)
{
    SetShortTag(0x0028, 0x0011, UsBytes(static_cast<uint16_t>(columns & 0xFFFF)), "US");
    SetShortTag(0x0028, 0x0010, UsBytes(static_cast<uint16_t>(rows & 0xFFFF)), "US");
    Fill(Tags());
}

void CDicomFile::SetPhotometricMono8()
{
    SetShortTag(0x0028, 0x0002, UsBytes(1), "US");
    SetShortTag(0x0028, 0x0004, QByteArray("MONOCHROME2 "), "CS");
    SetShortTag(0x0028, 0x0100, UsBytes(8), "US");
    SetShortTag(0x0028, 0x0101, UsBytes(8), "US");
    SetShortTag(0x0028, 0x0102, UsBytes(7), "US");
    SetShortTag(0x0028, 0x0103, UsBytes(0), "US");
    for (uint16_t element : {0x0006, 0x1101, 0x1102, 0x1103, 0x1199, 0x1201, 0x1202, 0x1203})
        RemoveTag(0x0028, element);
    Fill(Tags());
}

void CDicomFile::SetPhotometricRgb8()
{
    SetShortTag(0x0028, 0x0002, UsBytes(3), "US");
    SetShortTag(0x0028, 0x0004, QByteArray("RGB "), "CS");
    SetShortTag(0x0028, 0x0100, UsBytes(8), "US");
    SetShortTag(0x0028, 0x0101, UsBytes(8), "US");
    SetShortTag(0x0028, 0x0102, UsBytes(7), "US");
    for (uint16_t element : {0x1101, 0x1102, 0x1103, 0x1199, 0x1201, 0x1202, 0x1203})
        RemoveTag(0x0028, element);
    Fill(Tags());
}
