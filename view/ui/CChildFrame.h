#pragma once

#include "services/CommandTable.h"

#include <QMdiSubWindow>
#include <QPointer>

#include <cstdint>
#include <functional>

#include "document/COrlinDICOMDoc.h"
class COrlinDICOMView;
class MCFolderFrame;
class MCInfoBar;
struct MCCommandState;

// The child window of one document: the caption bar across the top and the ruler frame holding
// the image view. In edit mode it shows one image with rulers and scroll bars; in tile mode the
// stored tiles preset, without rulers and scroll bars.
class CChildFrame : public QMdiSubWindow
{
    Q_OBJECT

public:
    enum Command : int
    {
        kCmdToggleHorizontalRuler = cmd::kToggleHorizontalRuler,
        kCmdToggleVerticalRuler = cmd::kToggleVerticalRuler,
        kCmdToggleRulers = cmd::kToggleRulers,
        kCmdToggleGrid = cmd::kToggleGrid,
        kCmdPaletteGrayscale = cmd::kPaletteGrayscaleKey,
        kCmdHelpLevelWindow = cmd::kHelpLevelWindow,
        kCmdGrayscalePalette = cmd::kPaletteGrayscale, // the document's Grayscale palette command
    };

    // Builds the caption bar, the ruler frame and the view (which registers with the document).
    explicit CChildFrame(COrlinDICOMDoc* document, QWidget* parent = nullptr);
    ~CChildFrame() override;

    COrlinDICOMView* GetView() const { return m_view; }
    MCFolderFrame* GetRulerFrame() const { return m_rulerFrame; }
    MCInfoBar* GetCaptionBar() const { return m_captionBar; }
    COrlinDICOMDoc* GetDocument() const { return m_document.data(); }
    std::int32_t GetDisplayMode() const { return m_displayMode; }
    bool GetShowGrid() const { return m_grid; }

    // First showing: maximised, in the main frame's display mode, the document bound, the view
    // fitted. Runs by itself once the window is first shown (after the MDI area laid it out),
    // with the mode the main display mode source gives; explicit calls run it at once.
    void ActivateFrame(std::int32_t mainDisplayMode);
    bool IsActivated() const { return m_activated; }
    // The main frame's display mode (0 edit, 1 tile) for every child frame; unset means 0.
    static void SetMainDisplayModeSource(std::function<std::int32_t()> source);
    void SetEditMode();
    void SetTileMode();
    void ApplyTilesLayoutSetting();
    int GetViewTileLayoutIndex() const;
    void SelectViewTileLayout(int index);
    void ApplyTileGrid(std::uint32_t rows, std::uint32_t columns, std::uint32_t span);
    void SyncFrameSlider();

    bool OnCommand(int id);
    bool OnUpdateCommand(int id, MCCommandState& state) const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void OnActivated();
    void OnViewResized();
    void SetRulers(bool horizontal, bool vertical);
    void ShowInMode();
    bool HasItsSize() const;
    // Where a window restored for the first time goes: a cascade place in the area with most of
    // its room, as a desktop places a new window.
    QRect CascadePlace() const;
    // Ends what a new size owes once the passes of this turn's layout are done.
    void SettleAfterLayout();

    QPointer<COrlinDICOMDoc> m_document;
    MCInfoBar* m_captionBar = nullptr;
    MCFolderFrame* m_rulerFrame = nullptr;
    COrlinDICOMView* m_view = nullptr;
    bool m_savedHorizontalRuler = true;
    bool m_savedVerticalRuler = true;
    bool m_grid = false;
    std::int32_t m_displayMode = 0;
    bool m_activated = false;
    // A new size of the window: its tiles are laid out again by the zoom policy at every pass of
    // this turn's layout.
    bool m_policyOwed = false;
    bool m_settling = false;
    // The layout of each display mode laid out at a size the window no longer has.
    bool m_modeStale[2] = {false, false};
    // Restored once: the window has a normal place of its own.
    bool m_placed = false;
};
