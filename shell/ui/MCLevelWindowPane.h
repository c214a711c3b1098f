#pragma once

#include "services/CommandTable.h"

#include "services/MCWindowRange.h"

#include <QPointer>
#include <QSpinBox>
#include <QWidget>

#include "document/COrlinDICOMDoc.h"
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QToolBar;
class QToolButton;

// A spin box that reads typed numbers independently of the locale and clamps them to its range.
class MCWindowSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit MCWindowSpinBox(QWidget* parent = nullptr);
    // setValue, left out when the box already shows the value: setValue repaints the box and the
    // pane under it even then, at every frame step.
    void ShowValue(int value);

protected:
    int valueFromText(const QString& text) const override;
    QString textFromValue(int value) const override;
    QValidator::State validate(QString& text, int& pos) const override;
};

// The contents of the "Level-Window" pane: centre and width of the bound document's current frame
// as numbers and sliders, the VOI LUT choice and a toolbar with the level/window commands and the
// presets. Every change is applied to the document at once; dragging a slider only shows the
// numbers until the button is released.
//
// The main frame calls SetDocument at every change of the active document (null when none is
// left) and ShowWindowLevel after every level/window change made elsewhere. The pane follows its
// document by QPointer and resets itself when the document goes away.
class MCLevelWindowPane : public QWidget
{
    Q_OBJECT
public:
    enum Command : int
    {
        kCmdWindowPresets = cmd::kWindowPresets,
        kCmdHelp = cmd::kHelpLevelWindow,
    };

    explicit MCLevelWindowPane(QWidget* parent = nullptr);

    void SetDocument(COrlinDICOMDoc* document);
    COrlinDICOMDoc* Document() const { return m_document; }
    // Shows the values (clamped to the ranges) without applying them; only with a grey image.
    void ShowWindowLevel(int centre, int width);

    // The toolbar's enabled and checked states: the document's commands from the bound document
    // (disabled without one), the main window's always enabled.
    void UpdateCommands();
    QToolBar* ToolBar() const { return m_toolBar; }

    MCWindowRange CentreRange() const { return m_centreRange; }
    MCWindowRange WidthRange() const { return m_widthRange; }
    int Centre() const { return m_centre; }
    int Width() const { return m_width; }

signals:
    // Commands of the main frame (33081 presets dialog, 33540 help), for the main window to run.
    void mainFrameCommand(int id);

protected:
    // A closed pane lets go of its document.
    void closeEvent(QCloseEvent* event) override;

private:
    void Reset();
    void ShowValues();
    void Apply();
    void OnSliderMoved();
    void OnDocumentCommand(int id);
    void OnVoiButton(bool checked);
    void OnVoiSelection(int index);
    void SetValueControlsEnabled(bool enabled);
    void SetVoiControlsEnabled(bool enabled);

    QPointer<COrlinDICOMDoc> m_document;
    QMetaObject::Connection m_destroyedConnection;
    MCWindowRange m_centreRange;
    MCWindowRange m_widthRange;
    int m_centre = 0;
    int m_width = 0;
    bool m_updating = false;

    QToolBar* m_toolBar = nullptr;
    QMenu* m_presetMenu = nullptr;
    QLabel* m_centreLabel = nullptr;
    MCWindowSpinBox* m_centreEdit = nullptr;
    QSlider* m_centreSlider = nullptr;
    QLabel* m_widthLabel = nullptr;
    MCWindowSpinBox* m_widthEdit = nullptr;
    QSlider* m_widthSlider = nullptr;
    QLabel* m_voiLabel = nullptr;
    QComboBox* m_voiList = nullptr;
    QPushButton* m_voiButton = nullptr;
};
