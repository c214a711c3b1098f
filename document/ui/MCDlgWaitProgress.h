#pragma once

#include "document/ui/MCProgressDialog.h"

// A text and one bar, no Cancel: the series loader and the commands that process every frame.
class MCDlgWaitProgress : public MCProgressDialog
{
    Q_OBJECT

public:
    explicit MCDlgWaitProgress(QWidget* parent = nullptr);
};
