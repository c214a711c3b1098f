// The two colour orders, and the shared custom colours with their settings section.
#include "platform/CSettingsStore.h"
#include "services/ColorRef.h"
#include "shell/MCCustomColors.h"

#include "common/ScopedServices.h"

#include <QColor>
#include <QStringList>

#include <gtest/gtest.h>

namespace
{

// Option colours are 0x00BBGGRR, overlay colours 0x00RRGGBB; Qt's QRgb (0xAARRGGBB) is the
// independent reference for the second order.
TEST(ColorOrder, OptionAndOverlayOrdersConvertBothWays)
{
    // The cases include the extremes and the uneven 1, 128, 254, so any swapped or lost byte shows
    // up.
    const struct
    {
        int r, g, b;
    } cases[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0x12, 0x34, 0x56}, {255, 255, 255}, {0, 0, 0}, {1, 128, 254}};
    for (const auto& c : cases)
    {
        const COLORREF option = MakeColorRef(c.r, c.g, c.b);
        // Option order puts red in the lowest byte: 255, 0, 0 becomes 0x0000FF.
        EXPECT_EQ(option, COLORREF(c.r | (c.g << 8) | (c.b << 16)));
        const std::uint32_t overlay = ColorRefToRgb(option);
        // QColor::rgb() sets alpha 0xFF in the top byte, so it is masked off before comparing.
        EXPECT_EQ(overlay, QColor(c.r, c.g, c.b).rgb() & 0xFFFFFFu) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(RgbToColorRef(overlay), option);
        EXPECT_EQ(QColorToColorRef(ColorRefToQColor(option)), option);
    }
    // Only the three colour bytes travel.
    EXPECT_EQ(ColorRefToRgb(0xAB123456u), 0x563412u);
    // Example: the bytes 12, 34, 56 come out reversed as 0x563412, and the top bytes AB and CD are
    // dropped.
    EXPECT_EQ(RgbToColorRef(0xCD123456u), 0x563412u);
}

// A memory store that records every write and removal.
class RecordingStore final : public CSettingsStore
{
public:
    // Reads are forwarded without being recorded, so writes holds only changes.
    int GetInt(const QString& s, const QString& n, int d) const override { return m_store->GetInt(s, n, d); }
    void SetInt(const QString& s, const QString& n, int v) override
    {
        // Ints are recorded in hex: red in option order is recorded as "ff".
        writes << s + QLatin1Char('/') + n + QLatin1Char('=') + QString::number(v, 16);
        m_store->SetInt(s, n, v);
    }
    QString GetString(const QString& s, const QString& n, const QString& d) const override
    {
        return m_store->GetString(s, n, d);
    }
    void SetString(const QString& s, const QString& n, const QString& v) override
    {
        writes << s + QLatin1Char('/') + n + QLatin1Char('=') + v;
        m_store->SetString(s, n, v);
    }
    bool Contains(const QString& s, const QString& n) const override { return m_store->Contains(s, n); }
    void Remove(const QString& s, const QString& n) override
    {
        writes << QStringLiteral("remove ") + s + QLatin1Char('/') + n;
        m_store->Remove(s, n);
    }
    bool Flush() override { return true; }

    QStringList writes;

private:
    // The memory store that actually holds the values.
    std::unique_ptr<CSettingsStore> m_store = CSettingsStore::CreateMemoryStore();
};

class CustomColors : public ::testing::Test
{
protected:
    ScopedServices services;
    RecordingStore store;
    // Initialised after store, so the recorder is installed from construction on; the destructor
    // restores the previous store before members are destroyed.
    CSettingsStore* previous = SetProfileStore(&store);
    ~CustomColors() override { SetProfileStore(previous); }
};

TEST_F(CustomColors, FreshStoreGivesWhiteAndAnUnchangedSaveWritesNothing)
{
    MCCustomColors colors;
    colors.LoadCustomColors();
    for (int i = 0; i < MCCustomColors::kCount; ++i)
        EXPECT_EQ(colors.Get(i), 0xFFFFFFu) << i;
    colors.SaveCustomColors();
    EXPECT_TRUE(store.writes.isEmpty()) << store.writes.join(QLatin1Char(' ')).toStdString();
}

TEST_F(CustomColors, OnlyTheChangedValueIsWrittenAndWhiteRemovesIt)
{
    // Seeded straight through the store, then the log is cleared, so only MCCustomColors's own
    // writes count.
    store.SetInt(QStringLiteral("Custom Colors"), QStringLiteral("7"), 0x00FF00);
    store.writes.clear();
    MCCustomColors colors;
    colors.LoadCustomColors();
    EXPECT_EQ(colors.Get(7), 0x00FF00u);

    colors.Set(3, MakeColorRef(255, 0, 0));
    colors.SaveCustomColors();
    EXPECT_EQ(store.writes, QStringList{QStringLiteral("Custom Colors/3=ff")});
    // A second save has nothing new to write.
    colors.SaveCustomColors();
    EXPECT_EQ(store.writes.size(), 1);

    // The next run reads it back.
    MCCustomColors nextRun;
    nextRun.LoadCustomColors();
    EXPECT_EQ(nextRun.Get(3), 0x0000FFu);
    EXPECT_EQ(nextRun.Get(7), 0x00FF00u);
    EXPECT_EQ(nextRun.Get(4), 0xFFFFFFu);

    store.writes.clear();
    // Setting white again removes the entry rather than writing 0xFFFFFF.
    nextRun.Set(7, 0xFFFFFF);
    nextRun.SaveCustomColors();
    EXPECT_EQ(store.writes, QStringList{QStringLiteral("remove Custom Colors/7")});
    EXPECT_FALSE(store.Contains(QStringLiteral("Custom Colors"), QStringLiteral("7")));
}

TEST_F(CustomColors, LoadsOncePerRun)
{
    MCCustomColors colors;
    colors.LoadCustomColors();
    store.SetInt(QStringLiteral("Custom Colors"), QStringLiteral("0"), 0x123456);
    // The second load ignores the value stored since the first, which keeps colour 0 white.
    colors.LoadCustomColors();
    EXPECT_EQ(colors.Get(0), 0xFFFFFFu);
    EXPECT_TRUE(colors.IsLoaded());
}

} // namespace
