#pragma once

#include "services/ColorRef.h"

#include <QColorDialog>

// The colour dialog every colour choice of the program uses: its 16 custom colours are the
// program's shared set (loaded before the first dialog, saved after each one, confirmed or not).
class MCColorDialog : public QColorDialog
{
    Q_OBJECT

public:
    explicit MCColorDialog(QWidget* parent = nullptr);

    // Starts the dialog at a colour.
    void SetInitialColor(COLORREF color);
    COLORREF GetColor() const;

    // The modal run, then the custom colours are taken back and saved.
    int exec() override;
};

// A colour dialog owned by parent starting at `color`; true on OK with the choice in `color`.
bool RunColorDialog(QWidget* parent, COLORREF& color);
