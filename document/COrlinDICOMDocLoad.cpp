// Opening a file or a series into the document: built aside, shown as its frames arrive, and
// swapped in whole.
#include "document/COrlinDICOMDoc.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "document/MCCine.h"
#include "document/MCFrameState.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"
#include "platform/StartupTrace.h"
#include "services/IDocumentView.h"
#include "services/IMainFrame.h"
#include "services/IProgress.h"
#include "services/MessageBox.h"
#include "services/WaitCursor.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// A series load reads and decodes on several threads, each with its own heap arena; the read
// buffers and decoder work areas freed there leave whole free pages in the arenas, which stay
// resident (several KiB a slice) until they are handed back.
void ReleaseFreeHeapPages()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

// ---- Opening ----

bool COrlinDICOMDoc::LoadInto(MCImageSeries& series, const QString& path, const CDicomHeader* header)
{
    m_pictureRefusal.clear();
    if (series.LoadFile(path, header))
        return true;
    if (series.WasCancelled())
        return false;  // given up: no picture either
    // A DICOM file refused for its frames is no picture either: its own words stand.
    m_pictureRefusal = series.GetOpenRefusal();
    if (!m_pictureRefusal.isEmpty())
        return false;
    // Picture files are untrusted: the one entry tells the kind, weighs the file against its bytes
    // and reads it with its own reader, or says why not; off this thread, as a DICOM file is read.
    std::optional<PictureFile> picture = series.ReadPicture(path);
    if (!picture)
        return false;  // given up
    m_pictureRefusal = picture->refusal;
    return picture->image && series.LoadPlainImage(std::move(picture->image));
}

namespace
{
// The picture of the file when it is of the kind asked for; its refusal goes to `refusal`.
std::unique_ptr<MCImage> PictureOfKind(const QString& path, PictureKind kind, QString& refusal)
{
    PictureFile picture = ReadPictureFile(path);
    if (picture.kind != kind)
        return nullptr;
    refusal = picture.refusal;
    return std::move(picture.image);
}
} // namespace

int COrlinDICOMDoc::LoadTiff(const QString& path)
{
    m_pictureRefusal.clear();
    std::unique_ptr<MCImage> image = PictureOfKind(path, PictureKind::Tiff, m_pictureRefusal);
    return image && m_series.LoadPlainImage(std::move(image)) ? 1 : 0;
}

int COrlinDICOMDoc::LoadGdiplusImage(const QString& path)
{
    m_pictureRefusal.clear();
    std::unique_ptr<MCImage> image = PictureOfKind(path, PictureKind::Library, m_pictureRefusal);
    if (!image)
        return 0;
    m_series.LoadPlainImage(std::move(image));
    return GetCurrentFrameState() && GetCurrentFrameState()->GetLayer() ? 1 : 0;
}

int COrlinDICOMDoc::LoadJpeg2000(const QString& path)
{
    m_pictureRefusal.clear();
    std::unique_ptr<MCImage> image = PictureOfKind(path, PictureKind::Jpeg2000, m_pictureRefusal);
    return image && m_series.LoadPlainImage(std::move(image)) ? 1 : 0;
}

void COrlinDICOMDoc::ResetViewTools()
{
    if (m_view)
        m_view->EndToolDrag();
}

bool COrlinDICOMDoc::OnOpenDocument(const QString& path)
{
    return OnOpenDocument(path, nullptr);
}

bool COrlinDICOMDoc::OnOpenDocument(const QString& path, const CDicomHeader* header)
{
    ResetViewTools();
    m_openCancelled = false;
    // Built aside: a failed open leaves whatever the document held. A multi-frame file loads as a
    // series does: its first frame shown at once (held keeps what the document had meanwhile).
    MCImageSeries fresh;
    MCImageSeries held;
    bool previewShown = false;
    bool loaded = false;
    {
        ++m_loadDepth;
        ConfigureLike(fresh);
        MCImageSeries::LoadObserver observer;
        observer.abandon = [this] { return m_closeRequested; };
        observer.cancellable = true;
        WatchLoadIntoEmpty(observer, held, previewShown);
        fresh.SetLoadObserver(std::move(observer));
        loaded = LoadInto(fresh, path, header) && fresh.GetFrameState(fresh.GetCurrentFrame()) != nullptr;
        fresh.SetLoadObserver({});
        m_arrivingShown = false;
        --m_loadDepth;
    }
    if (!loaded) {
        m_openCancelled = fresh.WasCancelled() || m_closeRequested;
        if (previewShown) {
            m_series.Swap(held);
            OnContentReplaced();
            ClearThumbnails();
            if (IMainFrame* frame = GetMainFrame(); frame && frame->GetActiveDocument() == this)
                frame->FillThumbnails(this);
            if (m_view)
                m_view->OnDocumentChanged(1);
        }
        EndLoad();
        return false;
    }
    TakeLoadedSeries(fresh, previewShown);
    m_pathName = path;
    m_title = QFileInfo(path).fileName();
    BuildThumbnailList();
    if (previewShown)
        emit frameChanged();
    fresh.Clear();  // the preview replaced
    EndLoad();
    return true;
}

void COrlinDICOMDoc::WatchLoadIntoEmpty(MCImageSeries::LoadObserver& observer, MCImageSeries& held, bool& previewShown)
{
    if (m_series.GetFrameCount() != 0)
        return;
    observer.firstFrame = [this, &held, &previewShown](const MCFrameState& first) {
        previewShown = ShowLoadPreview(first, held);
    };
    // The other frames join the preview as they come, their images moved, not copied, and moved
    // back into the file when it is whole.
    observer.framesArrived = [this, &previewShown](std::uint32_t from, std::vector<std::unique_ptr<MCImage>>& images) {
        if (previewShown && !m_closeRequested)
            ShowArrivingFrames(from, images);
    };
    observer.giveBack = [this, &previewShown](std::uint32_t frame) {
        return previewShown ? m_series.TakeBackPreviewFrame(frame) : nullptr;
    };
}

void COrlinDICOMDoc::TakeLoadedSeries(MCImageSeries& fresh, bool previewShown)
{
    if (previewShown && m_series.GetCurrentFrame() < fresh.GetFrameCount()) {
        fresh.SetCurrentFrame(m_series.GetCurrentFrame());
        fresh.SyncCurrentFile();
    }
    const bool cineRunning = previewShown && IsCineRunning();
    m_series.Swap(fresh);
    OnContentReplaced();
    if (cineRunning && m_cine)
        m_cine->FollowReplacedContent();
}

// A series built aside to replace the current one loads as the current one did.
void COrlinDICOMDoc::ConfigureLike(MCImageSeries& fresh) const
{
    fresh.SetLowMemory(m_series.IsLowMemory());
    fresh.SetUseVoiLut(m_series.GetUseVoiLut());
    fresh.SetLoaderThreads(m_loaderThreads);
}

namespace
{
const CDicomDirSeries* SeriesOfModel(const CDicomDir& model, std::uint32_t patient, std::uint32_t study,
                                     std::uint32_t series)
{
    const CDicomDirPatient* p = model.GetPatient(patient);
    const CDicomDirStudy* s = p ? p->GetStudy(study) : nullptr;
    return s ? s->GetSeries(series) : nullptr;
}

// The one message for a series whose records or files give no frame, named as its window would
// be; files without a patient name or a description are named by the first file instead.
void TellNothingToShow(const CDicomDirSeries& series)
{
    QString name = COrlinDICOMDoc::SeriesName(series);
    if (name.trimmed().isEmpty() && series.GetImageCount() > 0)
        name = series.GetImageFileName(0);
    if (name.trimmed().isEmpty())
        name = series.GetRootFolder();
    ShowMessage(0, QStringLiteral("\"%1\" holds nothing that can be shown.    ").arg(name), MessageButtons::Ok,
                MessageIcon::Error);
}

// After a series load: files that were read but gave no frame, or a series that lists no image,
// are said once and count as a failed load, so nothing replaces what the document held. A load
// that failed for another reason has said why itself.
bool NothingLoadedToShow(const MCImageSeries& loaded, bool ok, const CDicomDir& model, std::uint32_t patient,
                         std::uint32_t study, std::uint32_t series)
{
    if (ok ? loaded.GetFrameCount() > 0 : loaded.GetFileCount() > 0)
        return false;
    const CDicomDirSeries* listed = SeriesOfModel(model, patient, study, series);
    if (listed == nullptr || (!ok && listed->GetImageCount() > 0))
        return false;
    TellNothingToShow(*listed);
    return true;
}
} // namespace

QString COrlinDICOMDoc::SeriesName(const CDicomDirSeries& series)
{
    if (series.GetImageCount() == 1)
        return series.GetImageFileName(0);
    QString name = series.GetPatientName();
    const QString seriesDescription = series.GetSeriesDescription().trimmed();
    const QString studyDescription = series.GetStudyDescription().trimmed();
    if (!seriesDescription.isEmpty())
        name += QStringLiteral(" - ") + seriesDescription;
    else if (!studyDescription.isEmpty())
        name += QStringLiteral(" - ") + studyDescription;
    return name;
}

bool COrlinDICOMDoc::TellIfNothingListed(const CDicomDir& model, std::uint32_t patient, std::uint32_t study,
                                         std::uint32_t series)
{
    const CDicomDirSeries* listed = SeriesOfModel(model, patient, study, series);
    if (listed == nullptr || listed->GetImageCount() > 0)
        return false;
    TellNothingToShow(*listed);
    return true;
}

bool COrlinDICOMDoc::LoadSeriesFromDicomdir(IProgress* waitDialog, const CDicomDir& source, std::uint32_t patient,
                                            std::uint32_t study, std::uint32_t series)
{
    ClearThumbnails();
    UpdateAllViews();
    bool ok = false;
    MCImageSeries fresh;
    MCImageSeries held;
    bool previewShown = false;
    {
        ++m_loadDepth;
        WaitCursor wait;
        ConfigureLike(fresh);
        fresh.GetDicomDir().CopyFrom(source);
        MCImageSeries::LoadObserver observer;
        observer.abandon = [this] { return m_closeRequested; };
        WatchLoadIntoEmpty(observer, held, previewShown);
        fresh.SetLoadObserver(std::move(observer));
        ok = fresh.LoadFromDicomdir(patient, study, series, waitDialog);
        fresh.SetLoadObserver({});
        m_arrivingShown = false;
        --m_loadDepth;
    }
    const bool cancelled = waitDialog != nullptr && waitDialog->IsShown() && waitDialog->IsCancelled();
    m_nothingToShow = !cancelled && !m_closeRequested && NothingLoadedToShow(fresh, ok, source, patient, study, series);
    if (m_nothingToShow)
        ok = false;
    if (!ok) {
        if (previewShown) {
            m_series.Swap(held);
            OnContentReplaced();
            if (m_view)
                m_view->OnDocumentChanged(1);
        }
        if (cancelled || m_series.GetFrameCount() == 0)
            OnCloseDocument();
        else
            BuildThumbnailList();
        EndLoad();
        return false;
    }
    TakeLoadedSeries(fresh, previewShown);
    AfterSeriesLoaded(false);
    fresh.Clear();  // the content replaced
    ReleaseFreeHeapPages();
    EndLoad();
    return true;
}

bool COrlinDICOMDoc::ShowLoadPreview(const MCFrameState& first, MCImageSeries& held)
{
    if (m_closeRequested)
        return false;
    MCImageSeries preview;
    ConfigureLike(preview);
    if (!preview.LoadPreview(first))
        return false;
    m_series.Swap(preview);
    held.Swap(preview);
    OnContentReplaced();
    if (m_view)
        m_view->OnDocumentChanged(1);
    StartupMark("first-frame");
    return true;
}

void COrlinDICOMDoc::ShowArrivingFrames(std::uint32_t from, std::vector<std::unique_ptr<MCImage>>& images)
{
    const std::uint32_t before = m_series.GetFrameCount();
    m_series.GrowPreview(from, images);
    if (m_series.GetFrameCount() == before)
        return;
    m_arrivingShown = true;
    GrowThumbnailList();
    if (m_view)
        m_view->UpdateFrameScrollBar();
    // The frame box, the lists and the command states of the window showing this document.
    if (IMainFrame* frame = GetMainFrame(); frame && frame->GetActiveDocument() == this)
        frame->OnActiveDocumentChanged(this);
}

bool COrlinDICOMDoc::IsArrivingFramesCommand(int id)
{
    switch (id) {
    case kCmdFirstFrame:
    case kCmdPreviousFrame:
    case kCmdNextFrame:
    case kCmdLastFrame:
    case kCmdPlay:
    case kCmdReverse:
    case kCmdPlayLoop:
    case kCmdPlaySweep:
    case kCmdPlayFastForward:
    case kCmdRewind:
        return true;
    default:
        return false;
    }
}

void COrlinDICOMDoc::EndLoad()
{
    if (IsLoading() || !m_closeDeferred)
        return;
    m_closeDeferred = false;
    emit closeRequested(this);
}

bool COrlinDICOMDoc::LoadSeries(std::uint32_t patient, std::uint32_t study, std::uint32_t series)
{
    bool ok = false;
    MCImageSeries fresh;
    {
        ++m_loadDepth;
        WaitCursor wait;
        ConfigureLike(fresh);
        fresh.GetDicomDir().CopyFrom(m_series.GetDicomDir());
        MCImageSeries::LoadObserver observer;
        observer.abandon = [this] { return m_closeRequested; };
        fresh.SetLoadObserver(std::move(observer));
        ok = fresh.LoadFromDicomdir(patient, study, series, nullptr);
        fresh.SetLoadObserver({});
        --m_loadDepth;
    }
    if (!m_closeRequested && NothingLoadedToShow(fresh, ok, m_series.GetDicomDir(), patient, study, series))
        ok = false;
    if (!ok) {
        EndLoad();
        return false;
    }
    m_series.Swap(fresh);
    OnContentReplaced();
    fresh.Clear();
    AfterSeriesLoaded(true);
    EndLoad();
    return true;
}

void COrlinDICOMDoc::AfterSeriesLoaded(bool fromNavigation)
{
    UnionWindowLevelLimits();
    AfterLoadRefresh();
    MakeTitleAndPath();
    if (IMainFrame* frame = GetMainFrame()) {
        frame->SetDicomDir(&m_series.GetDicomDir(), false);
        frame->UpdateDocumentLists();
        frame->OnActiveDocumentChanged(this);
    }
    emit seriesLoaded();
    if (!fromNavigation)
        return;
    if (m_series.GetFrameCount() > 0) {
        m_series.SetCurrentFrame(0);
        if (m_series.GetFileCount() > 1)
            m_series.SyncCurrentFile();
    }
    if (m_view)
        m_view->SetFirstImageIndex(0);
    emit frameChanged();
}

void COrlinDICOMDoc::UnionWindowLevelLimits()
{
    MCFrameState* first = m_series.GetFrameStateAt(0);
    if (first == nullptr)
        return;
    MCWindowLevelState u = first->GetWindowLevel();
    for (std::size_t i = 0; i < m_series.GetFrameStateCount(); ++i) {
        const MCWindowLevelState& s = m_series.GetFrameStateAt(i)->GetWindowLevel();
        u.minCentre = std::min(u.minCentre, s.minCentre);
        u.maxCentre = std::max(u.maxCentre, s.maxCentre);
        u.minWidth = std::min(u.minWidth, s.minWidth);
        u.maxWidth = std::max(u.maxWidth, s.maxWidth);
    }
    for (std::size_t i = 0; i < m_series.GetFrameStateCount(); ++i)
        m_series.GetFrameStateAt(i)->SetWindowLevelLimits(u.minCentre, u.maxCentre, u.minWidth, u.maxWidth);
}

void COrlinDICOMDoc::AfterLoadRefresh()
{
    BuildThumbnailList();
    if (m_view)
        m_view->OnDocumentChanged(1);
}

void COrlinDICOMDoc::MakeTitleAndPath()
{
    const CDicomDirSeries* series = m_series.GetDicomDir().GetSelectedSeries();
    if (series == nullptr)
        return;
    if (series->GetImageCount() >= 1)
        SetTitle(SeriesName(*series));
    if (m_pathName.isEmpty()) {
        QString cleaned = m_title;
        for (QChar c : QStringLiteral("\\/:<>*\"?|"))
            cleaned.replace(c, QLatin1Char(' '));
        m_pathName = series->GetRootFolder() + cleaned;
    }
}
