#pragma once

// Parameter dialogs with live preview: the frame that is current when the dialog opens is
// bound; Preview shows the operation's result on it, Cancel puts its image back, OK previews
// again when the values changed since and leaves the preview for the command to take and the
// values for it to apply to the other frames.

#include "processing/ImageProc.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class COrlinDICOMDoc;
class MCFrameState;
class MCImage;
class QButtonGroup;
class MCEditDisabled;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;
class WaitCursor;

// One value: a slider, a read-only field that shows it and a spin, moved together.
struct MCParameterRow {
    QString label;
    int sliderId = 0;
    int editId = 0;
    int spinId = 0;
    int minimum = 0;
    int maximum = 100;
    int value = 0;
};

class MCParameterDialog : public QDialog {
    Q_OBJECT
public:
    using Operation = std::function<MCImageProc::Result(const MCFilterSource&, const std::vector<int>&)>;

    MCParameterDialog(const QString& title, std::vector<MCParameterRow> rows, Operation op,
                      QWidget* parent = nullptr);
    ~MCParameterDialog() override;

    // Binds the current frame of the document and its image.
    virtual void SetDocument(COrlinDICOMDoc* document);
    // Puts the bound image back into the bound frame and drops the preview.
    void RestoreBoundImage() { Restore(); }
    // Ends the wait cursor OK put up, once the view has drawn what the command made of the
    // values (the dialog's end ends it too, without drawing).
    void EndWaitFromOk();
    // Hands the preview over, by move: the bound frame goes on showing it, now the taker's, and
    // the dialog no longer puts the bound image back. Null when no preview is shown.
    std::unique_ptr<MCImage> TakePreview();
    // The position of the bound frame in its series.
    std::uint32_t BoundPosition() const { return m_position; }
    const Operation& GetOperation() const { return m_op; }
    // The values, each clamped to its range (typed values too).
    virtual std::vector<int> Values() const;
    // The values the bound frame shows now (none when no preview is shown).
    const std::vector<int>& ShownValues() const { return m_shown; }
    // Runs the operation with the current values on the bound image and shows the result.
    void Preview();
    // Previews on every change (the brightness/contrast dialog's Auto mode). Changes made while a
    // preview is due only update the values: one preview runs with the latest ones once the
    // event loop is idle again.
    void SetAutoPreview(bool on) { m_autoPreview = on; }
    bool IsPreviewPending() const { return m_previewPending; }
    // How many times the operation ran for a preview.
    int PreviewCount() const { return m_previewCount; }
    // The topic the "Help..." button asks for; 0 hides the button.
    void SetHelpTopic(int topicId);
    int HelpTopic() const { return m_helpTopic; }

    void accept() override;
    void reject() override;

protected:
    void AddRowWidgets(class QGridLayout* grid);
    void ShowValue(std::size_t row, int value);
    void SetRowRange(std::size_t row, int minimum, int maximum, int value);
    void ValueChanged();
    void Restore();
    void CancelPendingPreview();
    // From OK on, the wait cursor stays until EndWaitFromOk or the dialog goes: the command
    // applies the values right after it closes.
    void WaitFromOk();
    // The "Help..." button (ctl1367) for the dialog's layout.
    QPushButton* MakeHelpButton();
    // The preview's run of the operation; a dialog may also take figures of the result.
    virtual MCImageProc::Result RunPreview(const MCFilterSource& source, const std::vector<int>& values);

    std::vector<MCParameterRow> m_rows;
    Operation m_op;
    struct Controls {
        QSlider* slider = nullptr;
        MCEditDisabled* edit = nullptr;
        QSpinBox* spin = nullptr;
    };
    std::vector<Controls> m_controls;
    QPushButton* m_preview = nullptr;
    QPushButton* m_help = nullptr;
    QTimer* m_coalesce = nullptr;
    COrlinDICOMDoc* m_document = nullptr;
    MCFrameState* m_frame = nullptr;
    MCImage* m_base = nullptr;
    std::uint32_t m_position = 0;
    std::unique_ptr<MCImage> m_previewImage;
    std::vector<int> m_shown;
    // A preview shows the wait cursor while it computes (not the brightness and contrast one,
    // which follows the sliders).
    bool m_previewWaits = true;
    std::unique_ptr<WaitCursor> m_okWait;
    bool m_autoPreview = false;
    bool m_updating = false;
    bool m_previewPending = false;
    int m_previewCount = 0;
    int m_helpTopic = 0;
};

// Edge Enhancement amount, 0 to 100, 50 at the start.
std::unique_ptr<MCParameterDialog> MakeAmountDialog(QWidget* parent = nullptr);
// Brightness and contrast, each -100 to 100, with a histogram of the bound frame and the
// Auto (preview on every change) and Manual (Preview button) modes.
std::unique_ptr<MCParameterDialog> MakeBrightnessContrastDialog(QWidget* parent = nullptr);

// The radius dialogs of Smoothing, Min, Max and Median Mask, the radius and threshold dialogs of
// Local Averaging and Dust and Scratches, and the Unsharp Mask dialog; null for other ids.
std::unique_ptr<MCParameterDialog> MakeFilterDialog(int commandId, QWidget* parent = nullptr);

// The Simple Mask editor: a 7 x 7 grid of weights of which the chosen size enables the centred
// block, a divider (kept at |sum of the cells|, 1 for 0, while cells change) and an offset.
// Its values are the size index, the 49 cells row by row, the divider and the offset.
std::unique_ptr<MCParameterDialog> MakeMaskEditorDialog(QWidget* parent = nullptr);

// Makes the processing commands run these dialogs.
void InstallParameterDialogs(std::function<QWidget*()> parent);
