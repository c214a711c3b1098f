#pragma once

#include "document/ui/MCProgressDialog.h"

#include <cstdint>

// A text, one bar and Cancel, which sets the caller's flag (or the window's own without one).
class MCDlgWaitCancel : public MCProgressDialog
{
    Q_OBJECT

public:
    explicit MCDlgWaitCancel(std::int32_t* cancelFlag = nullptr, QWidget* parent = nullptr);

    // Taken only while the flag is 0.
    void SetStatusText(const QString& text);

protected:
    void OnCancel() override;
    bool TextsLocked() const override { return Flag() != 0; }
};
