#pragma once

class COrlinDICOMDoc;
class CDicomDir;

// What the lower layers call on the main window and its panes. None of the refresh calls has a
// result the callers use. There is no main frame in headless runs: GetMainFrame() is then null.
class IMainFrame
{
public:
    virtual ~IMainFrame() = default;

    // Brings every pane in line with the document (null: no document).
    virtual void OnActiveDocumentChanged(COrlinDICOMDoc* document) = 0;
    // Centre and width in the units shown (modality units).
    virtual void ShowWindowLevel(int centre, int width) = 0;
    // Selects the active document's current frame in the frame combos.
    virtual void SyncFrameCombos() = 0;
    virtual void ShowPalette(int paletteIndex) = 0;
    // After a tool-mode change: command bars, Annotations pane, tool reset of the active view.
    virtual void OnToolChanged() = 0;
    virtual void FillThumbnails(COrlinDICOMDoc* document) = 0;
    virtual void UpdateDocumentLists() = 0;
    virtual void OnDocumentReverted(COrlinDICOMDoc* document) = 0;
    virtual void OnDocumentClosed() = 0;
    // The DICOMDIR tree: cleared, then filled from the directory (null clears it).
    virtual void SetDicomDir(CDicomDir* dicomDir, bool showImages) = 0;
    // Whether the Annotations pane's window exists, and showing the current tool's font in it.
    virtual bool HasAnnotationsPane() const = 0;
    virtual void ShowToolFont() = 0;
    // The document of the active child window; null when hidden or without children.
    virtual COrlinDICOMDoc* GetActiveDocument() const = 0;
    // Colour depth of the screen in bits per pixel (thumbnails use it).
    virtual int GetScreenColorDepth() const = 0;
    // Runs a command along the command route of the active window; false when nothing there
    // answered it (a frame without a route answers nothing).
    virtual bool RouteCommand(int id)
    {
        (void)id;
        return false;
    }
};

// The main frame of this run, or null. Not owned.
IMainFrame* GetMainFrame();
// Installs the main frame (null removes it); returns the previous one.
IMainFrame* SetMainFrame(IMainFrame* frame);
// The active document of the main frame; null without main frame.
COrlinDICOMDoc* GetActiveDocument();
