#pragma once

#include <QPointer>
#include <QToolButton>

class QFileDialog;
class QMenu;

// The Favorites button of the file dialogs (command 31112): a menu with "&Add Favorite",
// "&Remove Favorite" and the saved folders; choosing a folder makes the dialog show it.
class MCFavoritesButton : public QToolButton
{
    Q_OBJECT

public:
    explicit MCFavoritesButton(QFileDialog* dialog);

    // Fills the menu anew: the two commands, then a separator and one item per saved folder.
    void RebuildMenu();
    QMenu* Menu() const { return m_menu; }
    // Commands 33230, 33231 and 31107.. (31106 + n for folder n).
    void OnCommand(int id);
    // The folder the dialog shows, ending with "/".
    QString CurrentFolder() const;

private:
    QPointer<QFileDialog> m_dialog;
    QMenu* m_menu = nullptr;
};

// Puts the Favorites button beside the dialog's navigation buttons (the dialog must be the
// non-native one); returns it.
MCFavoritesButton* AddFavoritesButton(QFileDialog* dialog);
