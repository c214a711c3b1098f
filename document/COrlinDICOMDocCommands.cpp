// The document's commands: its own handlers and the routing to the operations kept in the
// other files of the document, each with its update handler.

#include "document/COrlinDICOMDoc.h"

#include "document/DocumentDialogs.h"
#include "document/MCFrameState.h"
#include "document/MCLayer.h"
#include "services/IDocumentView.h"
#include "services/IMainFrame.h"
#include "services/MCAppState.h"
#include "services/MCUserOptions.h"

#include <algorithm>

// This returns whether anyone handled the id. When the window's route declines, the document's own
// OnCommand still gets a chance.
bool COrlinDICOMDoc::RouteCommand(int id)
{
    // The active document's commands go the window's route (view, document, child frame, main
    // frame); another document, or a run without main frame, answers them itself.
    IMainFrame* frame = GetMainFrame();
    if (frame && frame->GetActiveDocument() == this && frame->RouteCommand(id))
        return true;
    return OnCommand(id);
}

// This returns false only when no update handler knows the id. Commands that are swallowed while
// loading, or that are disabled, still count as handled.
bool COrlinDICOMDoc::OnCommand(int id)
{
    // Nothing acts on a document whose series is being replaced: what it did would be lost. Only
    // its frames may be looked through while they come.
    if (IsLoading() && !(m_arrivingShown && IsArrivingFramesCommand(id)))
        return true;
    // The update decides both whether the id is known and whether it is enabled, so OnCommand acts
    // only on commands the menus would allow.
    MCCommandState state;
    if (!OnUpdateCommand(id, state))
        return false;
    // Each handler checks its own guard again: a shortcut can fire before the update ran.
    if (!state.enabled)
        return true;
    switch (id) {
    case kCmdUndo:
        OnUndo();
        return true;
    case kCmdRedo:
        OnRedo();
        return true;
    case kCmdRevert:
        OnRevert();
        return true;
    case kCmdApplyProcessingToAll:
        // The toggle is mirrored into the user options. Turning it off on a multi-frame series
        // resets each frame state's image undo and window/level history, and sets its region back
        // to the frame's full image size.
        m_applyProcessingToAll = !m_applyProcessingToAll;
        GetUserOptions().applyProcessingToAll = m_applyProcessingToAll;
        if (!m_applyProcessingToAll && m_series.GetFrameCount() > 1)
            for (std::size_t i = 0; i < m_series.GetFrameStateCount(); ++i) {
                MCFrameState* frame = m_series.GetFrameStateAt(i);
                frame->ResetUndo();
                frame->ClearWindowLevelHistory();
                frame->GetRegion().Reset(frame->GetImageWidth(), frame->GetImageHeight());
            }
        return true;
    case kCmdApplyWindowToAll:
        // Turning this off on a multi-frame series clears only the window/level history of each
        // frame state.
        m_applyWindowToAll = !m_applyWindowToAll;
        GetUserOptions().applyWindowToAll = m_applyWindowToAll;
        if (!m_applyWindowToAll && m_series.GetFrameCount() > 1)
            for (std::size_t i = 0; i < m_series.GetFrameStateCount(); ++i)
                m_series.GetFrameStateAt(i)->ClearWindowLevelHistory();
        return true;
    case kCmdApplyZoomToAll:
        m_applyZoomToAll = !m_applyZoomToAll;
        GetUserOptions().applyZoomToAll = m_applyZoomToAll;
        return true;
    case kCmdFileInfo: {
        QString report;
        // The report is emitted only when BuildFileInfoReport succeeds; a failure is still
        // answered as handled.
        if (BuildFileInfoReport(report))
            emit fileInfoRequested(report);
        return true;
    }
    case kCmdViewFileHeader:
        emit fileHeaderRequested();
        return true;
    case kCmdApplyDefaultWindowLevel:
        OnApplyDefaultWindowLevel();
        return true;
    case kCmdWindowLevelUndo:
        OnWindowLevelUndo();
        return true;
    case kCmdWindowLevelRedo:
        OnWindowLevelRedo();
        return true;
    default:
        // Ids not listed here go to OnExtraCommand, which runs its own update check.
        return OnExtraCommand(id);
    }
}

bool COrlinDICOMDoc::OnUpdateCommand(int id, MCCommandState& state)
{
    // The state is reset first. While loading, ids other than arriving-frame commands return at
    // once with that default state, and the return value means only that the id is known.
    state = MCCommandState();
    if (IsLoading() && !(m_arrivingShown && IsArrivingFramesCommand(id)))
        return true;
    const std::uint32_t frames = m_series.GetFrameCount();
    // The current frame state is looked up only when there are frames.
    MCFrameState* current = frames > 0 ? GetCurrentFrameState() : nullptr;
    switch (id) {
    case kCmdUndo:
        state.enabled = current && current->CanUndoImage();
        return true;
    case kCmdRedo:
        state.enabled = current && current->CanRedoImage();
        return true;
    case kCmdRevert:
        state.enabled = !m_pathName.isEmpty() || m_series.IsFromDicomdir();
        return true;
    case kCmdApplyProcessingToAll:
    case kCmdApplyWindowToAll:
    case kCmdApplyZoomToAll: {
        const bool on = id == kCmdApplyProcessingToAll ? m_applyProcessingToAll
                        : id == kCmdApplyWindowToAll   ? m_applyWindowToAll
                                                       : m_applyZoomToAll;
        state.enabled = frames > 1;
        // With exactly one frame, the toggle shows checked but disabled. With none, it is
        // unchecked and disabled.
        state.checked = frames == 1 || (frames > 1 && on);
        return true;
    }
    case kCmdFileInfo:
        state.enabled = m_series.IsFromDicomdir() || !m_pathName.isEmpty();
        return true;
    case kCmdViewFileHeader:
        // Viewing the header needs a series header, a DICOM series and a file behind the current
        // frame.
        state.enabled = m_series.GetSeriesHeader() != nullptr && m_series.IsDicom()
                        && m_series.GetFileOfFrame(m_series.GetCurrentFrame()) != nullptr;
        return true;
    case kCmdApplyDefaultWindowLevel:
        OnUpdateApplyDefaultWindowLevel(state);
        return true;
    case kCmdWindowLevelUndo:
        state.enabled = CanUndoWindowLevel();
        return true;
    case kCmdWindowLevelRedo:
        state.enabled = CanRedoWindowLevel();
        return true;
    default:
        return OnUpdateExtraCommand(id, state);
    }
}

// ---- Command routing ----

namespace {
// These hooks are file-wide and shared by every document. They stay null until SetCommandExtension
// sets them, and until then unknown ids are reported as not handled.
COrlinDICOMDoc::ExtensionCommand s_extensionCommand = nullptr;
COrlinDICOMDoc::ExtensionUpdate s_extensionUpdate = nullptr;
} // namespace

void COrlinDICOMDoc::SetCommandExtension(ExtensionCommand command, ExtensionUpdate update)
{
    s_extensionCommand = command;
    s_extensionUpdate = update;
}

bool COrlinDICOMDoc::OnUpdateExtraCommand(int id, MCCommandState& state)
{
    const std::uint32_t frames = m_series.GetFrameCount();
    switch (id) {
    case kCmdFirstFrame:
    case kCmdPreviousFrame:
        // Both commands need a current index above 0.
        state.enabled = frames > 0 && GetCurrentFrameIndex() > 0;
        return true;
    case kCmdNextFrame:
    case kCmdLastFrame: {
        state.enabled = false;
        if (frames == 0)
            return true;
        const std::uint32_t current = GetCurrentFrameIndex();
        const auto& table = m_series.GetFrameTable();
        // Next and last are enabled only if some later frame is marked present in the frame table.
        // The scan starts after the current frame, so 5 frames at index 2 with entries 3 and 4
        // absent leave both disabled.
        for (std::uint32_t i = current + 1; i < frames; ++i)
            if (table[i].present) {
                state.enabled = true;
                break;
            }
        return true;
    }
    case kCmdViewDicomDir:
    case kCmdFirstPatient:
    case kCmdPreviousPatient:
    case kCmdNextPatient:
    case kCmdLastPatient:
    case kCmdFirstStudy:
    case kCmdPreviousStudy:
    case kCmdNextStudy:
    case kCmdLastStudy:
    case kCmdFirstSeries:
    case kCmdPreviousSeries:
    case kCmdNextSeries:
    case kCmdLastSeries:
        UpdateSeriesCommand(id, state);
        return true;
    case kCmdPlay:
    case kCmdReverse:
    case kCmdPlayLoop:
    case kCmdPlaySweep:
    case kCmdPlayFastForward:
    case kCmdRewind:
    case kCmdCineOptions:
        UpdateCineCommand(id, state);
        return true;
    case kCmdApplyAnnotationsToAll:
    case kCmdAnnotationUndo:
    case kCmdAnnotationRedo:
    case kCmdAnnotationColor:
    case kCmdAnnotationBold:
    case kCmdAnnotationItalic:
    case kCmdAnnotationUnderline:
        UpdateAnnotationCommand(id, state);
        return true;
    case kCmdFirstRegion:
    case kCmdPreviousRegion:
    case kCmdNextRegion:
    case kCmdLastRegion:
    case kCmdRegionDetails:
        UpdateRegionCommand(id, state);
        return true;
    case kCmdPixelSpacing: {
        // Pixel spacing is disabled for an ultrasound frame backed by a file; any other loaded
        // frame allows it.
        const bool usWithFile = IsUltrasound() && m_series.GetFileOfFrame(m_series.GetCurrentFrame()) != nullptr;
        state.enabled = !usWithFile && frames >= 1;
        return true;
    }
    case kCmdCopyImage:
    case kCmdCopyAnnotatedImage:
    case kCmdExportJpeg:
    case kCmdExportBmp:
    case kCmdSaveAsImage: {
        MCFrameState* current = GetCurrentFrameState();
        // Copy and export need a current frame state whose layer holds an image.
        state.enabled = current && current->GetLayer() && current->GetLayer()->GetImage() != nullptr;
        return true;
    }
    default:
        // Ids nobody here knows go to the extension hook, and the answer is false when no hook is
        // set.
        return s_extensionUpdate != nullptr && s_extensionUpdate(*this, id, state);
    }
}

bool COrlinDICOMDoc::OnExtraCommand(int id)
{
    MCCommandState state;
    // The update runs again so that an id no handler knows comes back false. The enabled state it
    // computes gates the switch below.
    if (!OnUpdateExtraCommand(id, state))
        return false;
    // Commands that act (or refresh) even when their update disables them.
    switch (id) {
    // At the last frame, next frame still runs: std::min keeps the index at the end and
    // OnFrameChanged refreshes.
    case kCmdPreviousFrame:
    case kCmdNextFrame:
    case kCmdAnnotationColor:
        break;
    default:
        if (!state.enabled)
            return true;
    }
    const std::uint32_t frames = m_series.GetFrameCount();
    switch (id) {
    case kCmdFirstFrame:
    // Rewind shares first-frame handling, and only these two also reset the view's first image
    // index.
    case kCmdRewind:
        if (frames > 0) {
            m_series.SetCurrentFrame(0);
            m_series.SyncCurrentFile();
            if (m_view)
                m_view->SetFirstImageIndex(0);
        }
        OnFrameChanged();
        return true;
    case kCmdPreviousFrame:
        if (frames > 0 && GetCurrentFrameIndex() > 0) {
            // The explicit index check keeps an unsigned 0 from wrapping when this runs while
            // disabled.
            m_series.SetCurrentFrame(m_series.GetCurrentFrame() - 1);
            m_series.SyncCurrentFile();
        }
        OnFrameChanged();
        return true;
    case kCmdNextFrame:
        if (frames > 0) {
            // The index is clamped to the last frame: with 5 frames at index 4 it stays 4.
            m_series.SetCurrentFrame(std::min(GetCurrentFrameIndex() + 1, frames - 1));
            m_series.SyncCurrentFile();
        }
        OnFrameChanged();
        return true;
    case kCmdLastFrame:
        if (frames > 0) {
            m_series.SetCurrentFrame(frames - 1);
            m_series.SyncCurrentFile();
        }
        OnFrameChanged();
        return true;
    case kCmdViewDicomDir:
        if (IDocumentDialogs* dialogs = GetDocumentDialogs())
            dialogs->RunViewDicomDir(*this);
        // If the dialog leaves the series without frames, the document closes.
        if (m_series.GetFrameCount() == 0)
            OnCloseDocument();
        return true;
    case kCmdFirstPatient:
    case kCmdPreviousPatient:
    case kCmdNextPatient:
    case kCmdLastPatient:
    case kCmdFirstStudy:
    case kCmdPreviousStudy:
    case kCmdNextStudy:
    case kCmdLastStudy:
    case kCmdFirstSeries:
    case kCmdPreviousSeries:
    case kCmdNextSeries:
    case kCmdLastSeries:
        LoadSeriesByCommand(id);
        return true;
    case kCmdPlay:
        StartCine(kCinePlay);
        return true;
    case kCmdReverse:
        StartCine(kCineReverse);
        return true;
    case kCmdPlayLoop:
        StartCine(kCineLoop);
        return true;
    case kCmdPlaySweep:
        StartCine(kCineSweep);
        return true;
    case kCmdPlayFastForward:
        StartCine(kCineFastForward);
        return true;
    case kCmdCineOptions: {
        IDocumentDialogs* dialogs = GetDocumentDialogs();
        if (dialogs == nullptr)
            return true;
        MCCineOptionsData data;
        // Without a header the dialog shows 66.7, and non-positive times show as 0. The change is
        // applied only if the dialog is accepted.
        data.frameTime = m_series.GetSeriesHeader() ? GetSeriesFrameTime() : 66.7;
        if (data.frameTime <= 0.0)
            data.frameTime = 0.0;
        data.fileFrameTime = GetFileFrameTime();
        if (dialogs->RunCineOptions(data))
            ApplyCineFrameTime(data.frameTime, data.updateHeader);
        return true;
    }
    case kCmdApplyAnnotationsToAll:
        OnApplyAnnotationsToAll();
        return true;
    case kCmdAnnotationUndo:
        OnAnnotationUndo();
        return true;
    case kCmdAnnotationRedo:
        OnAnnotationRedo();
        return true;
    case kCmdAnnotationColor:
        OnAnnotationColor();
        return true;
    case kCmdAnnotationBold:
        // Style indexes 0, 1 and 2 go with bold, italic and underline in that order.
        OnAnnotationStyle(0);
        return true;
    case kCmdAnnotationItalic:
        OnAnnotationStyle(1);
        return true;
    case kCmdAnnotationUnderline:
        OnAnnotationStyle(2);
        return true;
    case kCmdFirstRegion:
    case kCmdPreviousRegion:
    case kCmdNextRegion:
    case kCmdLastRegion:
    case kCmdRegionDetails:
        OnRegionCommand(id);
        return true;
    case kCmdPixelSpacing:
        OnPixelSpacing();
        return true;
    case kCmdCopyImage:
        OnCopyImage();
        return true;
    case kCmdCopyAnnotatedImage:
        CopyAnnotatedFrame(GetCurrentFrameIndex());
        return true;
    case kCmdExportJpeg:
        OnExportFrames(true);
        return true;
    case kCmdExportBmp:
        OnExportFrames(false);
        return true;
    case kCmdSaveAsImage:
        OnSaveAsImage();
        return true;
    default:
        return s_extensionCommand != nullptr && s_extensionCommand(*this, id);
    }
}
