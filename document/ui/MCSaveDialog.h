#pragma once

#include "services/FileChooser.h"

#include <QDialog>

class MCFavoritesButton;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;

// The save dialog of the picture exports: a file chooser with a "Compression" group below it
// (quality slider 1..100, the number, and a spin), enabled while a JPEG type is selected, and the
// Favorites button of the program's file dialogs.
class MCSaveDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MCSaveDialog(const FileChooserRequest& request, QWidget* parent = nullptr);

    int GetQuality() const { return m_quality; }
    void SetQuality(int quality);
    void SetAlwaysEnableCompression(bool on);
    QString GetPathName() const { return m_path; }
    QFileDialog* FileDialog() const { return m_files; }
    bool IsCompressionEnabled() const;
    // The Favorites button beside the chooser's navigation buttons, as in every file dialog.
    MCFavoritesButton* FavoritesButton() const { return m_favorites; }

    // Enables the group for a file type whose name holds "JPEG" or "HTML" (or always, when set).
    void UpdateCompressionEnabling(const QString& fileType);
    // The spin: +1 (up) or -1 (down), within 1..100.
    void Spin(int step);
    // A path of more than 80 characters as the start of its folder, "...", a separator and the name.
    static QString ShortenPath(const QString& path);

private:
    void ShowQuality();

    QFileDialog* m_files = nullptr;
    MCFavoritesButton* m_favorites = nullptr;
    QGroupBox* m_group = nullptr;
    QSlider* m_slider = nullptr;
    QLineEdit* m_box = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    QLabel* m_smaller = nullptr;
    QLabel* m_better = nullptr;
    int m_quality = 75;
    bool m_alwaysEnable = false;
    QString m_path;
};
