// The progress windows, driven offscreen: texts, bars, Cancel, modality and the event pump.
#include "document/ui/MCDlgWait.h"
#include "document/ui/MCDlgWaitCancel.h"
#include "document/ui/MCDlgWaitCancel2.h"
#include "document/ui/MCDlgWaitForDICOMDIR.h"
#include "document/ui/MCDlgWaitProgress.h"
#include "document/ui/ProgressWindows.h"
#include "services/MessagePump.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace
{
const QString kPleaseWait = QStringLiteral("Please wait...");

// The ASSERT stops only this helper, not the calling test, if the window has no Cancel button.
void ClickCancel(MCProgressDialog& dialog)
{
    ASSERT_NE(dialog.CancelButton(), nullptr);
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
}

// The object names tests and the rest of the program find the controls by.
QStringList ControlNames(const QWidget& w)
{
    // Only children whose object names start with "ctl" are collected. The list is sorted so the
    // order of creation does not matter.
    QStringList names;
    for (const QWidget* child : w.findChildren<QWidget*>())
        if (child->objectName().startsWith(QLatin1String("ctl")))
            names << child->objectName();
    names.sort();
    return names;
}
} // namespace

TEST(ProgressDialogs, ControlsAndInitialTextsOfTheFiveWindows)
{
    // Each case gives the expected sorted control names, the initial text of `Text(0)`, and
    // whether a Cancel button exists.
    struct Case
    {
        std::unique_ptr<MCProgressDialog> dialog;
        QStringList controls;
        QString firstText;
        bool cancel;
    };
    Case cases[] = {
        {std::make_unique<MCDlgWait>(), {"ctl1001"}, kPleaseWait, false},
        {std::make_unique<MCDlgWaitProgress>(), {"ctl1001", "ctl1167"}, kPleaseWait, false},
        {std::make_unique<MCDlgWaitCancel>(), {"ctl1001", "ctl1167", "ctl2"}, kPleaseWait, true},
        {std::make_unique<MCDlgWaitCancel2>(), {"ctl1002", "ctl1167", "ctl1168", "ctl1744", "ctl2"}, QString(), true},
        {std::make_unique<MCDlgWaitForDICOMDIR>(), {"ctl1168", "ctl1442", "ctl1580", "ctl1633", "ctl2"}, QString(), true},
    };
    // Every window must show nothing before `Create`, be shown and hold input after it, and be
    // hidden again after `Destroy`.
    for (Case& c : cases)
    {
        MCProgressDialog& d = *c.dialog;
        EXPECT_EQ(ControlNames(d), c.controls) << d.TemplateId();
        EXPECT_EQ(d.Text(0)->text(), c.firstText) << d.TemplateId();
        EXPECT_EQ(d.CancelButton() != nullptr, c.cancel) << d.TemplateId();
        EXPECT_FALSE(d.IsShown()) << "no window before Create";
        EXPECT_FALSE(d.IsCancelled());
        d.Create();
        EXPECT_TRUE(d.IsShown());
        EXPECT_TRUE(d.HoldsInput()) << d.TemplateId();
        d.Destroy();
        EXPECT_FALSE(d.IsShown());
    }
    MCDlgWaitForDICOMDIR dicomDir;
    EXPECT_EQ(dicomDir.windowTitle(), QStringLiteral("Open DICOMDIR contents"));
}

TEST(ProgressDialogs, BarRangesFromStepCounts)
{
    MCDlgWaitCancel2 dialog;
    // Each case gives a step count, the upper bound it yields (steps - 1, with 0 and 1 both giving
    // 0 and the result capped at 0xFFFF), a requested position, and the value shown after clamping
    // into 0..upper. For example, 5 steps give 4, and position 9 shows 4.
    const struct
    {
        int steps;
        int upper;
        int position;
        int shown;
    } cases[] = {
        {1, 0, 0, 0},          // one step: 0..0
        {0, 0, 3, 0},
        {5, 4, 3, 3},
        {5, 4, 9, 4},          // positions stay inside the range
        {5, 4, -2, 0},
        {100000, 0xFFFF, 70000, 0xFFFF},  // the upper bound is a 16-bit value
    };
    // The same table is run over both bars of `MCDlgWaitCancel2`.
    for (int bar = 0; bar < 2; ++bar)
        for (const auto& c : cases)
        {
            dialog.SetRange(bar, c.steps);
            EXPECT_EQ(dialog.BarUpper(bar), c.upper) << c.steps;
            // Each `SetRange` call puts the bar back to 0.
            EXPECT_EQ(dialog.Bar(bar)->value(), 0);
            // Never Qt's busy indicator (a 0..0 bar).
            EXPECT_GT(dialog.Bar(bar)->maximum(), dialog.Bar(bar)->minimum());
            dialog.SetPosition(bar, c.position);
            EXPECT_EQ(dialog.Bar(bar)->value(), c.shown) << c.steps << " " << c.position;
        }
    // Calls for a bar or text the window lacks change nothing.
    MCDlgWaitProgress single;
    // `MCDlgWaitProgress` has one bar and one text, so index 1 is out of range.
    single.SetRange(1, 10);
    single.SetPosition(1, 3);
    single.SetText(1, QStringLiteral("x"));
    EXPECT_EQ(single.BarUpper(1), 0);
    EXPECT_EQ(single.Text(0)->text(), kPleaseWait);
}

TEST(ProgressDialogs, WaitCancelSetsTheCallersFlagOnceAndFreezesItsText)
{
    // The caller's cancellation flag is passed by pointer, and the dialog writes 1 into it on
    // Cancel.
    std::int32_t flag = 0;
    MCDlgWaitCancel dialog(&flag);
    dialog.Create();
    dialog.SetRange(0, 10);
    dialog.SetPosition(0, 2);
    dialog.SetStatusText(QStringLiteral("Reading folder 2"));
    EXPECT_EQ(dialog.Text(0)->text(), QStringLiteral("Reading folder 2"));

    // Cancel sets the flag, disables the button and restores the initial text. It also moves the
    // bar to 9, the top of a 10-step range.
    ClickCancel(dialog);
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(dialog.IsCancelled());
    EXPECT_FALSE(dialog.CancelButton()->isEnabled());
    EXPECT_EQ(dialog.Text(0)->text(), kPleaseWait);
    EXPECT_EQ(dialog.Bar(0)->value(), 9);
    EXPECT_TRUE(dialog.IsShown()) << "the window stays until its operation ends";

    // A second Cancel (button, Escape, close box) changes nothing; later texts are ignored.
    flag = 1;
    ClickCancel(dialog);
    // Escape and the close box are further routes to Cancel. None of them hides the window or
    // writes the flag again.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.close();
    EXPECT_EQ(flag, 1);
    EXPECT_FALSE(dialog.CancelButton()->isEnabled());
    EXPECT_TRUE(dialog.IsShown());
    // After Cancel, both text setters leave "Please wait..." in place.
    dialog.SetStatusText(QStringLiteral("Reading folder 3"));
    dialog.SetText(0, QStringLiteral("Reading folder 4"));
    EXPECT_EQ(dialog.Text(0)->text(), kPleaseWait);
}

TEST(ProgressDialogs, WaitCancel2EscapeResetsBothTextsAndFillsBothBars)
{
    MCDlgWaitCancel2 dialog;
    dialog.Create();
    // Bar 0 gets an upper bound of 2 and bar 1 gets 0. Both still fill to their widget maximum on
    // Escape.
    dialog.SetRange(0, 3);
    dialog.SetRange(1, 1);
    dialog.SetText1(QStringLiteral("Folder 1 from 3"));
    dialog.SetText2(QStringLiteral("image.dcm"));
    EXPECT_EQ(dialog.Text(1)->text(), QStringLiteral("image.dcm"));

    // Escape acts as Cancel here: the first text goes back to "Please wait...", the second is
    // cleared, and both bars are filled.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.IsCancelled());
    EXPECT_FALSE(dialog.CancelButton()->isEnabled());
    EXPECT_EQ(dialog.Text(0)->text(), kPleaseWait);
    EXPECT_EQ(dialog.Text(1)->text(), QString());
    EXPECT_EQ(dialog.Bar(0)->value(), dialog.Bar(0)->maximum());
    EXPECT_EQ(dialog.Bar(1)->value(), dialog.Bar(1)->maximum());
    EXPECT_TRUE(dialog.IsShown());
    // Texts stay frozen after cancelling.
    dialog.SetText1(QStringLiteral("late"));
    dialog.SetText2(QStringLiteral("late"));
    EXPECT_EQ(dialog.Text(0)->text(), kPleaseWait);
    EXPECT_EQ(dialog.Text(1)->text(), QString());
}

// Unlike the other Cancel windows, this one only records the cancel. The button stays enabled, the
// bar and texts keep their values, and later texts are still applied.
TEST(ProgressDialogs, DicomDirCancelOnlySetsTheFlag)
{
    MCDlgWaitForDICOMDIR dialog;
    dialog.Create();
    dialog.SetRange(IProgress::kOuter, 3);
    dialog.SetPosition(IProgress::kOuter, 1);
    dialog.SetText(IProgress::kOuter, QStringLiteral("Open Series 2 from 3"));
    dialog.SetText(IProgress::kInner, QStringLiteral("Open Files"));
    ClickCancel(dialog);
    EXPECT_TRUE(dialog.IsCancelled());
    EXPECT_TRUE(dialog.CancelButton()->isEnabled());
    EXPECT_EQ(dialog.Bar(IProgress::kOuter)->value(), 1);
    EXPECT_EQ(dialog.Text(IProgress::kOuter)->text(), QStringLiteral("Open Series 2 from 3"));
    dialog.SetText(IProgress::kInner, QStringLiteral("Create Images..."));
    EXPECT_EQ(dialog.Text(IProgress::kInner)->text(), QStringLiteral("Create Images..."));
}

TEST(ProgressDialogs, WindowsWithoutCancelIgnoreEscapeAndTheCloseBox)
{
    // A window without a Cancel button ignores Escape and `close()`, so it stays shown and is
    // never marked cancelled.
    MCDlgWaitProgress progress;
    MCDlgWait wait;
    for (MCProgressDialog* d : {static_cast<MCProgressDialog*>(&progress), static_cast<MCProgressDialog*>(&wait)})
    {
        d->Create();
        QTest::keyClick(d, Qt::Key_Escape);
        d->close();
        EXPECT_TRUE(d->IsShown());
        EXPECT_FALSE(d->IsCancelled());
        d->Destroy();
    }
}

TEST(ProgressDialogs, ModalWindowKeepsInputFromOtherWindows)
{
    // The other window must first be shown to take key input, so that its later silence comes from
    // the modal progress window.
    QLineEdit other;
    other.show();
    QApplication::setActiveWindow(&other);
    other.setFocus();
    QTest::keyClick(other.windowHandle(), Qt::Key_A, Qt::NoModifier);
    ASSERT_EQ(other.text(), QStringLiteral("a"));

    MCDlgWaitProgress progress;
    // While the progress window is up, the key press and double-click sent to the other window are
    // dropped, even after pumping, so its text stays "a".
    progress.Create();
    QTest::keyClick(other.windowHandle(), Qt::Key_B, Qt::NoModifier);
    QTest::mouseDClick(other.windowHandle(), Qt::LeftButton);
    progress.PumpWaitingMessages();
    EXPECT_EQ(other.text(), QStringLiteral("a")) << "input to another window while the progress is shown";
    progress.Destroy();
    // After `Destroy`, the other window is made active again, and input reaches it once more ("a"
    // then "c").
    QApplication::setActiveWindow(&other);
    QTest::keyClick(other.windowHandle(), Qt::Key_C, Qt::NoModifier);
    EXPECT_EQ(other.text(), QStringLiteral("ac"));
}

TEST(ProgressDialogs, CancelPressedWhileTheLoopPumpsStopsTheLoop)
{
    MCDlgWaitCancel2 dialog;
    dialog.Create();
    dialog.SetRange(0, 1000);
    // The press arrives as a queued event, handled by the loop's own pump.
    QTimer::singleShot(0, &dialog, [&dialog] { QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton); });
    int steps = 0;
    for (int i = 0; i < 1000; ++i)
    {
        dialog.SetPosition(0, i);
        dialog.SetText1(QStringLiteral("Step %1").arg(i + 1));
        dialog.PumpWaitingMessages();
        ++steps;
        // The loop checks the cancel state after each pump, so it stops as soon as the queued
        // click has been handled, well before 1000 steps.
        if (dialog.IsShown() && dialog.IsCancelled())
            break;
    }
    EXPECT_LT(steps, 1000);
    EXPECT_TRUE(dialog.IsCancelled());
    // The `SetText1` calls made after the cancel do not replace the reset text.
    EXPECT_EQ(dialog.Text(0)->text(), kPleaseWait);
}

TEST(ProgressDialogs, PumpHandlesWhatWaitsAndReturnsOnAnEmptyQueue)
{
    // The free `PumpWaitingMessages` must return at once when no event is pending, instead of
    // blocking.
    PumpWaitingMessages();  // nothing waits: returns at once
    QLabel label;
    bool timerRan = false;
    QTimer::singleShot(0, &label, [&timerRan] { timerRan = true; });
    // One pump must run both the zero-delay timer and the queued call.
    QMetaObject::invokeMethod(&label, [&label] { label.setText(QStringLiteral("posted")); }, Qt::QueuedConnection);
    PumpWaitingMessages();
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(label.text(), QStringLiteral("posted"));
}

TEST(ProgressDialogs, InstalledFactoryShowsTheRealWindows)
{
    // After installation, `CreateProgress` builds real dialogs. The `templates` array lists each
    // kind's template id in the same order as `kinds`.
    InstallProgressWindows();
    const ProgressKind kinds[] = {ProgressKind::Wait, ProgressKind::WaitProgress, ProgressKind::WaitCancel,
        ProgressKind::WaitCancel2, ProgressKind::WaitForDicomDir};
    const int templates[] = {303, 265, 305, 739, 631};
    for (int i = 0; i < 5; ++i)
    {
        // The created window is already shown without a separate `Create` call.
        std::unique_ptr<IProgress> progress = CreateProgress(kinds[i]);
        auto* dialog = dynamic_cast<MCProgressDialog*>(progress.get());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->TemplateId(), templates[i]);
        EXPECT_TRUE(progress->IsShown());
        EXPECT_TRUE(dialog->isVisible());
    }
    // An empty factory is installed so that later tests do not get these real windows.
    SetProgressFactory({});
}
