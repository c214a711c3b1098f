#pragma once

// The favourite folders of the file dialogs, kept in the settings section "Favorite Directories":
// "Number" and one text per folder under "0001", "0002", ... in the order they were added. Every
// change is written at once. Folders are full paths ending with "/".

#include <QString>
#include <QStringList>

namespace favorites
{
inline constexpr int kMaxFavorites = 998;
inline constexpr int kCmdFavoritesButton = 31112;
inline constexpr int kCmdAddFavorite = 33230;
inline constexpr int kCmdRemoveFavorite = 33231;
inline constexpr int kCmdFirstFavorite = 31107;  // folder n is 31106 + n
inline constexpr int kFolderNotFound = 33764;    // "Folder %s was not found.    "
QString FolderNotFoundText(const QString& folder);
}  // namespace favorites

// "Number" as stored, clamped to 0..998 (a damaged or hostile store never drives a loop further).
int GetFavoriteCount();
// Folders 1 .. count, empty entries included, so that position n is command 31106 + n.
QStringList GetFavoriteFolders();
// The folder with a trailing "/".
QString FavoriteKey(const QString& folder);
// Whether the folder (compared exactly, case-sensitive) is saved.
bool IsFavorite(const QString& folder);
// Appends the folder unless it is saved already or the list is full; true when added.
bool AddFavorite(const QString& folder);
// Removes the first equal folder and closes the gap; the old last key keeps its text beyond
// "Number". True when one was removed.
bool RemoveFavorite(const QString& folder);
// The folder of command 31106 + n; empty when there is none.
QString FavoriteOfCommand(int commandId);
// The menu text of a folder: longer than 80 characters, its start, ".../" and its file name.
QString ShortenFavoritePath(const QString& folder);
