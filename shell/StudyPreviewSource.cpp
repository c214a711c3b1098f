#include "shell/StudyPreviewSource.h"

#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomHeader.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCLayer.h"
#include "imaging/CDicomFile.h"
#include "imaging/MCBitmap.h"
#include "imaging/MCImage.h"
#include "services/MemoryInfo.h"
#include "shell/DicomPreviewOpen.h"

namespace
{
QImage Render(const MCImage* image, bool inverted)
{
    return image ? RenderDisplayImage(*image, inverted) : QImage();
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
        // One image: its frames are paged. The file is opened as opening the series opens it:
        // every frame decoded while the memory it needs fits what is usable, else frame by
        // frame, each decoded when shown and dropped once drawn.
        const CDicomDirImage* image = m_series->GetImage(0);
        const QString path = image ? image->GetFullPath() : QString();
        if (path.isEmpty())
            return false;
        uint64_t needed = image->GetSize();
        if (needed == 0)
        {
            CDicomHeader header;
            if (header.ReadHeader(path))
                needed = header.GetMemoryEstimate();
        }
        const bool lowMemory = double(needed) / 1048576.0 > GetUsableMemoryMB();
        auto file = std::make_unique<CDicomFile>();
        if (!(lowMemory ? file->OpenLazy(path, true) : file->Open(path, true)))
            return false;
        m_file = std::move(file);
        m_mode = FileMode;
        // The frames share one header: its list is made once.
        m_rows = BuildHeaderRows(*m_file);
        m_caption = m_file->GetFileName();
        m_count = int(std::min<uint64_t>(m_file->GetFrameImageCount(), INT32_MAX));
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

void MCStudyPreviewSource::Load(int position)
{
    m_position = std::clamp(position, 0, std::max(0, m_count - 1));
    m_picture = QImage();
    m_refusal.clear();
    m_overlay = false;
    m_overlayFrame = 0;
    switch (m_mode)
    {
    case SeriesMode:
    {
        const CDicomDirImage* image = m_series ? m_series->GetImage(size_t(m_position)) : nullptr;
        const QString path = image ? image->GetFullPath() : QString();
        auto file = std::make_unique<CDicomFile>();
        // A file that cannot be read keeps the previous header list and shows black.
        if (path.isEmpty() || !OpenDicomPreview(*file, path)) {
            m_refusal = DicomPreviewRefusal(*file, path, false);
            return;
        }
        m_file = std::move(file);
        m_rows = BuildHeaderRows(*m_file);
        m_picture = Render(m_file->GetFrame(0), m_file->IsMonochrome1());
        if (m_picture.isNull())
            m_refusal = DicomPreviewRefusal(*m_file, path, true);
        // Only the first frame was read, so its corner texts are the ones that fit.
        m_overlay = !m_picture.isNull();
        return;
    }
    case FileMode:
        m_picture = Render(m_file->GetFrame(uint32_t(m_position)), m_file->IsMonochrome1());
        if (m_picture.isNull())
            m_refusal = DicomPreviewRefusal(*m_file, m_file->GetFilePath(), true, uint32_t(m_position));
        // Frame by frame, the picture is all that is kept of the frame.
        m_file->ReleaseFrame(uint32_t(m_position));
        m_overlay = !m_picture.isNull();
        m_overlayFrame = m_position;
        return;
    case DocumentMode:
    {
        if (!m_document)
            return;
        MCImageSeries& series = m_document->GetSeries();
        const CDicomFile* file = series.GetFileOfFrame(uint32_t(m_position));
        if (file)
            m_rows = BuildHeaderRows(*file);
        else
            m_rows.clear();
        if (uint32_t(m_position) >= series.GetFrameCount())
            return;
        const MCFrameState* state = series.GetFrameState(uint32_t(m_position));
        MCLayer* layer = state ? state->GetLayer() : nullptr;
        m_picture = Render(layer ? layer->GetImage() : nullptr, file && file->IsMonochrome1());
        if (m_picture.isNull() && file)
            m_refusal = DicomPreviewRefusal(*file, file->GetFilePath(), true,
                                            series.GetFrameInFile(uint32_t(m_position)));
        return;
    }
    }
}

const CDicomFile* MCStudyPreviewSource::HeaderFile() const
{
    if (m_mode != DocumentMode)
        return m_file.get();
    return m_document ? m_document->GetSeries().GetFileOfFrame(uint32_t(m_position)) : nullptr;
}
