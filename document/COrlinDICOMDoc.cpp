/*
 * Implements the document that owns one image series (m_series) and answers the views, panes and
 * main frame about it. It covers level/window values converted between stored and modality units,
 * pixel spacing and slice thickness, thumbnails, VOI LUT choice, image undo and redo, revert, and
 * the file-information report. Commands that change frames act on the current frame or, when the
 * matching apply-to-all option is set, on every frame through ForEachFrame; for level/window, Ctrl
 * down also limits the change to the current frame. Level/window and VOI changes are refused while
 * a load runs. After a change the view is invalidated or relaid out and the main frame is told, so
 * its panes read the document again.
 */
#include "document/COrlinDICOMDoc.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "dicom/CDicomTag.h"
#include "dicom/DicomUtil.h"
#include "document/DisplayRendering.h"
#include "document/DocumentStrings.h"
#include "document/MCCine.h"
#include "document/MCFrameState.h"
#include "document/OpenFailureSaidAfter.h"
#include "imaging/CDicomFile.h"
#include "imaging/ImagingLayer.h"
#include "imaging/MCImage.h"
#include "imaging/PictureFiles.h"
#include "platform/StartupTrace.h"
#include "services/IDocumentView.h"
#include "services/IMainFrame.h"
#include "services/IProgress.h"
#include "services/MCUserOptions.h"
#include "services/MessageBox.h"
#include "services/WaitCursor.h"

#include <QDateTime>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

bool CtrlIsDown()
{
    // Without a QGuiApplication there is no keyboard state to ask, and Ctrl counts as up.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return false;
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

// The thumbnail of a frame whose pixels are not kept (low-memory mode): our own artwork.
QImage PlaceholderThumbnail(int side)
{
    // A dark square with a border inset by a sixth of the side and two lines forming a peak. For
    // side 96 the border starts 16 pixels in and is drawn 63 pixels wide.
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(64, 64, 64));
    QPainter painter(&image);
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(side / 6, side / 6, side - 2 * (side / 6) - 1, side - 2 * (side / 6) - 1);
    painter.drawLine(side / 6, side - side / 6 - 1, side / 2, side / 2);
    painter.drawLine(side / 2, side / 2, side - side / 6 - 1, side - side / 3);
    return image;
}

// Pixel aspect ratio (0028,0034), vertical over horizontal; 0 when absent or unusable.
double PixelAspectRatio(const CDicomHeader& header)
{
    const CDicomTag* tag = header.FindTag(0x0028, 0x0034);
    if (tag == nullptr)
        return 0.0;
    // The value is read without a character set and must be exactly two backslash-separated parts,
    // vertical first.
    const QStringList parts = tag->GetValueText(QString()).split(QLatin1Char('\\'));
    if (parts.size() != 2)
        return 0.0;
    bool ok1 = false, ok2 = false;
    const double v = parts[0].trimmed().toDouble(&ok1);
    const double h = parts[1].trimmed().toDouble(&ok2);
    // A zero, negative or non-numeric part, or a non-finite quotient, gives 0. For example, "1\0"
    // fails the test h > 0, while "2\1" gives 2.
    if (!ok1 || !ok2 || !(v > 0.0) || !(h > 0.0) || !std::isfinite(v / h))
        return 0.0;
    return v / h;
}

QString TimeText(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    // A fixed numeric layout in local time, for example "2.05.03 09:07" padded to four-digit
    // years, independent of the locale's date format.
    return QString::asprintf("%04d.%02d.%02d %02d:%02d", local.date().year(), local.date().month(),
                             local.date().day(), local.time().hour(), local.time().minute());
}

void AppendFileBlock(QString& report, const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return;
    const double size = double(info.size());
    // Sizes above 1 MiB are shown in MB and others in KB: 2,621,440 bytes gives "2.50MB" and 4096
    // bytes gives "4.00KB".
    if (size > 1048576.0)
        report += QString::asprintf("File Size:    %.2f%s\r\n\r\n", size / 1048576.0, "MB");
    else
        report += QString::asprintf("File Size:    %.2f%s\r\n\r\n", size / 1024.0, "KB");
    // birthTime is invalid where the file system keeps no creation time, and the metadata change
    // time is used instead.
    QDateTime created = info.birthTime();
    if (!created.isValid())
        created = info.metadataChangeTime();
    report += QStringLiteral("Created:    ") + TimeText(created) + QStringLiteral("\r\n");
    report += QStringLiteral("Modified:    ") + TimeText(info.lastModified()) + QStringLiteral("\r\n");
    report += QStringLiteral("Accessed:    ") + TimeText(info.lastRead()) + QStringLiteral("\r\n\r\n");
    const bool readable = info.isReadable();
    const bool writable = info.isWritable();
    // A file that is neither readable nor writable gets no permissions line.
    if (readable && writable)
        report += QStringLiteral("Permissions:    Read-Write\r\n\r\n");
    else if (readable)
        report += QStringLiteral("Permissions:    Read\r\n\r\n");
    else if (writable)
        report += QStringLiteral("Permissions:    Write\r\n\r\n");
}

// A line of 102 dashes with CR LF, matching the report's line endings.
const QString kSeparator = QString(102, QLatin1Char('-')) + QStringLiteral("\r\n");

// The file's name and folder, a separator, then its block.
void AppendNamedFileBlock(QString& report, const QString& path)
{
    report += QStringLiteral("File Name:    ") + GetFileNamePart(path) + QStringLiteral("\r\n");
    report += QStringLiteral("File Path:    ") + GetFolderPart(path) + QStringLiteral("\r\n");
    report += kSeparator + QStringLiteral("\r\n");
    AppendFileBlock(report, path);
}

} // namespace

COrlinDICOMDoc::COrlinDICOMDoc(QObject* parent) : QObject(parent)
{
    // The apply-to-all flags are copied from the user options once, when the document is made.
    const MCUserOptions& options = GetUserOptions();
    m_applyProcessingToAll = options.applyProcessingToAll;
    m_applyAnnotationsToAll = options.applyAnnotationsToAll;
    m_applyWindowToAll = options.applyWindowToAll;
    m_applyZoomToAll = options.applyZoomToAll;
    // Loads and reverts that move the current frame refresh like any other frame change.
    connect(this, &COrlinDICOMDoc::frameChanged, this, &COrlinDICOMDoc::OnFrameChanged);
}

COrlinDICOMDoc::~COrlinDICOMDoc()
{
    m_series.Clear();
    ClearThumbnails();
    m_series.Destroy();
}

void COrlinDICOMDoc::SetTitle(const QString& title)
{
    m_title = title;
}

void COrlinDICOMDoc::UpdateAllViews()
{
    if (m_view)
        m_view->Redraw(true);
}

bool COrlinDICOMDoc::OnSaveDocument(const QString&)
{
    return true;
}

void COrlinDICOMDoc::OnCloseDocument()
{
    // A second close request is ignored, whether the first was sent at once or deferred.
    if (m_closeRequested)
        return;
    m_closeRequested = true;
    // The load running below still uses the document: the host hears of it when the load returns.
    if (IsLoading()) {
        m_closeDeferred = true;
        m_closedWhileLoading = true;
        return;
    }
    emit closeRequested(this);
}

CDicomFile* COrlinDICOMDoc::GetCurrentFileHeader()
{
    // An absent current frame is moved to the first present one before its file is looked up.
    if (m_series.GetFrameCount() > 0 && !m_series.GetFrameTable()[m_series.GetCurrentFrame()].present)
        m_series.SelectFirstPresentFrame();
    return m_series.GetFileOfFrame(m_series.GetCurrentFrame());
}

MCFrameState* COrlinDICOMDoc::GetCurrentFrameState()
{
    if (m_series.GetFrameCount() == 0)
        return nullptr;
    // An out-of-range current frame is first reset to 0, and an absent one then moved to the first
    // present frame, so the state returned is for a present frame.
    if (m_series.GetCurrentFrame() >= m_series.GetFrameCount())
        m_series.SetCurrentFrame(0);
    if (!m_series.GetFrameTable()[m_series.GetCurrentFrame()].present)
        m_series.SelectFirstPresentFrame();
    return m_series.GetCurrentFrameState();
}

// ---- Level/window ----

CDicomFile* COrlinDICOMDoc::FileOfPosition(std::uint32_t position) const
{
    // Non-DICOM series have no file, so callers keep the stored values unconverted.
    if (!m_series.IsDicom())
        return nullptr;
    return m_series.GetFileOfFrame(position);
}

std::int32_t COrlinDICOMDoc::GetFrameWindowCenter(std::uint32_t position) const
{
    const MCFrameState* state = m_series.GetFrameState(position);
    if (state == nullptr)
        return 0;
    const CDicomFile* file = FileOfPosition(position);
    const std::int32_t value = state->GetWindowLevel().centre;
    // Values are kept in stored units in the frame state and converted through the file's own
    // rescale only when asked.
    return file ? file->StoredToModalityValue(value) : value;
}

std::int32_t COrlinDICOMDoc::GetFrameWindowWidth(std::uint32_t position) const
{
    const MCFrameState* state = m_series.GetFrameState(position);
    if (state == nullptr)
        return 0;
    const CDicomFile* file = FileOfPosition(position);
    const std::int32_t value = state->GetWindowLevel().width;
    return file ? file->StoredToModalityWidth(value) : value;
}

// Body shared by the eight current-frame getters: field picks the level/window member and convert
// the file's stored-to-modality function. Without a frame state the getter returns 0.
#define ORLIN_CURRENT_VALUE(field, convert)                                                             \
    const std::uint32_t position = m_series.GetCurrentFrame();                                         \
    const MCFrameState* state = m_series.GetFrameState(position);                                      \
    if (state == nullptr)                                                                              \
        return 0;                                                                                      \
    const CDicomFile* file = FileOfPosition(position);                                                 \
    const std::int32_t value = state->GetWindowLevel().field;                                          \
    return file ? file->convert(value) : value;

std::int32_t COrlinDICOMDoc::GetWindowCenter() { ORLIN_CURRENT_VALUE(centre, StoredToModalityValue) }
std::int32_t COrlinDICOMDoc::GetInitialWindowCenter() { ORLIN_CURRENT_VALUE(initialCentre, StoredToModalityValue) }
std::int32_t COrlinDICOMDoc::GetMinWindowCenter() { ORLIN_CURRENT_VALUE(minCentre, StoredToModalityValue) }
std::int32_t COrlinDICOMDoc::GetMaxWindowCenter() { ORLIN_CURRENT_VALUE(maxCentre, StoredToModalityValue) }
std::int32_t COrlinDICOMDoc::GetWindowWidth() { ORLIN_CURRENT_VALUE(width, StoredToModalityWidth) }
std::int32_t COrlinDICOMDoc::GetInitialWindowWidth() { ORLIN_CURRENT_VALUE(initialWidth, StoredToModalityWidth) }
std::int32_t COrlinDICOMDoc::GetMinWindowWidth() { ORLIN_CURRENT_VALUE(minWidth, StoredToModalityWidth) }
std::int32_t COrlinDICOMDoc::GetMaxWindowWidth() { ORLIN_CURRENT_VALUE(maxWidth, StoredToModalityWidth) }

#undef ORLIN_CURRENT_VALUE

// Positions with no frame state are skipped.
template <typename Fn>
void COrlinDICOMDoc::ForEachFrame(Fn fn)
{
    for (std::uint32_t p = 0; p < m_series.GetFrameCount(); ++p)
        if (MCFrameState* state = m_series.GetFrameState(p))
            fn(p, *state);
}

void COrlinDICOMDoc::SetWindowLevel(std::int32_t centre, std::int32_t width)
{
    // Ctrl held at the moment of the call limits the change to the current frame.
    SetWindowLevel(centre, width, CtrlIsDown());
}

void COrlinDICOMDoc::SetWindowLevel(std::int32_t centre, std::int32_t width, bool ctrlDown)
{
    // The frames shown while a file loads are replaced when it is whole: a window set on them
    // would be lost (the panes reach this while the user looks through them).
    if (IsLoading())
        return;
    // The pane shows the values as given, in modality units, before each frame converts them.
    if (IMainFrame* frame = GetMainFrame())
        frame->ShowWindowLevel(centre, width);
    // Each frame converts through its own file's rescale.
    auto apply = [&](std::uint32_t position, MCFrameState& state) {
        std::int32_t c = centre;
        std::int32_t w = width;
        // The conversion works in place and takes width before centre.
        if (const CDicomFile* file = FileOfPosition(position))
            file->ModalityToStoredWindow(w, c);
        state.ApplyWindowLevel(c, w);
        // Each frame records its own history entry, so an undo with apply-to-all steps every frame
        // back together.
        state.PushWindowLevelHistory();
    };
    // A single-frame series, Ctrl held, or the option off all lead to the current frame only.
    if (!ctrlDown && m_series.GetFrameCount() > 1 && m_applyWindowToAll) {
        WaitCursor wait;
        ForEachFrame(apply);
    } else if (MCFrameState* state = m_series.GetFrameState(m_series.GetCurrentFrame())) {
        apply(m_series.GetCurrentFrame(), *state);
    }
    if (m_view)
        m_view->InvalidateView();
    // Listeners hear of the change after the view has been invalidated.
    emit windowLevelChanged();
}

// Applies to the current frame only and adds no history entry, so the intermediate values of a
// drag are never undo steps.
void COrlinDICOMDoc::PreviewWindowLevel(std::int32_t centre, std::int32_t width)
{
    if (IsLoading())
        return;
    if (IMainFrame* frame = GetMainFrame())
        frame->ShowWindowLevel(centre, width);
    const std::uint32_t position = m_series.GetCurrentFrame();
    MCFrameState* state = m_series.GetFrameState(position);
    if (state == nullptr)
        return;
    if (const CDicomFile* file = FileOfPosition(position))
        file->ModalityToStoredWindow(width, centre);
    state->ApplyWindowLevel(centre, width);
}

void COrlinDICOMDoc::OnApplyDefaultWindowLevel()
{
    const std::int32_t centre = GetInitialWindowCenter();
    const std::int32_t width = GetInitialWindowWidth();
    // The initial values come in modality units and are converted back by SetWindowLevel, so Ctrl
    // and apply-to-all act as for any other change.
    SetWindowLevel(centre, width);
    if (IMainFrame* frame = GetMainFrame())
        frame->ShowWindowLevel(centre, width);
}

void COrlinDICOMDoc::OnUpdateApplyDefaultWindowLevel(MCCommandState& state)
{
    state.enabled = false;
    const std::uint32_t position = m_series.GetCurrentFrame();
    MCFrameState* frame = m_series.GetFrameState(position);
    if (frame == nullptr || frame->GetLayer() == nullptr)
        return;
    const MCImage* image = frame->GetLayer()->PeekImage();
    const MCWindowLevelState& wl = frame->GetLayer()->GetWindowLevelState();
    // The image header's window is preferred to the layer's current state, and converted to
    // modality units for the comparison below.
    std::int32_t centre = image && image->GetHeader() ? image->GetHeader()->windowCentre : wl.centre;
    std::int32_t width = image && image->GetHeader() ? image->GetHeader()->windowWidth : wl.width;
    if (const CDicomFile* file = FileOfPosition(position))
        file->StoredToModalityWindow(width, centre);
    // The command is enabled only when the image's own window differs from the initial one.
    state.enabled = centre != GetInitialWindowCenter() || width != GetInitialWindowWidth();
}

bool COrlinDICOMDoc::CanUndoWindowLevel()
{
    const MCFrameState* state = m_series.GetFrameState(m_series.GetCurrentFrame());
    // A position above 0 means an earlier entry exists.
    return state && !state->GetWindowLevelHistory().empty() && state->GetWindowLevelPosition() > 0;
}

bool COrlinDICOMDoc::CanRedoWindowLevel()
{
    const MCFrameState* state = m_series.GetFrameState(m_series.GetCurrentFrame());
    // Redo needs an entry after the current position: with 3 entries, position 1 can step to 2 but
    // position 2 cannot.
    return state && !state->GetWindowLevelHistory().empty()
           && state->GetWindowLevelPosition() < static_cast<std::int32_t>(state->GetWindowLevelHistory().size()) - 1;
}

void COrlinDICOMDoc::OnWindowLevelUndo()
{
    if (!CanUndoWindowLevel())
        return;
    // A level/window drag in progress puts its start back first: its preview has no entry.
    ResetViewTools();
    StepWindowLevel(true);
}

void COrlinDICOMDoc::OnWindowLevelRedo()
{
    if (!CanRedoWindowLevel())
        return;
    ResetViewTools();
    StepWindowLevel(false);
}

// One step back or forward in the level/window history of the current frame, or of every frame
// when the window applies to all; the pane and the view follow.
void COrlinDICOMDoc::StepWindowLevel(bool undo)
{
    const auto step = [undo](MCFrameState& state) {
        if (undo)
            state.UndoWindowLevel();
        else
            state.RedoWindowLevel();
    };
    // Here every frame steps whenever m_applyWindowToAll is set, whatever the Ctrl state or frame
    // count.
    if (m_applyWindowToAll) {
        WaitCursor wait;
        ForEachFrame([&step](std::uint32_t, MCFrameState& state) { step(state); });
    } else if (MCFrameState* state = m_series.GetFrameState(m_series.GetCurrentFrame())) {
        step(*state);
    }
    if (IMainFrame* frame = GetMainFrame())
        frame->ShowWindowLevel(GetWindowCenter(), GetFrameWindowWidth(m_series.GetCurrentFrame()));
    if (m_view)
        m_view->InvalidateView();
    emit windowLevelChanged();
}

std::int32_t COrlinDICOMDoc::GetFrameMinValue(std::uint32_t position) const
{
    const MCFrameState* state = m_series.GetFrameState(position);
    // Without a layer, image or image header the value is 0.
    const MCImage* image = state && state->GetLayer() ? state->GetLayer()->PeekImage() : nullptr;
    if (image == nullptr || image->GetHeader() == nullptr)
        return 0;
    const CDicomFile* file = FileOfPosition(position);
    const std::int32_t value = image->GetHeader()->minValue;
    return file ? file->StoredToModalityValue(value) : value;
}

std::int32_t COrlinDICOMDoc::GetFrameMaxValue(std::uint32_t position) const
{
    const MCFrameState* state = m_series.GetFrameState(position);
    const MCImage* image = state && state->GetLayer() ? state->GetLayer()->PeekImage() : nullptr;
    if (image == nullptr || image->GetHeader() == nullptr)
        return 0;
    const CDicomFile* file = FileOfPosition(position);
    const std::int32_t value = image->GetHeader()->maxValue;
    return file ? file->StoredToModalityValue(value) : value;
}

bool COrlinDICOMDoc::GetCalibratedSpacing(double& horizontal, double& vertical) const
{
    // Spacing is read from a header only for DICOM or directory series. Otherwise the manual
    // calibration is returned with false, meaning it came from no header.
    if (m_series.IsDicom() || m_series.IsFromDicomdir()) {
        // The header lists the row spacing (vertical) first.
        return m_series.GetPixelSpacing(vertical, horizontal);
    }
    horizontal = m_horizontalSpacing;
    vertical = m_verticalSpacing;
    return false;
}

bool COrlinDICOMDoc::GetDisplayedPixelSpacing(double& horizontal, double& vertical) const
{
    return GetDisplayedPixelSpacing(m_series.GetCurrentFrame(), horizontal, vertical);
}

bool COrlinDICOMDoc::GetDisplayedPixelSpacing(std::uint32_t position, double& horizontal, double& vertical) const
{
    // Zero, negative, NaN and infinite spacings are all rejected.
    auto usable = [](double v) { return v > 0.0 && std::isfinite(v); };
    if (!m_series.IsDicom() && !m_series.IsFromDicomdir()) {
        horizontal = m_horizontalSpacing;
        vertical = m_verticalSpacing;
        return usable(horizontal) && usable(vertical);
    }
    horizontal = vertical = 0.0;
    const CDicomFile* file = m_series.GetFileOfFrame(position);
    // A frame without its own file falls back to the current file.
    if (file == nullptr)
        file = m_series.GetFile(m_series.GetCurrentFile());
    double row = 0.0, column = 0.0;
    if (file == nullptr || !file->GetPixelSpacing(row, column, m_series.GetFrameInFile(position)) || !usable(row)
        || !usable(column))
        return false;
    horizontal = column;
    vertical = row;
    // The decoder stretches the rows when pixels are taller than wide, else the columns.
    const double r = PixelAspectRatio(*file);
    // With a spacing of 0.5 by 0.5 and r = 2 the rows are doubled on screen, so vertical becomes
    // 0.25. With r = 0.5 the columns double, so horizontal becomes 0.25.
    if (r != 0.0 && r != 1.0 && r > 0.1 && r < 10.0) {
        if (r > 1.0)
            vertical /= r;
        else
            horizontal *= r;
    }
    return true;
}

bool COrlinDICOMDoc::GetSliceThickness(double& thickness)
{
    // Non-DICOM series return the manual thickness and false.
    if (!m_series.IsDicom()) {
        thickness = m_sliceThickness;
        return false;
    }
    // The value is preset to 0.5 before the header is asked; the series header is tried first,
    // then the current file.
    thickness = 0.5;
    const CDicomHeader* header = m_series.GetSeriesHeader();
    if (header == nullptr)
        header = m_series.GetFile(m_series.GetCurrentFile());
    return header != nullptr && header->GetSliceThickness(thickness, m_series.GetFrameInFile(m_series.GetCurrentFrame()));
}

void COrlinDICOMDoc::SetCalibration(double horizontal, double vertical, double thickness)
{
    m_horizontalSpacing = horizontal;
    m_verticalSpacing = vertical;
    m_sliceThickness = thickness;
}

// ---- Thumbnails and display options ----

void COrlinDICOMDoc::ClearThumbnails()
{
    m_thumbnails.clear();
    m_thumbnailFrames.clear();
    m_thumbnailsKept = 0;
    ++m_thumbnailList;
}

void COrlinDICOMDoc::GrowThumbnailList()
{
    const auto& table = m_series.GetFrameTable();
    const std::uint32_t count = std::min<std::uint32_t>(m_series.GetFrameCount(), std::uint32_t(table.size()));
    // The places made so far stay (and their pictures): only frames behind the last place join.
    std::uint32_t p = m_thumbnailFrames.empty() ? 0 : m_thumbnailFrames.back() + 1;
    // An empty list whose first frame is present is built in full rather than grown.
    if (m_thumbnailFrames.empty() && count > 0 && table[0].present) {
        // A preview lists no place yet: the list starts here.
        BuildThumbnailList();
        return;
    }
    // Positions are appended in increasing order, which keeps m_thumbnailFrames sorted for the
    // binary search in RefreshThumbnails.
    for (; p < count; ++p)
        if (table[p].present)
            m_thumbnailFrames.push_back(p);
    // New places start with no picture; GetThumbnail makes it when the pane asks.
    m_thumbnails.resize(m_thumbnailFrames.size());
}

void COrlinDICOMDoc::BuildThumbnailList()
{
    ClearThumbnails();
    // Only the places: a picture costs its time and memory when the pane shows its item.
    const auto& table = m_series.GetFrameTable();
    const std::uint32_t count = std::min<std::uint32_t>(m_series.GetFrameCount(), std::uint32_t(table.size()));
    for (std::uint32_t p = 0; p < count; ++p)
        if (table[p].present)
            m_thumbnailFrames.push_back(p);
    m_thumbnails.resize(m_thumbnailFrames.size());
    // The main frame is asked to fill its pane from the new list.
    if (IMainFrame* frame = GetMainFrame())
        frame->FillThumbnails(this);
}

QImage COrlinDICOMDoc::GetThumbnail(std::size_t place)
{
    if (place >= m_thumbnails.size())
        return {};
    // In low-memory mode one placeholder is made on first request and shared by every place.
    if (m_series.IsLowMemory()) {
        if (m_placeholderThumbnail.isNull())
            m_placeholderThumbnail = PlaceholderThumbnail(kThumbnailSide);
        return m_placeholderThumbnail;
    }
    KeptThumbnail& kept = m_thumbnails[place];
    // Each request stamps the place with a rising counter, so the least recently asked pictures
    // are the first to go.
    kept.asked = ++m_thumbnailsAsked;
    if (!kept.picture.isNull())
        return kept.picture;
    // A frame whose pixels are refused (no image) gets a blank one, as the view shows it blank.
    const std::uint32_t position = m_thumbnailFrames[place];
    const auto& table = m_series.GetFrameTable();
    MCFrameState* state = position < m_series.GetFrameCount() && position < table.size() && table[position].present
                              ? m_series.GetFrameState(position)
                              : nullptr;
    const MCImage* image = state && state->GetLayer() ? state->GetLayer()->PeekImage() : nullptr;
    QImage made;
    // With no image, both the header and the image passed are null, and the result is a blank
    // thumbnail.
    MakeThumbnailBitmap(image ? state->GetFileHeader() : nullptr, image, made, kThumbnailSide);
    if (made.isNull())
        return {};
    kept.picture = CompactThumbnail(made);
    // The count covers only pictures made here; crossing the allowance drops the older half.
    if (++m_thumbnailsKept > kThumbnailsKept)
        DropLeastAskedThumbnails();
    return kept.picture;
}

void COrlinDICOMDoc::DropLeastAskedThumbnails()
{
    // Half the allowance goes at once, so that scrolling through a long list sorts once every
    // few hundred items, not at each one.
    std::vector<std::pair<std::uint64_t, std::size_t>> made;
    // Only places that hold a picture are candidates, each paired as its request stamp and index.
    made.reserve(m_thumbnailsKept);
    for (std::size_t i = 0; i < m_thumbnails.size(); ++i)
        if (!m_thumbnails[i].picture.isNull())
            made.emplace_back(m_thumbnails[i].asked, i);
    const std::size_t keep = kThumbnailsKept / 2;
    if (made.size() <= keep)
        return;
    const auto cut = made.end() - std::ptrdiff_t(keep);
    // nth_element puts the keep largest stamps after cut. For example, stamps 5, 9, 2 and 7 with
    // keep 2 leave 2 and 5 before cut, and those are cleared while 7 and 9 stay.
    std::nth_element(made.begin(), cut, made.end());
    for (auto it = made.begin(); it != cut; ++it)
        m_thumbnails[it->second].picture = QImage();
    // After the drop exactly keep pictures remain, so the count is set directly.
    m_thumbnailsKept = keep;
}

void COrlinDICOMDoc::RefreshThumbnails(const std::vector<std::uint32_t>& positions)
{
    for (std::uint32_t p : positions) {
        const auto it = std::lower_bound(m_thumbnailFrames.begin(), m_thumbnailFrames.end(), p);
        // Positions without a thumbnail place are skipped.
        if (it == m_thumbnailFrames.end() || *it != p)
            continue;
        QImage& picture = m_thumbnails[std::size_t(it - m_thumbnailFrames.begin())].picture;
        if (!picture.isNull()) {
            picture = QImage();
            // The count goes down only for a picture actually held, so it keeps matching the
            // pictures kept.
            --m_thumbnailsKept;
        }
    }
}

void COrlinDICOMDoc::AfterImagesChanged(const std::vector<std::uint32_t>& positions)
{
    RefreshThumbnails(positions);
    // The main frame refreshes only when this document is the active one.
    if (IMainFrame* frame = GetMainFrame(); frame && frame->GetActiveDocument() == this)
        frame->OnActiveDocumentChanged(this);
}

void COrlinDICOMDoc::SetVoiLutMode(bool use, std::int32_t index)
{
    if (IsLoading())
        return;
    WaitCursor wait;
    // VOI LUT use is switched on only when every frame has one; turning it off always applies. The
    // index below is set on every layer either way.
    if (!use || m_series.AllFramesHaveVoiLut()) {
        m_series.SetUseVoiLut(use);
        for (std::size_t i = 0; i < m_series.GetFrameStateCount(); ++i)
            if (MCLayer* layer = m_series.GetFrameStateAt(i)->GetLayer())
                layer->SetUseVoiLut(use);
    }
    for (std::size_t i = 0; i < m_series.GetFrameStateCount(); ++i)
        if (MCLayer* layer = m_series.GetFrameStateAt(i)->GetLayer())
            layer->SetVoiLutIndex(index);
    // Cached display bitmaps are dropped so that each frame is drawn again with the new VOI
    // setting.
    DropDisplayBitmaps();
}

void COrlinDICOMDoc::SetVoiLutIndex(std::int32_t index)
{
    if (IsLoading())
        return;
    WaitCursor wait;
    for (std::size_t i = 0; i < m_series.GetFrameStateCount(); ++i)
        if (MCLayer* layer = m_series.GetFrameStateAt(i)->GetLayer())
            layer->SetVoiLutIndex(index);
    DropDisplayBitmaps();
}

void COrlinDICOMDoc::DropDisplayBitmaps()
{
    for (std::size_t i = 0; i < m_series.GetFrameStateCount(); ++i)
        m_series.GetFrameStateAt(i)->DropDisplayBitmap();
    if (m_view)
        m_view->InvalidateView();
}

// ---- Image undo, revert and file info ----

const QImage* COrlinDICOMDoc::GetCurrentDisplayBitmap()
{
    MCFrameState* state = GetCurrentFrameState();
    if (state == nullptr || state->GetLayer() == nullptr)
        return nullptr;
    if (!state->GetLayer()->HasDisplayBitmap()) {
        // A bitmap made now gets its overlay planes burnt in once; an existing bitmap is returned
        // as it is.
        if (!state->GetLayer()->GetDisplayBitmap())
            return nullptr;
        state->BurnOverlayPlanes(state->GetFrameNumber());
    }
    return &state->GetLayer()->DisplayBitmap();
}

void COrlinDICOMDoc::WriteSizeToHeaders(std::int32_t width, std::int32_t height)
{
    if (!m_series.IsDicom())
        return;
    auto writeSize = [&](CDicomFile* header) {
        if (header == nullptr)
            return;
        // Headers hold stored pixel counts, so the displayed size is divided by the stretch. A
        // displayed 100 x 100 with r = 2 gives 50 rows; a displayed 200 x 50 with r = 0.5 gives
        // 100 columns.
        const double r = PixelAspectRatio(*header);
        std::int32_t columns = width;
        std::int32_t rows = height;
        if (r > 1.0)
            rows = static_cast<std::int32_t>(height / r + 0.5);
        else if (r > 0.0 && r < 1.0)
            columns = static_cast<std::int32_t>(width * r + 0.5);
        header->SetImageSize(columns, rows);
    };
    // The series header and each file's header get the same size.
    writeSize(m_series.GetSeriesHeader());
    for (std::uint32_t f = 0; f < m_series.GetFileCount(); ++f)
        writeSize(m_series.GetFile(f));
}

void COrlinDICOMDoc::WriteImageSizeToHeaders()
{
    if (m_series.IsLowMemory() || !m_series.IsDicom() || m_series.GetSeriesHeader() == nullptr)
        return;
    MCImage* image = GetCurrentImage();
    const bool hasBlock = image != nullptr && image->GetBlock() != nullptr;
    // Only the low 16 bits are written, matching the 16-bit Rows and Columns; without a pixel
    // block the size written is 0 by 0.
    WriteSizeToHeaders(hasBlock ? (image->GetWidth() & 0xFFFF) : 0, hasBlock ? (image->GetHeight() & 0xFFFF) : 0);
    if (IMainFrame* frame = GetMainFrame())
        frame->OnActiveDocumentChanged(this);
}

void COrlinDICOMDoc::StepImageUndo(bool undo)
{
    const QImage* before = GetCurrentDisplayBitmap();
    // The size before the step is compared with the size after it: a change means the step resized
    // the image.
    const QSize oldSize = before ? before->size() : QSize();
    std::vector<std::uint32_t> stepped;
    // Only frames that actually stepped are collected, so only their thumbnails are refreshed.
    auto step = [undo, &stepped](std::uint32_t position, MCFrameState& state) {
        if (undo && state.CanUndoImage())
            state.UndoImage();
        else if (!undo && state.CanRedoImage())
            state.RedoImage();
        else
            return;
        stepped.push_back(position);
    };
    // A single-frame series or the option off means only the current frame steps.
    if (!m_applyProcessingToAll || m_series.GetFrameCount() < 2) {
        if (MCFrameState* state = GetCurrentFrameState())
            step(m_series.GetCurrentFrame(), *state);
    } else {
        ForEachFrame(step);
    }
    RefreshThumbnails(stepped);
    const QImage* after = GetCurrentDisplayBitmap();
    const QSize newSize = after ? after->size() : QSize();
    if (newSize == oldSize) {
        if (m_view)
            m_view->InvalidateView();
    } else {
        // When there is no bitmap afterwards the headers are left as they are, but the tiles are
        // still laid out again.
        if (newSize.isValid())
            WriteSizeToHeaders(newSize.width(), newSize.height());
        if (m_view)
            m_view->RelayoutTiles(1);
    }
    if (IMainFrame* frame = GetMainFrame())
        frame->OnActiveDocumentChanged(this);
}

void COrlinDICOMDoc::OnUndo()
{
    MCFrameState* state = GetCurrentFrameState();
    if (state == nullptr || !state->CanUndoImage())
        return;
    // Any active view tool is reset before the image changes under it.
    ResetViewTools();
    StepImageUndo(true);
}

void COrlinDICOMDoc::OnRedo()
{
    MCFrameState* state = GetCurrentFrameState();
    if (state == nullptr || !state->CanRedoImage())
        return;
    ResetViewTools();
    StepImageUndo(false);
}

void COrlinDICOMDoc::OnRevert()
{
    if (m_series.IsFromDicomdir()) {
        // The fresh series is built apart from the current one, so a failed reload leaves the
        // current series untouched. It reloads the same patient, study and series indices from a
        // copy of the directory.
        MCImageSeries fresh;
        ConfigureLike(fresh);
        fresh.GetDicomDir().CopyFrom(m_series.GetDicomDir());
        bool ok = false;
        {
            WaitCursor wait;
            ok = fresh.LoadFromDicomdir(m_series.GetPatientIndex(), m_series.GetStudyIndex(),
                                        m_series.GetSeriesIndex(), nullptr);
        }
        // A failed reload keeps the series as it is; the loader has said why.
        if (!ok)
            return;
        // The current series takes the fresh content; the old content leaves with fresh at the end
        // of this block.
        m_series.Swap(fresh);
        OnContentReplaced();
        AfterLoadRefresh();
    } else if (!m_pathName.isEmpty()) {
        MCImageSeries fresh;
        ConfigureLike(fresh);
        bool loaded = false;
        {
            const OpenFailureSaidAfter saidBelow;
            // A reload counts only if it also has a frame state at its current frame.
            loaded = LoadInto(fresh, m_pathName) && fresh.GetFrameState(fresh.GetCurrentFrame()) != nullptr;
        }
        if (!loaded) {
            ShowMessage(0, QStringLiteral("%1 could not be read again; the image is left as it was.    ").arg(m_pathName),
                        MessageButtons::Ok, MessageIcon::Error);
            return;
        }
        m_series.Swap(fresh);
        OnContentReplaced();
        // Thumbnails are dropped before the view redraws and the list is rebuilt last, from the
        // new frame table.
        ClearThumbnails();
        UpdateAllViews();
        BuildThumbnailList();
    } else {
        // With neither a directory series nor a path there is nothing to reload.
        return;
    }
    if (IMainFrame* frame = GetMainFrame())
        frame->OnDocumentReverted(this);
    // frameChanged is connected to OnFrameChanged, so the revert refreshes like any frame change.
    emit frameChanged();
}

bool COrlinDICOMDoc::BuildFileInfoReport(QString& report)
{
    report.clear();
    if (m_series.IsFromDicomdir()) {
        if (m_series.GetDicomDir().GetSelectedSeries() == nullptr) {
            ShowMessage(docstr::kSeriesEmpty, QString::fromLatin1(docstr::kSeriesEmptyText), MessageButtons::Ok,
                        MessageIcon::Error);
            return false;
        }
        // With frames, each frame gets its own block naming its file, so a multi-frame file
        // appears once per frame; without frames, each file is listed once.
        const std::uint32_t count = m_series.GetFrameCount() > 0 ? m_series.GetFrameCount() : m_series.GetFileCount();
        for (std::uint32_t k = 0; k < count; ++k) {
            // The file that actually holds the frame, whatever the directory's order.
            const CDicomFile* file = m_series.GetFrameCount() > 0 ? m_series.GetFileOfFrame(k) : m_series.GetFile(k);
            // A frame without a file gets an empty path; its file block then adds nothing, because
            // no such file exists.
            const QString path = file ? file->GetFilePath() : QString();
            report += kSeparator;
            report += QStringLiteral("Frame %1\r\n").arg(k + 1);
            AppendNamedFileBlock(report, path);
        }
        return true;
    }
    report += kSeparator;
    // A single file gets one block, from the document's path.
    AppendNamedFileBlock(report, m_pathName);
    return true;
}
