#pragma once

#include "document/ui/MCProgressDialog.h"

// Opening every series of a DICOMDIR, or of a folder of files (titled for what is opened): the
// outer bar and text count the series, the inner ones the files of one series. Cancel only sets
// the window's flag; the loops notice it at their next check.
class MCDlgWaitForDICOMDIR : public MCProgressDialog
{
    Q_OBJECT

public:
    explicit MCDlgWaitForDICOMDIR(QWidget* parent = nullptr, bool folder = false);
};
