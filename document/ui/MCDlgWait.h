#pragma once

#include "document/ui/MCProgressDialog.h"

// "Please wait..." and nothing else: no bar, no Cancel.
class MCDlgWait : public MCProgressDialog
{
    Q_OBJECT

public:
    explicit MCDlgWait(QWidget* parent = nullptr);
};
