// The tag editor, the value editor and the slider edit, driven by keys and the mouse.

#include "shell/EditRules.h"
#include "shell/ui/MCEditControls.h"
#include "services/ui/MCEditDisabled.h"
#include "shell/ui/MCSliderButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
// Gives each test its own top-level window with a vertical layout, so the edit under test is a
// real, shown child that can take focus and receive key and mouse events.
struct Host
{
    QWidget window;
    // The layout is built with the window as its parent, which installs it on the window; it is
    // declared after the window, so the window exists before the layout is made.
    QVBoxLayout* layout = new QVBoxLayout(&window);

    template <typename T>
    T* Add()
    {
        // The window parents every added widget, so destroying the Host at the end of a test or
        // loop pass also deletes the edits it holds.
        auto* widget = new T(&window);
        layout->addWidget(widget);
        return widget;
    }
    void Show()
    {
        window.show();
        window.activateWindow();
        // Lets the show and activation take effect before a test sets focus or types, since key
        // events only reach a focused widget in an active window.
        QApplication::processEvents();
    }
};
} // namespace

TEST(TagEditor, TypingKeepsToTheAcceptedForms)
{
    // Each pair is the keys typed and then the text kept: "0x12345" stops at four hex digits,
    // "1234h5" takes nothing after the H, "12h" refuses the H after two digits, and "0X1f" comes
    // out as "0x1F".
    const std::pair<const char*, const char*> cases[] = {
        {"0x1234", "0x1234"}, {"0x12345", "0x1234"}, {"1234h", "1234H"}, {"1234h5", "1234H"},
        {"12h", "12"}, {"x", ""}, {"1x", "1"}, {"ab", "AB"}, {"0X1f", "0x1F"},
    };
    for (const auto& [keys, expected] : cases) {
        // A fresh Host for each case, so no text, selection or focus carries over from the case
        // before.
        Host host;
        MCEditTag* edit = host.Add<MCEditTag>();
        host.Show();
        edit->setFocus();
        QTest::keyClicks(edit, QString::fromLatin1(keys));
        EXPECT_EQ(edit->text(), QString::fromLatin1(expected)) << keys;
    }
}

TEST(TagEditor, ASelectionIsCutBeforeAnyCharacterAndPastedTextIsChecked)
{
    Host host;
    MCEditTag* edit = host.Add<MCEditTag>();
    host.Show();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("12"));
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Z);
    // The refused character still took the selection away, onto the clipboard.
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("12"));

    // Pasting goes through the same forms: a valid number goes in, anything else does not.
    QApplication::clipboard()->setText(QStringLiteral("0x0010"));
    edit->paste();
    EXPECT_EQ(edit->text(), QStringLiteral("0x0010"));
    // The kept text parses as hexadecimal, so 0x0010 reads as 16.
    EXPECT_EQ(ParseTagNumber(edit->text()), 16);
    edit->clear();
    // Five digits are more than the typed forms allow. Unlike typing, which keeps the first four,
    // the paste is refused whole and the edit stays empty.
    QApplication::clipboard()->setText(QStringLiteral("12345"));
    edit->paste();
    EXPECT_EQ(edit->text(), QString());
    QApplication::clipboard()->setText(QStringLiteral("hello"));
    edit->paste();
    EXPECT_EQ(edit->text(), QString());
}

TEST(ValueEditor, EnterEndsTheEditOnceLikeClickingElsewhere)
{
    Host host;
    MCEditValue* edit = host.Add<MCEditValue>();
    host.Show();
    // The spy is attached before the focus moves, so any end reported by the focus loss after
    // Return is counted too. A count of exactly one shows the edit ended only once.
    QSignalSpy ended(edit, &MCEditValue::editEnded);
    edit->setFocus();
    QApplication::processEvents();
    // Stops the test if focus never arrived, since the later focus check would then prove nothing.
    ASSERT_TRUE(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(edit->hasFocus());
}

TEST(DisabledEdit, NeverTakesTheFocus)
{
    Host host;
    MCEditDisabled* edit = host.Add<MCEditDisabled>();
    edit->setText(QStringLiteral("3.5"));
    host.Show();
    // A real mouse click rather than setFocus, so the edit has to refuse focus on its own.
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(edit->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(edit->palette().color(QPalette::Base), edit->palette().color(QPalette::Button));
}

TEST(SliderEdit, InvalidTypingKeepsTheValueAndSelectsTheText)
{
    Host host;
    MCSliderButton* edit = host.Add<MCSliderButton>();
    // With the range 0 to 20, "12" lies inside it and Validate gives 0 for it.
    edit->SetRange(0, 20);
    host.Show();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("12"));
    EXPECT_EQ(edit->Validate(), 0);
    QTest::keyClick(edit, Qt::Key_A);
    // The letter stays in the text, the whole text is selected, the next key replaces it.
    EXPECT_EQ(edit->text(), QStringLiteral("12a"));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("12a"));
    // While all the text is selected, a refused key such as Space leaves it untouched. Only the
    // accepted "7" replaces it.
    QTest::keyClick(edit, Qt::Key_Space);
    EXPECT_EQ(edit->text(), QStringLiteral("12a"));
    QTest::keyClicks(edit, QStringLiteral("7"));
    EXPECT_EQ(edit->text(), QStringLiteral("7"));
}

TEST(SliderEdit, PopupFollowsTheMouseAndKeysAndReportsValues)
{
    Host host;
    MCSliderButton* edit = host.Add<MCSliderButton>();
    edit->SetRange(0, 10);
    edit->setText(QStringLiteral("5"));
    host.Show();
    QSignalSpy values(edit, &MCSliderButton::sliderValue);
    QSignalSpy closed(edit, &MCSliderButton::sliderClosed);
    edit->setFocus();
    // Ctrl with "." opens the popup from the keyboard.
    QTest::keyClick(edit, Qt::Key_Period, Qt::ControlModifier);
    MCSliderPopup* popup = edit->Popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->Value(), 5);
    // The value 5 is halfway along the range 0 to 10, and the thumb reports 50.
    EXPECT_EQ(popup->ThumbPosition(), 50);

    // Left of the track gives the minimum, right of it the maximum.
    QTest::mousePress(popup, Qt::LeftButton, Qt::NoModifier, QPoint(2, 10));
    EXPECT_EQ(popup->Value(), 0);
    // A raw move with the left button held and no button changing, so the popup sees a drag to x
    // 120, past the track's right end.
    QMouseEvent move(QEvent::MouseMove, QPointF(120, 10), popup->mapToGlobal(QPointF(120, 10)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(popup, &move);
    EXPECT_EQ(popup->Value(), 10);
    QTest::keyClick(popup, Qt::Key_Left);
    EXPECT_EQ(popup->Value(), 9);
    QTest::keyClick(popup, Qt::Key_Up);
    // From 9 the first Up reaches 10. The second stays at 10, the maximum.
    QTest::keyClick(popup, Qt::Key_Up);
    EXPECT_EQ(popup->Value(), 10);
    // The press, the drag and the keys each changed the value, so at least three reports are
    // expected, the last of them 10.
    ASSERT_GE(values.count(), 3);
    EXPECT_EQ(values.last().at(0).toInt(), 10);
    EXPECT_EQ(edit->Value(), 10);
    // Escape closes and keeps the value reached; the edit's text is the owner's to change.
    QTest::keyClick(popup, Qt::Key_Escape);
    QApplication::processEvents();
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).toInt(), 10);
    EXPECT_EQ(edit->text(), QStringLiteral("5"));

    // An empty range keeps the value wherever the mouse goes.
    edit->SetRange(0, 0);
    edit->setText(QStringLiteral("0"));
    // The drop button opens the popup just as Ctrl with "." did.
    edit->DropButton()->click();
    ASSERT_NE(edit->Popup(), nullptr);
    EXPECT_EQ(edit->Popup()->ThumbPosition(), 0);
    QTest::mousePress(edit->Popup(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    EXPECT_EQ(edit->Popup()->Value(), 0);
    // Releasing the mouse closes the popup, the second close reported.
    QTest::mouseRelease(edit->Popup(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 10));
    QApplication::processEvents();
    EXPECT_EQ(closed.count(), 2);
}
