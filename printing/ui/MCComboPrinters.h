#pragma once

#include "printing/ui/MCEnumPrinters.h"

#include <QComboBox>

// The printer list of the print preview: the queues and "PDF file", with the application's
// current printer selected. A choice makes the chosen printer the application's printer; a
// choice that fails puts the list back and says so.
class MCComboPrinters : public QComboBox
{
    Q_OBJECT

public:
    explicit MCComboPrinters(QWidget* parent = nullptr);

    void FillList();

signals:
    // The application's printer changed.
    void printerChanged();

private:
    void OnSelChange(int index);

    MCEnumPrinters m_printers;
    int m_selected = -1;
};
