#pragma once

#include "document/ui/MCProgressDialog.h"

// Two texts, two bars and Cancel with the window's own flag.
class MCDlgWaitCancel2 : public MCProgressDialog
{
    Q_OBJECT

public:
    explicit MCDlgWaitCancel2(QWidget* parent = nullptr);

    // Taken only while the flag is 0.
    void SetText1(const QString& text) { SetText(0, text); }
    void SetText2(const QString& text) { SetText(1, text); }

protected:
    void OnCancel() override;
    bool TextsLocked() const override { return Flag() != 0; }
};
