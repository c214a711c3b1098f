/*
 * Keeps the favourite folders in the settings store through the profile functions, reading the
 * count and the numbered keys again on every call instead of caching them, so each call sees what
 * is stored. Folders are given a trailing "/" by FavoriteKey before any comparison or write.
 */
#include "services/FavoriteFolders.h"

#include "services/Profile.h"

#include <QDir>

#include <algorithm>

namespace
{
const QString kSection = QStringLiteral("Favorite Directories");
const QString kNumber = QStringLiteral("Number");

QString Key(int n)
{
    // Keys are four digits, zero-padded: folder 7 is "0007".
    return QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0'));
}
}  // namespace

QString favorites::FolderNotFoundText(const QString& folder)
{
    return QStringLiteral("Folder %1 was not found.    ").arg(folder);
}

int GetFavoriteCount()
{
    return std::clamp(GetProfileInt(kSection, kNumber, 0), 0, favorites::kMaxFavorites);
}

QStringList GetFavoriteFolders()
{
    QStringList folders;
    const int count = GetFavoriteCount();
    for (int n = 1; n <= count; ++n)
        folders << GetProfileString(kSection, Key(n));
    return folders;
}

QString FavoriteKey(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

bool IsFavorite(const QString& folder)
{
    const QString key = FavoriteKey(folder);
    return !key.isEmpty() && GetFavoriteFolders().contains(key, Qt::CaseSensitive);
}

bool AddFavorite(const QString& folder)
{
    const QString key = FavoriteKey(folder);
    const int count = GetFavoriteCount();
    if (key.isEmpty() || count >= favorites::kMaxFavorites || IsFavorite(key))
        return false;
    WriteProfileString(kSection, Key(count + 1), key);
    WriteProfileInt(kSection, kNumber, count + 1);
    return true;
}

bool RemoveFavorite(const QString& folder)
{
    const QString key = FavoriteKey(folder);
    const QStringList folders = GetFavoriteFolders();
    const int at = int(folders.indexOf(key));
    if (key.isEmpty() || at < 0)
        return false;
    const int count = int(folders.size());
    // Each later folder moves down one key: removing folder 2 of 4 writes folder 3 to "0002",
    // folder 4 to "0003", and then Number 3.
    for (int n = at + 1; n < count; ++n)
        WriteProfileString(kSection, Key(n), folders[n]);
    WriteProfileInt(kSection, kNumber, count - 1);
    return true;
}

QString FavoriteOfCommand(int commandId)
{
    // Command 31107 is folder 1, so commandId 31109 gives n = 3.
    const int n = commandId - favorites::kCmdFirstFavorite + 1;
    if (n < 1 || n > GetFavoriteCount())
        return QString();
    return GetProfileString(kSection, Key(n));
}

QString ShortenFavoritePath(const QString& folder)
{
    if (folder.size() <= 80)
        return folder;
    const QString trimmed = folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
    const QString name = trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
    // Keeps as much of the start as leaves room for ".../" and the name within 80 characters; a
    // name of 76 characters or more leaves no start. The name comes from the path without its
    // trailing "/", so the result ends without one.
    const qsizetype keep = std::max<qsizetype>(0, 80 - 4 - name.size());
    return folder.left(keep) + QStringLiteral(".../") + name;
}
