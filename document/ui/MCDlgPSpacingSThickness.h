#pragma once

#include "document/DocumentDialogs.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

// "Pixel spacing and slice thickness": the calibration of an image, in millimetres.
class MCDlgPSpacingSThickness : public QDialog
{
    Q_OBJECT

public:
    explicit MCDlgPSpacingSThickness(const MCPixelSpacingData& data, QWidget* parent = nullptr);

    const MCPixelSpacingData& Data() const { return m_data; }
    QPushButton* FromHeaderButton() const { return m_fromHeader; }

    void accept() override;

private:
    // Reads all three fields; false (after the message) when one is not a number.
    bool ReadFields(bool quiet);
    void OnEdited();
    void OnFromHeader();
    void ShowValues();

    MCPixelSpacingData m_data;
    QLineEdit* m_horizontal = nullptr;
    QLineEdit* m_vertical = nullptr;
    QLineEdit* m_thickness = nullptr;
    QPushButton* m_fromHeader = nullptr;
};
