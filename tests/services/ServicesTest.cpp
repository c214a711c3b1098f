// The small services the document layer calls: message boxes, help, profile, application state,
// main frame access, memory figure and progress windows.
#include "services/CommandTable.h"
#include "services/Help.h"
#include "services/IProgress.h"
#include "services/MCAppState.h"
#include "services/MemoryInfo.h"
#include "services/MessageBox.h"
#include "services/Profile.h"

#include "common/FakeDocumentView.h"
#include "common/FakeFileChooser.h"
#include "common/FakeMainFrame.h"
#include "common/FakeProgress.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

// A responder with an entry in answers returns that entry for the matching string id. The second
// call's id has no entry and still comes back Ok. Every call is also recorded in shown, in call
// order, with its text, buttons and icon unchanged.
TEST(MessageBox, ResponderAnswersByStringIdAndSeesTheMessage)
{
    // Creating RecordingMessages is the only step that sends the ShowMessage calls below to it. No
    // install call follows, so it takes effect from construction to the end of this scope.
    RecordingMessages messages;
    messages.answers[33799] = MessageResult::No;
    EXPECT_EQ(ShowMessage(33799, QStringLiteral("Overwrite?    "), MessageButtons::YesNo, MessageIcon::Question),
        MessageResult::No);
    EXPECT_EQ(ShowMessage(33771, QStringLiteral("Memory allocation error    "), MessageButtons::Ok, MessageIcon::Error),
        MessageResult::Ok);
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("Overwrite?    "));  // trailing blanks kept
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(messages.shown[1].icon, MessageIcon::Error);
    EXPECT_EQ(messages.Ids(), (std::vector<int>{33799, 33771}));
}

TEST(MessageBox, WithoutResponderTheFirstButtonAnswers)
{
    // This test needs no responder left over from earlier tests; if one were still installed, it
    // would give the answers instead of the first-button default checked here.
    ASSERT_EQ(GetMessageResponder(), nullptr);
    const struct
    {
        MessageButtons buttons;
        MessageResult result;
        int windowsValue;
    } cases[] = {
        {MessageButtons::Ok, MessageResult::Ok, 1},
        {MessageButtons::OkCancel, MessageResult::Ok, 1},
        {MessageButtons::YesNo, MessageResult::Yes, 6},
        {MessageButtons::YesNoCancel, MessageResult::Yes, 6},
        {MessageButtons::RetryCancel, MessageResult::Retry, 4},
        {MessageButtons::AbortRetryIgnore, MessageResult::Abort, 3},
    };
    for (const auto& c : cases)
    {
        // No icon is passed here, so the call relies on ShowMessage's default icon argument.
        const MessageResult r = ShowMessage(0, QStringLiteral("x"), c.buttons);
        EXPECT_EQ(r, c.result);
        // The enum's numeric value must equal windowsValue, so code that converts a result to int
        // sees exactly these numbers, for example 6 for Yes.
        EXPECT_EQ(static_cast<int>(r), c.windowsValue);
    }
}

TEST(Help, ShowsAShortMessageNamingTheTopic)
{
    RecordingMessages messages;
    // Help goes through the same message service as ShowMessage, so the recorder sees one
    // Information box. Its text must contain the topic's number as digits.
    ShowHelp(kHelpPixelSpacing);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Information);
    EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("131346")));
}

TEST(Profile, ReadsAndWritesTheInstalledStore)
{
    // ScopedServices supplies the profile store that the free GetProfile and WriteProfile
    // functions read and write for as long as it lives.
    ScopedServices services;
    // A missing key reads as an empty string, and GetProfileInt returns the caller's default, here
    // 75.
    EXPECT_EQ(GetProfileString(QStringLiteral("Settings"), QStringLiteral("JPEG Export Directory")), QString());
    EXPECT_EQ(GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Quality"), 75), 75);
    WriteProfileString(QStringLiteral("CTDetails"), QStringLiteral("1"), QStringLiteral("Kv: |24|96| kV"));
    WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("Quality"), 90);
    // The free writers land directly in the installed store, so reading that store back shows the
    // same values.
    EXPECT_EQ(services.store->GetString(QStringLiteral("CTDetails"), QStringLiteral("1"), QString()), QStringLiteral("Kv: |24|96| kV"));
    EXPECT_EQ(services.store->GetInt(QStringLiteral("Settings"), QStringLiteral("Quality"), 0), 90);
    EXPECT_EQ(GetProfileInt(QStringLiteral("Settings"), QStringLiteral("Quality"), 75), 90);
    EXPECT_EQ(&GetProfileStore(), services.store.get());
}

// OnIdle resets any cine mode to kCineNone unless the tool is kToolCineRunning. A running cine
// tool keeps kCineLoop, and kCineNone stays none either way.
TEST(MCAppState, IdleEndsTheCineModeUnlessTheCineToolRuns)
{
    const struct
    {
        int toolMode;
        int cineBefore;
        int cineAfter;
    } cases[] = {
        {kToolCineRunning, kCineLoop, kCineLoop},
        {kToolPan, kCineLoop, kCineNone},
        {kToolDistance, kCineSweep, kCineNone},
        {kToolCineRunning, kCineNone, kCineNone},
    };
    for (const auto& c : cases)
    {
        // A fresh state for each case keeps one case's tool or cine mode from carrying into the
        // next.
        MCAppState state;
        state.toolMode = c.toolMode;
        state.cineMode = c.cineBefore;
        state.OnIdle();
        EXPECT_EQ(state.cineMode, c.cineAfter) << c.toolMode;
    }
}

TEST(MCAppState, SelectingAToolTellsTheMainFrameWhenThereIsOne)
{
    ScopedServices services;
    GetAppState().toolMode = kToolCineRunning;
    GetAppState().SelectTool(kToolPan);  // no main frame: nothing to tell
    EXPECT_EQ(services.state.toolMode, kToolPan);
    // Without a main frame there is also no active document to report.
    EXPECT_EQ(GetActiveDocument(), nullptr);

    // Constructing the frame is enough to make GetMainFrame return it, as the next line checks.
    FakeMainFrame frame;
    EXPECT_EQ(GetMainFrame(), &frame);
    GetAppState().SelectTool(kToolDistance);
    EXPECT_EQ(services.state.toolMode, kToolDistance);
    // Exactly one call: the SelectTool before the frame existed told no one, and the one after
    // told the frame once.
    EXPECT_EQ(frame.calls, QStringList{QStringLiteral("OnToolChanged")});
    GetAppState().SetMeasurementFontFace(QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(services.state.measurementFont.face, QStringLiteral("DejaVu Sans"));
    // Display switches start on.
    EXPECT_EQ(services.state.showOverlayText + services.state.showAnnotations + services.state.showMeasurements
            + services.state.showOverlayPlanes,
        4);
}

TEST(MCAppState, ToolFontsStartFromTheOptions)
{
    // A memory store holds only the keys set below, so every other option falls back to its
    // default.
    auto store = CSettingsStore::CreateMemoryStore();
    const QString section = QStringLiteral("UserOptions");
    store->SetInt(section, QStringLiteral("AnnoHeight"), 20);
    store->SetInt(section, QStringLiteral("AnnoWeight"), 700);
    store->SetInt(section, QStringLiteral("AnnoUnderline"), 1);
    store->SetString(section, QStringLiteral("AnnoCharFont"), QStringLiteral("DejaVu Sans"));
    store->SetInt(section, QStringLiteral("DAnnoColor"), 0x00FF00);
    store->SetInt(section, QStringLiteral("MeasWeight"), 401);
    store->SetInt(section, QStringLiteral("MeasItalic"), 1);
    store->SetInt(section, QStringLiteral("DDistColor"), 0x123456);
    store->SetInt(section, QStringLiteral("DAngleColor"), 0x654321);
    MCUserOptions options(store.get());
    MCAppState state;
    state.LoadToolFonts(options);
    EXPECT_EQ(state.annotationFont.face, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(state.annotationFont.height, 20);
    EXPECT_EQ(state.annotationFont.bold, 1);
    EXPECT_EQ(state.annotationFont.italic, 0);
    EXPECT_EQ(state.annotationFont.underline, 1);
    EXPECT_EQ(state.annotationFont.color, 0x00FF00u);
    // Neither a measurement face nor a height was stored, so the defaults Verdana and 12 apply.
    EXPECT_EQ(state.measurementFont.face, QStringLiteral("Verdana"));
    EXPECT_EQ(state.measurementFont.height, 12);
    EXPECT_EQ(state.measurementFont.bold, 1);
    EXPECT_EQ(state.measurementFont.italic, 1);
    EXPECT_EQ(state.measurementFont.distanceColor, 0x123456u);
    EXPECT_EQ(state.measurementFont.angleColor, 0x654321u);
    // Changing the options does nothing to the state until LoadToolFonts runs again.
    options.measFont.weight = 400;
    state.LoadToolFonts(options);
    EXPECT_EQ(state.measurementFont.bold, 0);
}

TEST(MemoryInfo, UsableMemoryIsTheProvidersFigureOverOnePointTwoFive)
{
    {
        ScopedMemoryProvider memory(100.0);
        // Usable memory is the provider's figure divided by 1.25: 100 / 1.25 = 80.
        EXPECT_DOUBLE_EQ(GetUsableMemoryMB(), 80.0);
    }
    {
        ScopedMemoryProvider memory(0.0);  // forces low-memory loading
        EXPECT_DOUBLE_EQ(GetUsableMemoryMB(), 0.0);
    }
    {
        ScopedMemoryProvider memory(std::nullopt);  // unknown is never 0
        EXPECT_TRUE(std::isinf(GetUsableMemoryMB()));
    }
    // The system's own figure: positive and finite on any machine that runs the tests, and the
    // same as MemAvailable (or the cgroup room) read directly.
    const auto bytes = ReadAvailableMemoryBytes();
    // The direct reader must produce a figure on the test machine; otherwise the comparison below
    // would mean nothing.
    ASSERT_TRUE(bytes.has_value());
    const double usable = GetUsableMemoryMB();
    EXPECT_GT(usable, 0.0);
    // Bytes become MB by dividing by 1048576, then by 1.25 as above; 8 GiB available, for example,
    // gives 8192 / 1.25 = 6553.6.
    EXPECT_NEAR(usable, double(*bytes) / 1048576.0 / 1.25, 256.0);  // memory moves while we look
}

TEST(Progress, FactoryMakesTheWindowsTheOperationDrives)
{
    {
        // Without a factory a silent window answers: shown, never cancelled.
        auto silent = CreateProgress(ProgressKind::WaitCancel);
        ASSERT_TRUE(silent);
        EXPECT_TRUE(silent->IsShown());
        silent->SetRange(0, 3);
        silent->PumpWaitingMessages();
        EXPECT_FALSE(silent->IsCancelled());
    }
    // From here on CreateProgress asks the factory. With cancelAtPump set to 2, IsCancelled turns
    // true after the second PumpWaitingMessages.
    FakeProgressFactory factory;
    factory.cancelAtPump = 2;
    {
        auto progress = CreateProgress(ProgressKind::WaitForDicomDir);
        progress->SetRange(IProgress::kInner, 4);
        int steps = 0;
        // steps counts finished iterations. Iterations 0 and 1 each pump, the second pump cancels,
        // and the check before i = 2 ends the loop with steps = 2.
        for (int i = 0; i < 4 && !progress->IsCancelled(); ++i, ++steps)
        {
            progress->SetPosition(IProgress::kInner, i);
            progress->SetText(IProgress::kInner, QStringLiteral("Open File %1 from 4 Files").arg(i + 1));
            progress->PumpWaitingMessages();
        }
        EXPECT_EQ(steps, 2);
    }
    // The silent window above was made without the factory, so only the window from the loop is
    // recorded.
    ASSERT_EQ(factory.made.size(), 1u);
    const FakeProgressRecord& record = *factory.made[0];
    EXPECT_EQ(record.kind, ProgressKind::WaitForDicomDir);
    // The window was destroyed when its block ended, but the record outlives it so its history can
    // still be checked.
    EXPECT_TRUE(record.destroyed);
    // The last text is from the second iteration (i = 1, shown as 2), because the loop stopped
    // before a third.
    EXPECT_EQ(record.LastText(IProgress::kInner), QStringLiteral("Open File 2 from 4 Files"));
    EXPECT_EQ(record.ranges.at(IProgress::kInner), 4);
}

// Each menu and bar lists the commands placed there and its submenus, ordered by position, with a
// separator between position hundreds: checked against the places read straight off each row.
TEST(CommandTable, EveryPlaceListsItsEntriesByPositionWithSeparatorsBetweenGroups)
{
    std::set<QString> places;
    // name -> position -> what sits there, in table order
    std::map<QString, std::multimap<int, QString>> expected;
    // Each place string is either a name or a name followed by '@' and a position. For example,
    // "X@205" goes into X at 205, and a bare name goes in at position 0.
    for (const MCCommandInfo& row : commands::Table())
        for (const QString& where : row.places) {
            const qsizetype at = where.lastIndexOf(QLatin1Char('@'));
            const QString name = at < 0 ? where : where.left(at);
            places.insert(name);
            // A multimap keeps several entries at the same position in the order they were
            // inserted, which is table order, so the ordering among duplicates is checked as well.
            expected[name].emplace(at < 0 ? 0 : where.mid(at + 1).toInt(), QString::number(row.id));
        }
    for (const MCMenuInfo& menu : commands::Menus()) {
        places.insert(menu.path);
        const qsizetype slash = menu.path.lastIndexOf(QLatin1Char('/'));
        // A menu path containing '/' is listed as a submenu entry of the path before the last
        // slash. A top-level menu is a place but no entry.
        if (slash >= 0)
            expected[menu.path.left(slash)].emplace(menu.position, QStringLiteral("menu ") + menu.path);
    }
    for (const MCBarInfo& bar : commands::Bars())
        places.insert(QStringLiteral("bar%1").arg(bar.resource));
    // A name no row uses must give an empty layout, not fail.
    places.insert(QStringLiteral("no such place"));
    // This keeps an empty or unread table from passing the test without checking anything.
    ASSERT_GT(places.size(), 20u);

    int entries = 0;
    for (const QString& place : places) {
        SCOPED_TRACE(place.toStdString());
        std::vector<QString> want;
        int previous = -1;
        for (const auto& [position, what] : expected[place]) {
            // A separator appears whenever the hundreds digit changes between neighbours: 110 then
            // 205 gets one, 110 then 150 does not. previous = -1 stops one from being added before
            // the first entry.
            if (previous >= 0 && position / 100 != previous / 100)
                want.push_back(QStringLiteral("separator"));
            want.push_back(what);
            previous = position;
        }
        std::vector<QString> got;
        for (const MCPlaceEntry& entry : commands::Layout(place))
            got.push_back(entry.separator           ? QStringLiteral("separator")
                          : !entry.submenu.isEmpty() ? QStringLiteral("menu ") + entry.submenu
                                                     : QString::number(entry.id));
        EXPECT_EQ(got, want);
        // Asked again, the same.
        EXPECT_EQ(commands::Layout(place).size(), got.size());
        entries += int(got.size());
    }
    // The total confirms that the layouts were not all empty.
    EXPECT_GT(entries, 100);
}
