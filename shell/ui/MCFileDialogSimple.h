#pragma once

#include <QFileDialog>

class MCFavoritesButton;

// The plain file dialog of the program (open or save) with the Favorites button.
class MCFileDialogSimple : public QFileDialog
{
    Q_OBJECT

public:
    MCFileDialogSimple(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);

    MCFavoritesButton* FavoritesButton() const { return m_favorites; }

    // The filter of "Open DICOMDIR...": the name in any case, with or without ";1".
    static QString DicomdirFilter();

private:
    MCFavoritesButton* m_favorites = nullptr;
};
