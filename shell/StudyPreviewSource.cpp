#include "shell/StudyPreviewSource.h"

#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomHeader.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCLayer.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCImage.h"
#include "shell/FileProblem.h"
#include "services/MemoryInfo.h"
#include "shell/DicomPreviewOpen.h"

namespace
{
// The picture of a frame and the window its corner texts give.
void Show(const CDicomFile& file, const MCImage* image, StudyPreviewMade& made)
{
    if (image == nullptr || image->IsEmpty())
        return;
    made.picture = RenderDisplayImage(*image, file.IsMonochrome1());
    if (const MCImageHeader* header = image->GetHeader()) {
        made.windowCentre = file.StoredToModalityValue(header->windowCentre);
        made.windowWidth = header->windowWidth;
    }
}

// One file of a series of several: its preview.
StudyPreviewMade MakeSeriesPosition(const QString& path, int position, const std::atomic<bool>& stop)
{
    StudyPreviewMade made;
    made.position = position;
    auto file = std::make_shared<CDicomFile>();
    made.opened = !path.isEmpty() && OpenDicomPreview(*file, path, &stop);
    if (!made.opened || stop.load()) {
        made.refusal = DicomPreviewRefusal(*file, path, false);
        return made;
    }
    made.rows = BuildHeaderRows(*file);
    const QString whole = WholeFilePixelsRefusal(*file, path, &stop);
    if (whole.isEmpty())
        Show(*file, file->GetFrame(0), made);
    if (made.picture.isNull())
        made.refusal = whole.isEmpty() ? DicomPreviewRefusal(*file, path, true) : whole;
    made.file = std::move(file);
    return made;
}

// A frame of the file of a one-image series.
void MakeFrame(const CDicomFile& file, const QString& path, int position, StudyPreviewMade& made)
{
    made.position = position;
    const MCImage image = file.DecodeFrameImage(uint32_t(position));
    Show(file, &image, made);
    made.refusal = made.picture.isNull() ? DicomPreviewRefusal(file, path, true, uint32_t(position)) : QString();
}

// The first frame of a one-image series' file as a preview reads it: its first frame's bytes
// alone, nothing else decoded.
StudyPreviewMade FirstFrameOf(const QString& path, const std::atomic<bool>& stop)
{
    StudyPreviewMade made;
    auto file = std::make_shared<CDicomFile>();
    made.opened = OpenDicomPreview(*file, path, &stop);
    if (!made.opened) {
        made.refusal = DicomPreviewRefusal(*file, path, false);
        return made;
    }
    made.rows = BuildHeaderRows(*file);
    made.count = int(std::min<uint64_t>(file->GetFrameCount(), INT32_MAX));
    Show(*file, file->GetFrame(0), made);
    if (made.picture.isNull())
        made.refusal = DicomPreviewRefusal(*file, path, true);
    made.file = std::move(file);
    return made;
}

// The file of a one-image series opened as the document weighs it, its bytes kept and no frame
// decoded but the one asked for (none: position < 0).
StudyPreviewMade OpenFileAt(const QString& path, int position, const std::atomic<bool>& stop)
{
    StudyPreviewMade made;
    made.position = position;
    made.fileOpened = true;
    auto file = std::make_shared<CDicomFile>();
    file->SetFramesListed(true);
    file->SetReadStop(&stop);
    made.opened = file->OpenLazy(path, true);
    // The file outlives the work; the flag does not.
    file->SetReadStop(nullptr);
    if (!made.opened || stop.load()) {
        made.refusal = DicomPreviewRefusal(*file, path, false);
        return made;
    }
    // The frames share one header: its list is made once.
    made.rows = BuildHeaderRows(*file);
    made.count = int(std::min<uint64_t>(file->GetFrameImageCount(), INT32_MAX));
    made.refusal = AsReasonClause(file->GetRefusedPixelsReason());
    if (position >= 0 && position < made.count && !stop.load())
        MakeFrame(*file, path, position, made);
    made.file = std::move(file);
    return made;
}
}  // namespace

std::vector<MCHeaderRow> BuildHeaderRows(const CDicomHeader& header)
{
    std::vector<MCHeaderRow> rows;
    const QString characterSet = header.GetSpecificCharacterSet();
    for (const auto& tag : header.GetTags())
    {
        MCHeaderRow row;
        row.tag = QString::asprintf("%04X, %04X", tag->GetGroup(), tag->GetElement());
        row.name = tag->GetName();
        row.vr = tag->GetVR();
        const uint32_t length = tag->GetLength();
        row.length = length == 0xFFFFFFFFu ? QStringLiteral("FFFFFFFF") : QString::number(length);
        row.value = tag->GetValueTextCapped(characterSet);
        rows.push_back(std::move(row));
    }
    return rows;
}

MCStudyPreviewSource::MCStudyPreviewSource(const CDicomDirSeries* series) : m_mode(SeriesMode), m_series(series)
{
}

MCStudyPreviewSource::MCStudyPreviewSource(COrlinDICOMDoc* document) : m_mode(DocumentMode), m_document(document)
{
}

MCStudyPreviewSource::~MCStudyPreviewSource() = default;

bool MCStudyPreviewSource::Init()
{
    if (m_mode == DocumentMode)
    {
        if (!m_document)
            return false;
        m_caption = m_document->GetTitle();
        m_count = int(m_document->GetSeries().GetFrameCount());
        return true;
    }
    if (!m_series)
        return false;
    if (m_series->GetImageCount() == 1)
    {
        // One image: its frames are paged. Its header alone is read here; the frames it holds
        // are counted when the file is read.
        const CDicomDirImage* image = m_series->GetImage(0);
        m_path = image ? image->GetFullPath() : QString();
        CDicomHeader header;
        if (m_path.isEmpty() || !header.ReadHeader(m_path))
            return false;
        m_mode = FileMode;
        m_caption = header.GetFileName();
        m_count = int(std::clamp<uint64_t>(header.GetFrameCount(), 1, INT32_MAX));
        return true;
    }
    const QString name = m_series->GetPatientName();
    if (!m_series->GetSeriesDescription().isEmpty())
        m_caption = QStringLiteral("%1 - %2").arg(name, m_series->GetSeriesDescription());
    else if (!m_series->GetStudyDescription().isEmpty())
        m_caption = QStringLiteral("%1 - %2").arg(name, m_series->GetStudyDescription());
    else
        m_caption = name;
    m_count = int(std::min<size_t>(m_series->GetImageCount(), INT32_MAX));
    return true;
}

StudyPreviewWork MCStudyPreviewSource::Load(int position)
{
    m_position = std::clamp(position, 0, std::max(0, m_count - 1));
    position = m_position;
    switch (m_mode)
    {
    case SeriesMode:
    {
        const CDicomDirImage* image = m_series ? m_series->GetImage(size_t(position)) : nullptr;
        const QString path = image ? image->GetFullPath() : QString();
        return [path, position](const std::atomic<bool>& stop) { return MakeSeriesPosition(path, position, stop); };
    }
    case FileMode:
        // The first frame first, as a preview reads it; the file is read whole after it.
        if (position == 0 && !m_firstMade && !m_fileMade)
            return [path = m_path](const std::atomic<bool>& stop) { return FirstFrameOf(path, stop); };
        if (!m_fileMade)
            return [path = m_path, position](const std::atomic<bool>& stop) { return OpenFileAt(path, position, stop); };
        if (position == 0 && m_firstMade) {
            // Made when the dialog opened: shown at once.
            m_picture = m_firstPicture;
            m_refusal = m_firstRefusal;
            m_overlay = !m_picture.isNull();
            m_overlayFrame = 0;
            m_windowCentre = m_firstCentre;
            m_windowWidth = m_firstWidth;
            return {};
        }
        if (!m_file)
            return {};
        return [file = m_file, path = m_path, position](const std::atomic<bool>&) {
            StudyPreviewMade made;
            MakeFrame(*file, path, position, made);
            return made;
        };
    case DocumentMode:
    {
        m_picture = QImage();
        m_refusal.clear();
        m_overlay = false;
        m_overlayFrame = 0;
        if (!m_document)
            return {};
        MCImageSeries& series = m_document->GetSeries();
        const CDicomFile* file = series.GetFileOfFrame(uint32_t(m_position));
        if (file)
            m_rows = BuildHeaderRows(*file);
        else
            m_rows.clear();
        if (uint32_t(m_position) >= series.GetFrameCount())
            return {};
        const MCFrameState* state = series.GetFrameState(uint32_t(m_position));
        MCLayer* layer = state ? state->GetLayer() : nullptr;
        const MCImage* image = layer ? layer->GetImage() : nullptr;
        m_picture = image ? RenderDisplayImage(*image, file && file->IsMonochrome1()) : QImage();
        if (m_picture.isNull() && file)
            m_refusal = DicomPreviewRefusal(*file, file->GetFilePath(), true,
                                            series.GetFrameInFile(uint32_t(m_position)));
        return {};
    }
    }
    return {};
}

StudyPreviewWork MCStudyPreviewSource::FileWork() const
{
    if (m_mode != FileMode || m_fileMade)
        return {};
    return [path = m_path](const std::atomic<bool>& stop) { return OpenFileAt(path, -1, stop); };
}

void MCStudyPreviewSource::Take(StudyPreviewMade& made)
{
    if (m_mode == FileMode && !m_fileMade && (made.fileOpened || !made.opened)) {
        // The file read whole (or refused whole: then there is nothing to page).
        m_fileMade = true;
        if (made.opened) {
            m_file = made.file;
            m_rows = std::move(made.rows);
        }
        m_count = made.opened ? std::max(1, made.count) : 1;
        m_position = std::min(m_position, m_count - 1);
        if (!made.opened)
            made.position = m_position;
        if (made.position < 0) {
            // No frame made: only what the whole file says of its frames, which the preview of
            // the first frame alone could not know.
            if (!made.refusal.isEmpty()) {
                m_firstMade = true;
                m_firstPicture = QImage();
                m_firstRefusal = made.refusal;
                if (m_position == 0) {
                    m_picture = QImage();
                    m_refusal = made.refusal;
                    m_overlay = false;
                }
            }
            return;
        }
    } else if (m_mode == FileMode && !m_fileMade && !made.fileOpened) {
        // The first frame's preview: its header serves until the file is read.
        m_file = made.file;
        m_rows = std::move(made.rows);
        m_count = std::max(1, made.count);
    }
    if (made.position != m_position)
        return;
    m_picture = std::move(made.picture);
    m_refusal = made.refusal;
    m_windowCentre = made.windowCentre;
    m_windowWidth = made.windowWidth;
    m_overlay = !m_picture.isNull();
    if (m_mode == SeriesMode) {
        // A file that cannot be read keeps the previous header list and shows black. Only the
        // first frame was read, so its corner texts are the ones that fit.
        if (made.opened) {
            m_file = made.file;
            m_rows = std::move(made.rows);
        }
        m_overlayFrame = 0;
        return;
    }
    m_overlayFrame = m_position;
    if (m_position == 0) {
        m_firstMade = true;
        m_firstPicture = m_picture;
        m_firstRefusal = m_refusal;
        m_firstCentre = m_windowCentre;
        m_firstWidth = m_windowWidth;
    }
}

const CDicomFile* MCStudyPreviewSource::HeaderFile() const
{
    if (m_mode != DocumentMode)
        return m_file.get();
    return m_document ? m_document->GetSeries().GetFileOfFrame(uint32_t(m_position)) : nullptr;
}
