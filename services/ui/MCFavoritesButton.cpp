/*
 * Adds a favorites drop-down to a file dialog. The menu is rebuilt each time it opens and after
 * each command, so the Remove item and the folder entries follow the dialog's current folder and
 * the stored list. Picking an entry moves the dialog there, or reports and drops a folder that no
 * longer exists. AddFavoritesButton creates the button and places it in the dialog's layout.
 */
#include "services/ui/MCFavoritesButton.h"

#include "services/MessageBox.h"
#include "services/FavoriteFolders.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMenu>
#include <QStyle>

using namespace favorites;

MCFavoritesButton::MCFavoritesButton(QFileDialog* dialog) : QToolButton(dialog), m_dialog(dialog)
{
    setObjectName(QStringLiteral("cmd%1").arg(kCmdFavoritesButton));
    setToolTip(QStringLiteral("Favorites"));
    setText(QStringLiteral("Favorites"));
    setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    m_menu = new QMenu(this);
    setMenu(m_menu);
    // Rebuilding on aboutToShow lets the Remove item match the folder shown at that moment, which
    // the dialog changes without telling the button.
    connect(m_menu, &QMenu::aboutToShow, this, &MCFavoritesButton::RebuildMenu);
    RebuildMenu();
}

QString MCFavoritesButton::CurrentFolder() const
{
    return m_dialog ? FavoriteKey(m_dialog->directory().absolutePath()) : QString();
}

void MCFavoritesButton::RebuildMenu()
{
    m_menu->clear();
    const auto add = [this](int id, const QString& text) {
        QAction* action = m_menu->addAction(text);
        action->setObjectName(QStringLiteral("cmd%1").arg(id));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        return action;
    };
    add(kCmdAddFavorite, QStringLiteral("&Add Favorite"));
    add(kCmdRemoveFavorite, QStringLiteral("&Remove Favorite"))->setEnabled(IsFavorite(CurrentFolder()));
    const QStringList folders = GetFavoriteFolders();
    if (!folders.isEmpty())
        m_menu->addSeparator();
    // Entry n of the list gets command kCmdFirstFavorite + n - 1, so the first folder has
    // kCmdFirstFavorite itself.
    for (int n = 1; n <= folders.size(); ++n)
        add(kCmdFirstFavorite + n - 1, ShortenFavoritePath(folders[n - 1]));
}

void MCFavoritesButton::OnCommand(int id)
{
    if (id == kCmdAddFavorite)
        AddFavorite(CurrentFolder());
    else if (id == kCmdRemoveFavorite)
        RemoveFavorite(CurrentFolder());
    else
    {
        const QString folder = FavoriteOfCommand(id);
        // An id with no folder, or a button without a dialog, does nothing and skips the rebuild.
        if (folder.isEmpty() || !m_dialog)
            return;
        // A folder that is gone is said and dropped from the list.
        if (!QFileInfo(folder).isDir())
        {
            ShowMessage(kFolderNotFound, FolderNotFoundText(folder), MessageButtons::Ok, MessageIcon::Information);
            RemoveFavorite(folder);
        }
        else
        {
            m_dialog->setDirectory(folder);
        }
    }
    RebuildMenu();
}

namespace
{
QBoxLayout* LayoutHolding(QLayout* layout, QWidget* widget)
{
    // Searches depth-first for the box layout that directly holds the widget, reaching nested
    // layouts through their items.
    if (!layout)
        return nullptr;
    if (auto* box = qobject_cast<QBoxLayout*>(layout); box && box->indexOf(widget) >= 0)
        return box;
    for (int i = 0; i < layout->count(); ++i)
        if (QBoxLayout* found = LayoutHolding(layout->itemAt(i)->layout(), widget))
            return found;
    return nullptr;
}
}  // namespace

MCFavoritesButton* AddFavoritesButton(QFileDialog* dialog)
{
    auto* button = new MCFavoritesButton(dialog);
    QWidget* last = dialog->findChild<QToolButton*>(QStringLiteral("detailModeButton"));
    // The button goes right after the detail-view button when a box layout holds it, otherwise
    // into a new last column of row 0 of a grid layout; otherwise it is only a child of the dialog
    // and is not laid out.
    if (QBoxLayout* row = last ? LayoutHolding(dialog->layout(), last) : nullptr)
        row->insertWidget(row->indexOf(last) + 1, button);
    else if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(button, 0, grid->columnCount());
    return button;
}
