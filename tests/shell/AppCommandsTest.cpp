// The application's small commands: clipboard, calculator, mail and web addresses; and the
// level/window presets applied to a CT document by command id.
#include "shell/AppCommands.h"
#include "shell/WindowPresetCommands.h"

#include "common/FakeMainFrame.h"
#include "common/GuiApp.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "services/MCWindowPresets.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class RecordingUrlOpener final : public IUrlOpener
{
public:
    std::vector<QUrl> opened;
    bool Open(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
};

class RecordingStarter final : public IProcessStarter
{
public:
    QStringList started;
    int broughtForward = 0;
    bool running = false;
    bool startWorks = true;
    bool IsRunning() const override { return running; }
    bool Start(const QString& program) override
    {
        started << program;
        running = startWorks;
        return startWorks;
    }
    void BringForward() override { ++broughtForward; }
};

const QString kCtSmall = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/CT_small.dcm");

} // namespace

TEST(AppCommands, ContactAndWebSiteOpenValidAddresses)
{
    RecordingUrlOpener opener;
    RecordingStarter starter;
    MCAppCommands commands(opener, starter);
    EXPECT_TRUE(commands.OnCommand(MCAppCommands::kCmdContactAuthor));
    EXPECT_TRUE(commands.OnCommand(MCAppCommands::kCmdWebSite));
    ASSERT_EQ(opener.opened.size(), 2u);
    // A "mailto:" address with nothing but the address after the colon.
    EXPECT_TRUE(opener.opened[0].isValid());
    EXPECT_EQ(opener.opened[0].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(opener.opened[0].path(), MCAppCommands::kMakerAddress);
    EXPECT_TRUE(opener.opened[1].isValid());
    EXPECT_EQ(opener.opened[1].scheme(), QStringLiteral("https"));
    EXPECT_FALSE(commands.OnCommand(MCAppCommands::kCmdSystemInfo));

    int abouts = 0;
    commands.runAbout = [&] { ++abouts; };
    MCCommandState state;
    ASSERT_TRUE(commands.OnUpdateCommand(MCAppCommands::kCmdDefaultAnnotations, state));
    EXPECT_FALSE(state.enabled);  // no dialog installed
    EXPECT_TRUE(commands.OnCommand(MCAppCommands::kCmdAppAbout));
    EXPECT_EQ(abouts, 1);
}

TEST(AppCommands, CalculatorStartsOnceBringsForwardAndSaysWhenMissing)
{
    RecordingMessages messages;
    RecordingUrlOpener opener;
    RecordingStarter starter;
    MCAppCommands commands(opener, starter);

    commands.findCalculator = [] { return QString(); };
    commands.OnCommand(MCAppCommands::kCmdCalculator);
    EXPECT_TRUE(starter.started.isEmpty());
    ASSERT_EQ(messages.Texts(), QStringList{MCAppCommands::kNoCalculatorText});

    commands.findCalculator = [] { return QStringLiteral("/usr/bin/galculator"); };
    starter.startWorks = false;
    commands.OnCommand(MCAppCommands::kCmdCalculator);
    EXPECT_EQ(messages.shown.size(), 2u);  // a start that failed is said too

    starter.startWorks = true;
    MCCommandState state;
    commands.OnCommand(MCAppCommands::kCmdCalculator);
    commands.OnCommand(MCAppCommands::kCmdCalculator);
    EXPECT_EQ(starter.started, (QStringList{"/usr/bin/galculator", "/usr/bin/galculator"}));
    EXPECT_EQ(starter.broughtForward, 1);
    ASSERT_TRUE(commands.OnUpdateCommand(MCAppCommands::kCmdCalculator, state));
    EXPECT_TRUE(state.checked);
    starter.running = false;
    commands.OnUpdateCommand(MCAppCommands::kCmdCalculator, state);
    EXPECT_FALSE(state.checked);
}

// Polls a condition until it holds or the bound passes (the started programs are detached: no
// event loop is involved).
template <typename Condition>
bool WaitFor(Condition condition, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

TEST(AppCommands, RealStarterFollowsTheProgramItStarted)
{
    QTemporaryDir dir;
    const QString marks = dir.filePath("marks");
    const QString script = dir.filePath("xcalc");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\nexec </dev/null >/dev/null 2>&1\necho started >> '%1'\nsleep 2\necho ended >> '%1'\n")
                .arg(marks)
                .toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto marksText = [&marks] {
        QFile m(marks);
        return m.open(QIODevice::ReadOnly) ? m.readAll() : QByteArray();
    };

    RecordingUrlOpener opener;
    QProcessStarter starter;
    MCAppCommands commands(opener, starter);
    commands.findCalculator = [&] { return script; };
    EXPECT_FALSE(starter.IsRunning());
    commands.OnCommand(MCAppCommands::kCmdCalculator);
    EXPECT_TRUE(starter.IsRunning());
    // The first program runs (its mark is there) before the command comes again.
    ASSERT_TRUE(WaitFor([&] { return marksText() == "started\n"; }, patience::kEventMs));
    commands.OnCommand(MCAppCommands::kCmdCalculator);
    // The first program's end bounds the wait: a second one would have marked its start by then.
    ASSERT_TRUE(WaitFor([&] { return marksText().endsWith("ended\n"); }, patience::kEventMs));
    EXPECT_EQ(marksText(), QByteArray("started\nended\n"));
}

TEST(AppCommands, EmptyClipboardOnlyWhenItHoldsSomething)
{
    guiapp::Ensure();
    RecordingUrlOpener opener;
    RecordingStarter starter;
    MCAppCommands commands(opener, starter);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    MCCommandState state;
    ASSERT_TRUE(commands.OnUpdateCommand(MCAppCommands::kCmdEmptyClipboard, state));
    EXPECT_FALSE(state.enabled);
    clipboard->setText(QStringLiteral("x"));
    commands.OnUpdateCommand(MCAppCommands::kCmdEmptyClipboard, state);
    EXPECT_TRUE(state.enabled);
    commands.OnCommand(MCAppCommands::kCmdEmptyClipboard);
    EXPECT_TRUE(clipboard->text().isEmpty());
    commands.OnUpdateCommand(MCAppCommands::kCmdEmptyClipboard, state);
    EXPECT_FALSE(state.enabled);
}

TEST(WindowPresetCommands, PresetGivesTheActiveCtItsWindowInModalityUnits)
{
    ScopedServices services;
    FakeMainFrame frame;
    MCWindowPresetList presets;
    presets.SetItems(windowpresets::BuiltIn());
    MCWindowPresetList* previous = SetWindowPresets(&presets);

    COrlinDICOMDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(kCtSmall));
    // Without an active document the command does nothing.
    EXPECT_FALSE(OnWindowPresetCommand(36001));
    frame.activeDocument = &doc;
    frame.Clear();
    EXPECT_TRUE(OnWindowPresetCommand(36001));  // "CT - Lung", level -500, width 1500
    // The file's rescale intercept is -1024 (slope 1): stored value = modality value + 1024.
    const MCWindowLevelState& wl = doc.GetCurrentFrameState()->GetWindowLevel();
    EXPECT_EQ(wl.centre, -500 + 1024);
    EXPECT_EQ(wl.width, 1500);
    // Back in modality units it is the preset's centre again, below zero as above it.
    const int shown = -500;
    EXPECT_EQ(doc.GetWindowCenter(), shown);
    // The main frame is shown the values the preset gave.
    EXPECT_EQ(frame.calls.filter("ShowWindowLevel").last(), QStringLiteral("ShowWindowLevel(-500,1500)"));

    EXPECT_FALSE(OnWindowPresetCommand(36009));  // one past the nine presets
    EXPECT_FALSE(OnWindowPresetCommand(36400));
    EXPECT_FALSE(OnWindowPresetCommand(35999));
    EXPECT_EQ(doc.GetWindowCenter(), shown);

    // The command-bar list: one entry per preset, ids from 36000, none past 36399.
    auto entries = WindowPresetMenuEntries();
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[8], std::make_pair(36008, QStringLiteral("US - Low Contrast")));
    presets.SetItems(std::vector<MCWindowPreset>(450, MCWindowPreset{"P", 1, 2}));
    entries = WindowPresetMenuEntries();
    ASSERT_EQ(entries.size(), 400u);
    EXPECT_EQ(entries.back().first, 36399);
    SetWindowPresets(previous);
}
