// Favourite folders in the settings store: add, remove, the clamped count, and a restart.

#include "common/ScopedServices.h"

#include "platform/CSettingsStore.h"
#include "services/Profile.h"
#include "services/FavoriteFolders.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// The section holds the count under "Number" and each folder under a four-digit key from "0001".
const QString kSection = QStringLiteral("Favorite Directories");
}

TEST(FavoriteFolders, AddRemoveAndTheKeysLeftBehind)
{
    ScopedServices services;
    EXPECT_TRUE(GetFavoriteFolders().isEmpty());
    EXPECT_FALSE(RemoveFavorite("/a/"));
    // "/a" is stored as "/a/", so the later "/a/" counts as a duplicate. Comparison is
    // case-sensitive, so "/C/" is a separate folder.
    EXPECT_TRUE(AddFavorite("/a"));
    EXPECT_TRUE(AddFavorite("/b/"));
    EXPECT_FALSE(AddFavorite("/a/"));  // the same folder once
    EXPECT_TRUE(AddFavorite("/c/"));
    EXPECT_TRUE(AddFavorite("/C/"));   // another spelling is another folder
    EXPECT_EQ(GetFavoriteFolders(), (QStringList{"/a/", "/b/", "/c/", "/C/"}));
    EXPECT_EQ(GetProfileString(kSection, "0001"), "/a/");
    EXPECT_EQ(GetProfileInt(kSection, "Number", -1), 4);
    // The command offset from kCmdFirstFavorite is a zero-based list index: +2 is the third
    // folder, while +4 (past four folders) and -1 give an empty string.
    EXPECT_EQ(FavoriteOfCommand(favorites::kCmdFirstFavorite + 2), "/c/");
    EXPECT_EQ(FavoriteOfCommand(favorites::kCmdFirstFavorite + 4), "");
    EXPECT_EQ(FavoriteOfCommand(favorites::kCmdFirstFavorite - 1), "");

    // Removing folder 2 moves the later ones one key down; the old last key keeps its text.
    EXPECT_TRUE(RemoveFavorite("/b"));
    EXPECT_EQ(GetFavoriteFolders(), (QStringList{"/a/", "/c/", "/C/"}));
    EXPECT_EQ(GetProfileInt(kSection, "Number", -1), 3);
    // Only "Number" is lowered on removal, so the stale "0004" key still holds "/C/".
    EXPECT_EQ(GetProfileString(kSection, "0004"), "/C/");
    EXPECT_FALSE(IsFavorite("/b/"));
    // IsFavorite adds the slash before comparing, but a subfolder of a favourite is not itself a
    // favourite.
    EXPECT_TRUE(IsFavorite("/C"));
    EXPECT_FALSE(IsFavorite("/c/x"));
}

TEST(FavoriteFolders, CountIsClampedAndTheListStopsAt998)
{
    ScopedServices services;
    // Stored counts are clamped to 0..998, even for the largest int, and the list length follows
    // the clamped count.
    const std::pair<int, int> rows[] = {{-5, 0}, {0, 0}, {3, 3}, {998, 998}, {999, 998}, {2147483647, 998}};
    for (const auto& [stored, expected] : rows)
    {
        WriteProfileInt(kSection, "Number", stored);
        EXPECT_EQ(GetFavoriteCount(), expected) << stored;
        EXPECT_EQ(GetFavoriteFolders().size(), expected) << stored;
    }
    // Full: nothing more is added.
    WriteProfileInt(kSection, "Number", 998);
    // At 998 the add is refused and the count stays. At 997 the new folder takes key "0998".
    EXPECT_FALSE(AddFavorite("/new/"));
    EXPECT_EQ(GetProfileInt(kSection, "Number", -1), 998);
    WriteProfileInt(kSection, "Number", 997);
    EXPECT_TRUE(AddFavorite("/new/"));
    EXPECT_EQ(GetProfileString(kSection, "0998"), "/new/");
}

TEST(FavoriteFolders, SurviveARestart)
{
    QTemporaryDir temp;
    const QString ini = temp.path() + "/settings.ini";
    {
        auto store = CSettingsStore::CreateFileStore(ini);
        // SetProfileStore returns the store it replaces; restoring it at the end of the block
        // keeps later code on the earlier store.
        CSettingsStore* previous = SetProfileStore(store.get());
        ASSERT_TRUE(AddFavorite("/disc/one/"));
        // A non-ASCII path must survive the file store's round trip.
        ASSERT_TRUE(AddFavorite("/home/user/Ämter/"));
        ASSERT_TRUE(AddFavorite("/x/"));
        ASSERT_TRUE(RemoveFavorite("/disc/one/"));
        // Flushing before the store is destroyed puts the entries in the file that the second
        // store reads back.
        store->Flush();
        SetProfileStore(previous);
    }
    auto store = CSettingsStore::CreateFileStore(ini);
    CSettingsStore* previous = SetProfileStore(store.get());
    EXPECT_EQ(GetFavoriteFolders(), (QStringList{"/home/user/Ämter/", "/x/"}));
    SetProfileStore(previous);
}

TEST(FavoriteFolders, LongFoldersAreShortenedInTheMenu)
{
    // The shortened text keeps the start and the last folder, drops its trailing slash and joins
    // them with "...". A short path is returned as is.
    const QString longFolder = "/" + QString(100, 'a') + "/last folder/";
    const QString shown = ShortenFavoritePath(longFolder);
    EXPECT_LE(shown.size(), 80);
    EXPECT_TRUE(shown.startsWith("/aaa"));
    EXPECT_TRUE(shown.endsWith(".../last folder"));
    EXPECT_EQ(ShortenFavoritePath("/short/"), "/short/");
}
