// The option store: round trips, defaults and the in-memory variant.

#include "platform/CSettingsStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace
{
// Checks that hold for every kind of store.
void ExerciseStore(CSettingsStore& store)
{
    EXPECT_EQ(store.GetInt(QStringLiteral("Settings"), QStringLiteral("Zoom"), 7), 7);
    EXPECT_EQ(store.GetString(QStringLiteral("Settings"), QStringLiteral("Folder"), QStringLiteral("/home")), QStringLiteral("/home"));
    EXPECT_FALSE(store.Contains(QStringLiteral("Settings"), QStringLiteral("Zoom")));

    store.SetInt(QStringLiteral("Settings"), QStringLiteral("Zoom"), -250);
    store.SetInt(QStringLiteral("Colors"), QStringLiteral("Text"), 0x0000FFFF);  // yellow as 0x00BBGGRR
    store.SetString(QStringLiteral("Settings"), QStringLiteral("Folder"), QStringLiteral("/data/\u00e9tudes, \"x\""));
    store.SetString(QStringLiteral("CTDetails"), QStringLiteral("Line1"), QString());

    EXPECT_EQ(store.GetInt(QStringLiteral("Settings"), QStringLiteral("Zoom"), 7), -250);
    EXPECT_EQ(store.GetInt(QStringLiteral("Colors"), QStringLiteral("Text"), 0), 0x0000FFFF);
    EXPECT_EQ(store.GetString(QStringLiteral("Settings"), QStringLiteral("Folder"), QString()), QStringLiteral("/data/\u00e9tudes, \"x\""));
    EXPECT_TRUE(store.Contains(QStringLiteral("CTDetails"), QStringLiteral("Line1")));
    EXPECT_EQ(store.GetString(QStringLiteral("CTDetails"), QStringLiteral("Line1"), QStringLiteral("d")), QString());
    // Same value name in another section is another value.
    EXPECT_EQ(store.GetInt(QStringLiteral("Other"), QStringLiteral("Zoom"), 3), 3);
    // A text that is not a number reads as the default.
    EXPECT_EQ(store.GetInt(QStringLiteral("Settings"), QStringLiteral("Folder"), 42), 42);

    store.Remove(QStringLiteral("Settings"), QStringLiteral("Zoom"));
    EXPECT_FALSE(store.Contains(QStringLiteral("Settings"), QStringLiteral("Zoom")));
    EXPECT_EQ(store.GetInt(QStringLiteral("Settings"), QStringLiteral("Zoom"), 9), 9);
    EXPECT_TRUE(store.Flush());
}
}

TEST(CSettingsStore, MemoryStore)
{
    std::unique_ptr<CSettingsStore> store = CSettingsStore::CreateMemoryStore();
    ExerciseStore(*store);
    // A second memory store shares nothing with the first.
    EXPECT_FALSE(CSettingsStore::CreateMemoryStore()->Contains(QStringLiteral("Colors"), QStringLiteral("Text")));
}

TEST(CSettingsStore, FileStoreRoundTripsThroughTheIniFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("orlinview.ini"));
    {
        std::unique_ptr<CSettingsStore> store = CSettingsStore::CreateFileStore(path);
        ExerciseStore(*store);
    }
    ASSERT_TRUE(QFile::exists(path));
    // A new store on the same file sees the values, and the file is plain INI with the section names.
    std::unique_ptr<CSettingsStore> again = CSettingsStore::CreateFileStore(path);
    EXPECT_EQ(again->GetInt(QStringLiteral("Colors"), QStringLiteral("Text"), 0), 0x0000FFFF);
    EXPECT_EQ(again->GetString(QStringLiteral("Settings"), QStringLiteral("Folder"), QString()), QStringLiteral("/data/\u00e9tudes, \"x\""));
    EXPECT_FALSE(again->Contains(QStringLiteral("Settings"), QStringLiteral("Zoom")));
    QSettings raw(path, QSettings::IniFormat);
    EXPECT_EQ(raw.value(QStringLiteral("Colors/Text")).toInt(), 0x0000FFFF);
}

TEST(CSettingsStore, CorruptIniValuesGiveDefaults)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("bad.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Settings]\nZoom=abc\nWidth=99999999999999999999\nBig=2147483648\nWrap=4294967297\nLow=-2147483648\n"
               "\x01\x02garbage\n[Broken\nHeight=12\n");
    file.close();
    std::unique_ptr<CSettingsStore> store = CSettingsStore::CreateFileStore(path);
    EXPECT_EQ(store->GetInt(QStringLiteral("Settings"), QStringLiteral("Zoom"), 5), 5);
    EXPECT_EQ(store->GetInt(QStringLiteral("Settings"), QStringLiteral("Width"), 6), 6);
    // Past the 32-bit range is no number either, not one wrapped around.
    EXPECT_EQ(store->GetInt(QStringLiteral("Settings"), QStringLiteral("Big"), 7), 7);
    EXPECT_EQ(store->GetInt(QStringLiteral("Settings"), QStringLiteral("Wrap"), 8), 8);
    EXPECT_EQ(store->GetInt(QStringLiteral("Settings"), QStringLiteral("Low"), 9), -2147483647 - 1);
}

TEST(CSettingsStore, UserStoreUsesTheOrganisationFolder)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Point the user's configuration folder at a scratch folder for this process only.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
    std::unique_ptr<CSettingsStore> store = CSettingsStore::CreateUserStore();
    store->SetInt(QStringLiteral("Settings"), QStringLiteral("Probe"), 12);
    ASSERT_TRUE(store->Flush());
    EXPECT_TRUE(QFile::exists(home.path() + QStringLiteral("/Orlinware/test_platform_CSettingsStoreTest.ini")));
    EXPECT_EQ(CSettingsStore::CreateUserStore()->GetInt(QStringLiteral("Settings"), QStringLiteral("Probe"), 0), 12);
}
