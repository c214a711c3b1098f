// A series opened from the DICOMDIR browser whose files are refused whole for what they would
// cost: one message names every such file, with the series' other files shown, and alone; a file
// refused for its elements is named with what was too much.

#include "common/CraftedFiles.h"
#include "common/MainWindowJourney.h"
#include "common/Patience.h"

#include "dicom/CDicomDir.h"

#include <QDir>
#include <QPushButton>

namespace
{
constexpr int kTinyFrames = 100000;

// One file of the series, of 1 x 1 frames: one, or so many that its bytes cannot pay for their
// listing (a series holds pictures of one size); `elements` go before its image elements.
QByteArray MakeFile(int instance, bool tinyFrames, const QByteArray& elements = {})
{
    const QByteArray uid = "1.2.826.0.1.3680043.2.1143.9.";
    crafted::Stream s;
    s.Element(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7")
        .Element(0x0008, 0x0018, "UI", uid + "1." + QByteArray::number(instance))
        .Element(0x0008, 0x0060, "CS", "OT")
        .Element(0x0010, 0x0010, "PN", "REFUSED^FILES")
        .Element(0x0010, 0x0020, "LO", "RF1")
        .Element(0x0020, 0x000D, "UI", uid + "2")
        .Element(0x0020, 0x000E, "UI", uid + "3")
        .Element(0x0020, 0x0013, "IS", QByteArray::number(instance))
        .Raw(elements);
    const int frames = tinyFrames ? kTinyFrames : 1;
    s.US(0x0028, 0x0002, 1)
        .Element(0x0028, 0x0004, "CS", "MONOCHROME2")
        .Element(0x0028, 0x0008, "IS", QByteArray::number(frames))
        .US(0x0028, 0x0010, 1)
        .US(0x0028, 0x0011, 1)
        .US(0x0028, 0x0100, 8)
        .US(0x0028, 0x0101, 8)
        .US(0x0028, 0x0102, 7)
        .US(0x0028, 0x0103, 0);
    QByteArray pixels(frames, Qt::Uninitialized);
    for (qsizetype i = 0; i < pixels.size(); ++i)
        pixels[i] = char(i * 7);
    s.Header(0x7FE0, 0x0010, "OB", std::uint32_t(pixels.size())).Raw(pixels);
    return crafted::Part10(crafted::kExplicitLE, s.bytes, "1.2.840.10008.5.1.4.1.1.7");
}

class BrowserRefusals : public journey::MainWindowJourney
{
protected:
    void SetUp() override
    {
        MainWindowJourney::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(disc.isValid());
        ASSERT_TRUE(QDir().mkpath(disc.filePath("IMG")));
    }
    QString Write(const char* name, int instance, bool tinyFrames, const QByteArray& elements = {})
    {
        const QString path = disc.filePath(QStringLiteral("IMG/") + QLatin1String(name));
        QFile file(path);
        const QByteArray bytes = MakeFile(instance, tinyFrames, elements);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
    }
    bool WriteDicomdir()
    {
        CDicomDir imported;
        imported.ImportFolder(disc.path() + QStringLiteral("/"), true, QString());
        return imported.Write();
    }
    // The browser's "Open" on the disc's one series, clicked as the desktop sends the click.
    void OpenTheSeries()
    {
        browse = [this](MCDlgOpenDicomdir& browser) {
            // Shown, as its modal run shows it.
            browser.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser, patience::kEventMs));
            ASSERT_TRUE(browser.SelectItem(Series(0, 0, 0)));
            Settle();
            auto* open = browser.findChild<QPushButton*>(QStringLiteral("ctl1478"));
            ASSERT_NE(open, nullptr);
            ASSERT_TRUE(open->isEnabled());
            QTest::mouseClick(open->window()->windowHandle(), Qt::LeftButton, {},
                              open->mapTo(open->window(), open->rect().center()));
            Settle();
            opened = true;
            browser.hide();
        };
        ASSERT_TRUE(Start(disc.path()));
        ASSERT_TRUE(opened);
        Settle();
    }

    QTemporaryDir disc;
    bool opened = false;
};
} // namespace

TEST_F(BrowserRefusals, TwoFilesRefusedWholeAreNamedInOneMessage)
{
    for (bool withImage : {true, false}) {
        SCOPED_TRACE(withImage ? "beside a file that opens" : "alone");
        QDir(disc.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(disc.filePath("IMG")));
        if (withImage) {
            ASSERT_FALSE(Write("IM1", 1, false).isEmpty());
        }
        const QString first = Write("IM2", 2, true);
        const QString second = Write("IM3", 3, true);
        ASSERT_FALSE(first.isEmpty());
        ASSERT_FALSE(second.isEmpty());
        ASSERT_TRUE(WriteDicomdir());
        messages.shown.clear();
        opened = false;
        OpenTheSeries();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(messages.shown.size(), 1u) << messages.Texts().join(QStringLiteral(" | ")).toStdString();
        const QString said = messages.shown.front().text;
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(first))) << said.toStdString();
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(second))) << said.toStdString();
        // Each named with its reason: its frame count.
        EXPECT_EQ(said.count(QString::number(kTinyFrames)), 2) << said.toStdString();
        // The file that opens is shown; a series with nothing else leaves no window.
        ASSERT_EQ(app->Documents().size(), withImage ? 1u : 0u);
        if (withImage) {
            EXPECT_EQ(app->Documents().front()->GetSeries().GetFrameCount(), 1u);
        }
        app.reset();
        Settle();
    }
}

// The disc's second file, listed when it read, is then written again with elements the reader
// refuses: opened from the browser, the series shows the first and names the second with what was
// too much.
TEST_F(BrowserRefusals, AFileRefusedForItsElementsIsNamedWithWhatWasTooMuch)
{
    crafted::Stream deep;
    for (int i = 0; i < 500; ++i)
        deep.Header(0x0040, 0x0275, "SQ", 0xFFFFFFFF).Item(0xFFFFFFFF);
    crafted::Stream undefinedOb;
    undefinedOb.Header(0x0021, 0x1010, "OB", 0xFFFFFFFF).Raw(QByteArray(16, 'x'));
    const struct
    {
        const char* name;
        QByteArray elements;
        QString reason;
    } cases[] = {
        {"500 nested sequences", deep.bytes, "its sequences are nested more than 64 deep"},
        {"an OB value of undefined length", undefinedOb.bytes,
         "its element (0021,1010) of VR OB has an undefined length, which only a sequence or the pixel data may have"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(disc.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(disc.filePath("IMG")));
        ASSERT_FALSE(Write("IM1", 1, false).isEmpty());
        ASSERT_FALSE(Write("IM2", 2, false).isEmpty());
        ASSERT_TRUE(WriteDicomdir());
        const QString refused = Write("IM2", 2, false, c.elements);
        ASSERT_FALSE(refused.isEmpty());
        messages.shown.clear();
        opened = false;
        OpenTheSeries();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(messages.shown.size(), 1u) << messages.Texts().join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(messages.shown.front().text,
                  "\"" + QDir::toNativeSeparators(refused) + "\" did not open: " + c.reason + "    ");
        ASSERT_EQ(app->Documents().size(), 1u);
        EXPECT_EQ(app->Documents().front()->GetSeries().GetFrameCount(), 1u);
        app.reset();
        Settle();
    }
}
