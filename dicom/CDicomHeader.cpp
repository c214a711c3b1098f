#include "dicom/CDicomHeader.h"

#include "dicom/DicomUtil.h"
#include "dicom/ImageGeometry.h"
#include "platform/RegularFile.h"

#include <QIODevice>
#include <QFile>

#include <algorithm>
#include <new>

namespace {

// Offsets and lengths of the format are 32-bit: files of 4 GiB and more are refused.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;

// The read buffer of this thread's last load, kept empty for the next one when it is small: a
// folder scan then allocates none (a large block each file would also make the allocator tidy
// up every small block freed since).
constexpr qsizetype kKeptReadBuffer = 64 * 1024;
thread_local QByteArray t_spareReadBuffer;

} // namespace

CDicomHeader::CDicomHeader() = default;

CDicomHeader::CDicomHeader(const CDicomHeader& source) : CDicomHeader(&source) {}

CDicomHeader::CDicomHeader(const CDicomHeader* source) : CTagArray()
{
    if (!source)
        return;
    m_fileName = source->m_fileName;
    m_folder = source->m_folder;
    m_filePath = source->m_filePath;
    m_bytesAfterPixelData = source->m_bytesAfterPixelData;
    m_afterExplicitVR = source->m_afterExplicitVR;
    m_afterLittleEndian = source->m_afterLittleEndian;
    m_preamble = source->m_preamble;
    m_magic = source->m_magic;
    m_stopAtPixelData = source->m_stopAtPixelData;
    m_firstFrameOnly = source->m_firstFrameOnly;
    m_hasMetaGroup = source->m_hasMetaGroup;
    m_explicitVR = source->m_explicitVR;
    m_littleEndian = source->m_littleEndian;
    m_groupLengths = source->m_groupLengths;
    // A copy keeps a default window already computed for its source.
    m_levelWindow = source->m_levelWindow;
    m_rescale = source->m_rescale;
    m_memoryEstimate = source->m_memoryEstimate;
    m_heldValueBytes = source->m_heldValueBytes;
    m_elementCount = source->m_elementCount;
    m_jpegQuality = source->m_jpegQuality;

    // Plain element copies: the pixel element of a copy carries no frames.
    for (std::unique_ptr<CDicomTag>& tag : source->CopyElements())
        AppendTag(std::move(tag));
    Fill(Tags());
    if (IsPaletteColor())
        ReadPalette(Tags());
    if (IsUltrasound())
        ReadUltrasoundRegions();
}

CDicomHeader::~CDicomHeader()
{
    Reset();
}

void CDicomHeader::ClearReadState()
{
    m_loadCharge = 0;
    m_loadBudget = UINT64_MAX;
    m_device = nullptr;
    m_fd = -1;
    if (m_readBuffer.capacity() <= kKeptReadBuffer && m_readBuffer.isDetached()
        && m_readBuffer.capacity() > t_spareReadBuffer.capacity())
    {
        m_readBuffer.resize(0);
        t_spareReadBuffer = std::move(m_readBuffer);
    }
    m_readBuffer = QByteArray();
    m_bufferStart = 0;
    m_readOffset = 0;
}

void CDicomHeader::Reset()
{
    ClearReadState();
    m_fileSize = 0;
    m_fileKind = KindNone;
    RemoveAllTags();
    m_fileName.clear();
    m_folder.clear();
    m_filePath.clear();
    m_bytesAfterPixelData = QByteArray();
    m_preamble.fill(0);
    m_magic.fill(0);
    m_stopAtPixelData = false;
    m_firstFrameOnly = false;
    m_readForWeight = false;
    m_hasMetaGroup = false;
    m_explicitVR = true;
    m_littleEndian = true;
    m_groupLengths = true;
    CPixelModule::Clear();
    m_levelWindow = LevelWindow{};
    m_rescale = Rescale{};
    m_rescale.slope = 1.0;
    m_memoryEstimate = 0;
    m_heldValueBytes = 0;
    m_elementCount = 0;
    // The regions point into the element tree, which is gone now.
    m_ultrasoundRegions.clear();
    m_currentRegion = 0;
}

uint64_t CDicomHeader::GetHeldValueBytes() const
{
    // An element as a document keeps it: its object and list slot in the header shown, its packed
    // form in the file and the header copies (their values shared, CTagData::HeldBytes counted once).
    constexpr uint64_t kElementBytes = 160;
    const uint64_t elements = m_elementCount > UINT64_MAX / kElementBytes ? UINT64_MAX : m_elementCount * kElementBytes;
    return elements > UINT64_MAX - m_heldValueBytes ? UINT64_MAX : elements + m_heldValueBytes;
}

void CDicomHeader::SetFilePath(const QString& path)
{
    if (path.isEmpty())
    {
        m_fileName.clear();
        m_folder.clear();
        m_filePath.clear();
        return;
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
    {
        m_folder = path.left(slash + 1);
        m_fileName = path.mid(slash + 1);
        m_filePath = path;
        return;
    }
    // A bare name lives in the current folder.
    m_folder = GetCurrentDirectoryPath();
    m_fileName = path;
    m_filePath = m_folder + m_fileName;
}

void CDicomHeader::UpdateFileKind()
{
    const QString name = m_fileName;
    if (name.compare(QLatin1String("DICOMDIR"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("DICOMDIR.OLD"), Qt::CaseInsensitive) == 0)
    {
        m_fileKind = KindDicomDir;
        return;
    }
    if (const CDicomTag* waveform = FindTag(0x5400, 0x0100); waveform && waveform->GetLength() != 0)
    {
        m_fileKind = KindWaveform;
        return;
    }
    if (const CDicomTag* records = FindTag(0x0004, 0x1220); records && records->GetLength() != 0)
    {
        m_fileKind = KindDicomDir;
        return;
    }
    m_fileKind = KindImage;
}

void CDicomHeader::UpdateMemoryEstimate()
{
    // Rows, columns, bits and frames all come from the file: every step saturates, so a huge
    // description gives the largest estimate (refused by any memory test), never a wrapped small one.
    auto mul = [](uint64_t a, uint64_t b) {
        uint64_t r;
        return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
    };
    auto add = [](uint64_t a, uint64_t b) {
        uint64_t r;
        return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
    };
    // Frames are kept as shown: stretched by the pixel aspect ratio.
    const StretchedSize shown = StretchForAspect(m_columns, m_rows, m_pixelAspectRatio);
    const uint64_t pixels = mul(shown.width, shown.height);
    const uint64_t bytesPerSample = m_bitsAllocated > 0 ? uint64_t(m_bitsAllocated / 8) : 0;
    // The photometric term read once, for the tests of IsRGB() ... IsRGBA().
    QString term;
    const bool listed = GetPhotometricTerm(term);
    auto termIs = [&](const char* wanted) { return listed && term == QLatin1String(wanted); };
    uint64_t channels = 1;
    if ((listed ? termIs("RGB") : m_samplesPerPixel == 3) || termIs("HSV") || termIs("YBR_FULL")
        || termIs("YBR_FULL_422") || termIs("YBR_PARTIAL_422") || termIs("YBR_ICT") || termIs("YBR_RCT"))
        channels = 3;
    else if (termIs("CMYK") || termIs("ARGB") || termIs("RGBA"))
        channels = 4;
    const uint64_t frames = m_numberOfFrames > 0 ? uint64_t(m_numberOfFrames) : 0;
    const uint64_t perFrame = add(mul(pixels, 3), mul(channels, mul(pixels, bytesPerSample)));
    m_memoryEstimate = add(mul(perFrame, frames), m_fileSize);
}

bool CDicomHeader::LoadFromMemory(const QByteArray& bytes, LoadMode mode)
{
    LoadSource source;
    source.bytes = &bytes;
    const bool ok = LoadBody(source, mode);
    ClearReadState();
    return ok;
}

bool CDicomHeader::LoadFromDevice(QIODevice& device, LoadMode mode)
{
    LoadSource source;
    source.device = &device;
    const bool ok = LoadBody(source, mode);
    ClearReadState();
    return ok;
}

bool CDicomHeader::LoadBody(const LoadSource& source, LoadMode mode)
{
    // Memory is the one failure the reader cannot check before it happens: a refused budget or a
    // failed allocation anywhere below fails the load like any unreadable file.
    try
    {
        return LoadChecked(source, mode);
    }
    catch (const LoadBudgetExceeded&)
    {
    }
    catch (const std::bad_alloc&)
    {
    }
    ClearReadState();
    Reset();
    return false;
}

bool CDicomHeader::LoadChecked(const LoadSource& source, LoadMode mode)
{
    Reset();
    // Kept past a failed load: they say why the load failed.
    m_shortPixelData.reset();
    m_readRefusal.clear();
    m_stopAtPixelData = mode == LoadMode::Header || mode == LoadMode::DicomDir || mode == LoadMode::DataSet;
    m_firstFrameOnly = mode == LoadMode::FirstFrame;
    m_readForWeight = mode == LoadMode::Weigh;
    qint64 size = -1;
    QIODevice* device = source.device;
    if (source.bytes)
    {
        // The bytes are the whole file: the buffer shares them.
        size = source.bytes->size();
        m_readBuffer = *source.bytes;
    }
    else if (source.fd >= 0)
    {
        size = source.size > kMaxFileSize ? -1 : qint64(source.size);
        m_fd = source.fd;
        m_readBuffer.swap(t_spareReadBuffer);
    }
    else if (device && device->isOpen() && device->isReadable() && !device->isSequential() && device->seek(0))
    {
        size = device->size();
        m_device = device;
        m_readBuffer.swap(t_spareReadBuffer);
    }
    if (size < 0 || uint64_t(size) > kMaxFileSize)
    {
        Reset();
        return false;
    }
    m_fileSize = uint64_t(size);
    m_readOffset = 0;
    m_loadCharge = 0;
    m_loadBudget = LoadMemoryBudget(m_fileSize);
    // Room for the elements of a typical image header at once, rather than by doubling.
    Tags().reserve(128);

    bool ok = false;
    if (mode == LoadMode::DataSet)
    {
        m_hasMetaGroup = false;
        m_explicitVR = false;
        m_littleEndian = true;
        m_groupLengths = false;
        ok = ReadDataSetElements();
    }
    else
    {
        // A DICOMDIR is many small elements: take it in one read. The other loads read the prefix
        // they need; native frames go straight into their own buffers.
        if (mode == LoadMode::DicomDir && !GrowReadBuffer(m_fileSize))
        {
            Reset();
            return false;
        }
        ok = Parse() && GetTagCount() >= 6;
    }
    ClearReadState();
    if (!ok)
    {
        Reset();
        return false;
    }
    // A retry in another encoding may have read what the first try refused.
    m_readRefusal.clear();
    // The list has room to spare after the read; a kept header holds only its elements.
    Tags().shrink_to_fit();

    switch (mode)
    {
    case LoadMode::DicomDir:
        if (FindTag(0x0004, 0x1200))
            m_fileKind = KindDicomDir;
        return true;
    case LoadMode::DataSet:
        Fill(Tags());
        m_fileKind = KindDataSet;
        return true;
    default:
        break;
    }

    Fill(Tags());
    if (IsPaletteColor() && !ReadPalette(Tags()))
    {
        Reset();
        return false;
    }
    if (IsUltrasound())
        ReadUltrasoundRegions();
    if (mode == LoadMode::Header)
        UpdateFileKind();
    UpdateMemoryEstimate();
    return true;
}

bool CDicomHeader::LoadPath(const QString& path, LoadMode mode)
{
    // Only regular files: a FIFO or a device named by a disc or a folder would block for good.
    QFile file;
    if (!OpenRegularFile(file, path))
    {
        m_shortPixelData.reset();
        m_readRefusal.clear();
        Reset();
        return false;
    }
    // Read through the descriptor with positioned reads: no seeks, no position queries.
    LoadSource source;
    source.fd = file.handle();
    source.size = uint64_t(std::max<qint64>(0, file.size()));
    const bool ok = source.fd >= 0 ? LoadBody(source, mode) : LoadBody(LoadSource{&file, nullptr, -1, 0}, mode);
    ClearReadState();
    file.close();
    SetFilePath(path);
    if (ok && mode == LoadMode::Header)
        UpdateFileKind();   // the name decides DICOMDIR files
    return ok;
}

bool CDicomHeader::ReadHeader(const QString& path) { return LoadPath(path, LoadMode::Header); }
bool CDicomHeader::ReadFile(const QString& path) { return LoadPath(path, LoadMode::File); }
bool CDicomHeader::ReadFirstFrame(const QString& path) { return LoadPath(path, LoadMode::FirstFrame); }
bool CDicomHeader::ReadDicomDir(const QString& path) { return LoadPath(path, LoadMode::DicomDir); }
bool CDicomHeader::ReadDataSet(const QString& path) { return LoadPath(path, LoadMode::DataSet); }
bool CDicomHeader::ReadForWeight(const QString& path) { return LoadPath(path, LoadMode::Weigh); }
