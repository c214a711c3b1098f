#pragma once

#include "document/DocumentDialogs.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// "Cine Options": the frame time, or frames per second, with the file's own value one click away.
class MCDlgCineOptions : public QDialog
{
    Q_OBJECT

public:
    explicit MCDlgCineOptions(const MCCineOptionsData& data, QWidget* parent = nullptr);

    // The values on OK.
    const MCCineOptionsData& Data() const { return m_data; }
    double FramesPerSecond() const { return m_fps; }

    // Integer part of (value x 100 + 0.5), divided by 100.
    static double Round2(double value);

    void accept() override;

private:
    void OnModeChanged(int index);
    void OnFrameTimeEdited(const QString& text);
    void OnFpsEdited(const QString& text);
    void OnOriginalValue();
    void UpdateOriginalEnabled();
    // Says why the value in `edit` is refused and gives it back the focus, its text selected.
    void Refuse(QLineEdit* edit, const QString& text);
    void Show(QLineEdit* edit, double value);

    MCCineOptionsData m_data;
    double m_fps = 0.0;
    QComboBox* m_mode = nullptr;
    QCheckBox* m_updateHeader = nullptr;
    QLineEdit* m_frameTime = nullptr;
    QLineEdit* m_framesPerSecond = nullptr;
    QPushButton* m_original = nullptr;
};
