#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "document/COrlinDICOMDoc.h"
class QCheckBox;
class QComboBox;
class QPushButton;

// The selected palette as a strip: entry i is the row i pixels above the bottom, so entry 0 is the
// bottom row; rows above entry 255 keep the background.
class MCPaletteStrip : public QWidget
{
    Q_OBJECT
public:
    explicit MCPaletteStrip(QWidget* parent = nullptr);
    void SetPalette(int index);
    int Palette() const { return m_index; }
    QSize sizeHint() const override { return {48, 256}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_index = 7;
};

// The contents of the "Color Scheme" pane: the twelve display palettes, the strip of the selected
// one, "Grayscale" and the "Apply to all frames" switch (the option "Apply Palettes To All").
// Choosing a palette gives it to the bound document's current frame, or to all its frames when
// the option is on.
//
// The main frame calls SetDocument at every change of the active document (null when none is
// left) and SetPalette when a palette was chosen elsewhere; it installs `openDocuments` so that
// switching "Apply to all frames" on gives every frame of every open grey document its palette.
class MCColorSchemePane : public QWidget
{
    Q_OBJECT
public:
    explicit MCColorSchemePane(QWidget* parent = nullptr);

    void SetDocument(COrlinDICOMDoc* document);
    COrlinDICOMDoc* Document() const { return m_document; }
    // Shows a palette chosen elsewhere without applying it.
    void SetPalette(int index);
    int SelectedPalette() const { return m_index; }

    std::function<QList<COrlinDICOMDoc*>()> openDocuments;
    // The main window's command runner: the "Apply to all frames" box sends it command 33658, the
    // same command as the menu's "Apply palettes to all". Unset, the pane turns the switch itself.
    std::function<void(int)> sendCommand;
    // Shows the switch turned on or off (the option follows the box) and gives the bound document
    // its palette under it.
    void ShowApplyToAll(bool on);

signals:
    // After a palette was given to the document (the main frame redraws its navigation miniature).
    void paletteApplied(COrlinDICOMDoc* document, int index);

private:
    void SelectionStep();
    void OnGrayscale();
    void OnApplyToAll(bool checked);

    QPointer<COrlinDICOMDoc> m_document;
    QMetaObject::Connection m_destroyedConnection;
    int m_index = 7;
    bool m_updating = false;
    QComboBox* m_list = nullptr;
    MCPaletteStrip* m_strip = nullptr;
    QPushButton* m_grayscale = nullptr;
    QCheckBox* m_applyToAll = nullptr;
};
