// The real message boxes and file choosers behind the services, driven offscreen: what they show
// and what they answer.
#include "services/FileChooser.h"
#include "services/MessageBox.h"
#include "services/ui/MCFileDialogChooser.h"
#include "services/ui/MCMessageBoxResponder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// Runs `act` on the modal window as soon as the nested loop shows it.
template <typename Window>
void WhenShown(std::function<void(Window*)> act)
{
    // The lambda is queued before the blocking call, so it runs inside the nested event loop that
    // the modal window starts. If no modal window is found, the assertion returns from the lambda
    // without calling act.
    QTimer::singleShot(0, [act] {
        auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        act(window);
    });
}

// Installs a real message box responder for its lifetime and restores the previous one on
// destruction, so later tests see the responder they expect, for example none.
class InstalledResponder
{
public:
    // m_responder is declared before m_previous, so it is constructed first, and
    // SetMessageResponder returns the responder it replaces.
    InstalledResponder() : m_previous(SetMessageResponder(&m_responder)) {}
    ~InstalledResponder() { SetMessageResponder(m_previous); }

private:
    MCMessageBoxResponder m_responder;
    IMessageResponder* m_previous;
};
} // namespace

TEST(MessageBoxResponder, ShowsTheTextIconAndButtonsAndAnswersWithThePressedOne)
{
    InstalledResponder installed;
    const struct
    {
        MessageButtons buttons;
        MessageIcon icon;
        QMessageBox::StandardButtons shown;
        QMessageBox::Icon qicon;
        QMessageBox::StandardButton press;
        MessageResult result;
    } cases[] = {
        {MessageButtons::Ok, MessageIcon::Error, QMessageBox::Ok, QMessageBox::Critical, QMessageBox::Ok, MessageResult::Ok},
        {MessageButtons::YesNo, MessageIcon::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Question,
            QMessageBox::No, MessageResult::No},
        {MessageButtons::YesNoCancel, MessageIcon::Warning, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
            QMessageBox::Warning, QMessageBox::Cancel, MessageResult::Cancel},
        {MessageButtons::OkCancel, MessageIcon::Information, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Information,
            QMessageBox::Ok, MessageResult::Ok},
        {MessageButtons::RetryCancel, MessageIcon::None, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::NoIcon,
            QMessageBox::Retry, MessageResult::Retry},
        {MessageButtons::AbortRetryIgnore, MessageIcon::Error, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
            QMessageBox::Critical, QMessageBox::Ignore, MessageResult::Ignore},
    };
    for (const auto& c : cases)
    {
        QString seenText;
        QMessageBox::StandardButtons seenButtons;
        QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
        QString seenName;
        // The lambda reads c and the seen variables by reference; they stay alive because
        // ShowMessage blocks until the box is answered.
        WhenShown<QMessageBox>([&](QMessageBox* box) {
            seenText = box->text();
            seenButtons = box->standardButtons();
            seenIcon = box->icon();
            seenName = box->objectName();
            QTest::mouseClick(box->button(c.press), Qt::LeftButton);
        });
        const MessageResult result = ShowMessage(33798, QStringLiteral("3 file(s) not found    "), c.buttons, c.icon);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(seenText, QStringLiteral("3 file(s) not found    "));
        EXPECT_EQ(seenButtons, c.shown);
        EXPECT_EQ(seenIcon, c.qicon);
        // The box's object name is "msg" followed by the string id passed to ShowMessage.
        EXPECT_EQ(seenName, QStringLiteral("msg33798"));
    }
}

TEST(MessageBoxResponder, EscapeAnswersOkOrCancel)
{
    InstalledResponder installed;
    for (const auto& [buttons, result] : {std::pair{MessageButtons::Ok, MessageResult::Ok},
             std::pair{MessageButtons::YesNoCancel, MessageResult::Cancel}, std::pair{MessageButtons::OkCancel, MessageResult::Cancel}})
    {
        // Escape answers Ok on an Ok-only box and Cancel on boxes that have a Cancel button.
        WhenShown<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
        EXPECT_EQ(ShowMessage(0, QStringLiteral("x"), buttons, MessageIcon::Warning), result);
    }
}

TEST(FileDialogChooser, SaveDialogTakesFolderFiltersSuffixAndButtonText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MCFileDialogChooser chooser;
    // SetFileChooser returns the chooser it replaces, which is put back at the end of the test.
    IFileChooser* previous = SetFileChooser(&chooser);

    FileChooserRequest request;
    request.kind = FileChooserRequest::SaveFile;
    request.id = 3190;
    request.caption = QStringLiteral("Export");
    request.folder = dir.path();
    request.fileName = QStringLiteral("frame");
    request.defaultSuffix = QStringLiteral("png");
    request.okCaption = QStringLiteral("Export");
    request.filters = QStringList{QStringLiteral("JPEG (*.jpg)"), QStringLiteral("PNG (*.png)")};
    // filterIndex 1 selects the second filter, PNG, as the dialog's check below confirms.
    request.filterIndex = 1;

    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QString folder;
    QString filter;
    QString okText;
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        mode = dialog->acceptMode();
        folder = dialog->directory().absolutePath();
        filter = dialog->selectedNameFilter();
        okText = dialog->labelText(QFileDialog::Accept);
        // The dialog is named "chooser" followed by the request id.
        EXPECT_EQ(dialog->objectName(), QStringLiteral("chooser3190"));
        static_cast<QDialog*>(dialog)->accept();
    });
    const FileChooserResult result = ChooseFile(request);
    EXPECT_EQ(mode, QFileDialog::AcceptSave);
    EXPECT_EQ(folder, QDir(dir.path()).absolutePath());
    EXPECT_EQ(filter, QStringLiteral("PNG (*.png)"));
    EXPECT_EQ(okText, QStringLiteral("Export"));
    ASSERT_TRUE(result.accepted);
    // The default suffix is appended to "frame", and the path is given as absolute within the
    // requested folder.
    EXPECT_EQ(result.path(), QDir(dir.path()).absoluteFilePath(QStringLiteral("frame.png")));
    EXPECT_EQ(result.filterIndex, 1);

    // Declined: nothing chosen.
    WhenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    const FileChooserResult declined = ChooseFile(request);
    EXPECT_FALSE(declined.accepted);
    EXPECT_TRUE(declined.paths.isEmpty());
    SetFileChooser(previous);
}

TEST(FileDialogChooser, FolderAndOpenChoosers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("DATA")));
    QFile file(dir.filePath(QStringLiteral("DICOMDIR")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    MCFileDialogChooser chooser;

    FileChooserRequest folder;
    folder.kind = FileChooserRequest::Folder;
    folder.folder = dir.path();
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        dialog->selectFile(dir.filePath(QStringLiteral("DATA")));
        static_cast<QDialog*>(dialog)->accept();
    });
    // Choose is called on the chooser directly, so no installation is needed here.
    const FileChooserResult chosenFolder = chooser.Choose(folder);
    ASSERT_TRUE(chosenFolder.accepted);
    EXPECT_EQ(QDir(chosenFolder.path()).dirName(), QStringLiteral("DATA"));

    FileChooserRequest open;
    open.kind = FileChooserRequest::OpenFile;
    open.folder = dir.path();
    WhenShown<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        dialog->selectFile(QStringLiteral("DICOMDIR"));
        static_cast<QDialog*>(dialog)->accept();
    });
    const FileChooserResult opened = chooser.Choose(open);
    ASSERT_TRUE(opened.accepted);
    EXPECT_EQ(opened.path(), QDir(dir.path()).absoluteFilePath(QStringLiteral("DICOMDIR")));
}

TEST(MessageBoxResponder, ParentClosedWhileTheBoxRunsIsNoDoubleFree)
{
    InstalledResponder installed;
    auto* parent = new QWidget;
    parent->show();
    // The box takes the active window as its parent, which this test depends on.
    QApplication::setActiveWindow(parent);
    ASSERT_EQ(QApplication::activeWindow(), parent);
    bool parentOfBox = false;
    WhenShown<QMessageBox>([&parentOfBox, parent](QMessageBox* box) {
        parentOfBox = box->parentWidget() == parent;
        delete parent;  // takes the box with it
    });
    // The box is deleted along with its parent before anyone presses a button, and ShowMessage
    // then returns Cancel.
    EXPECT_EQ(ShowMessage(0, QStringLiteral("x"), MessageButtons::YesNo, MessageIcon::Question), MessageResult::Cancel);
    EXPECT_TRUE(parentOfBox);
}

namespace
{
// The told boxes shown now.
std::vector<QMessageBox*> ToldBoxes()
{
    // Collects visible message boxes named for id 33797, the id that the test below tells, so
    // boxes from other ids are not counted.
    std::vector<QMessageBox*> boxes;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible() && box->objectName() == "msg33797")
            boxes.push_back(box);
    return boxes;
}

bool CentredOn(const QWidget& box, const QWidget& owner)
{
    const QPoint d = box.frameGeometry().center() - owner.frameGeometry().center();
    // A tolerance of one pixel on each axis allows for rounding when a size is odd.
    return std::abs(d.x()) <= 1 && std::abs(d.y()) <= 1;
}
} // namespace

// A message told without waiting: counted as shown, up when the call returns, owned by the main
// window or by the modal window the user is in (never by a modeless one), centred on its owner
// unless that covers a window shown above the owner, which it then keeps clear of (another told
// box is no such window: the boxes stack where boxes come).
TEST(MessageBoxResponder, ATellIsCountedUpAtOnceOverItsOwnerAndMovedOnlyOffWhatItCovers)
{
    InstalledResponder installed;
    QMainWindow main;
    // Sizes 760 by 560 with its centre at about (400, 300); the "above" rectangles are placed
    // relative to the owner.
    main.setGeometry(20, 20, 760, 560);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    enum class Active
    {
        Main,
        Modeless,  // a modeless window of the main window's
        Modal      // a modal window over the main window, the user in it
    };
    const struct
    {
        const char* name;
        Active active;
        QRect above;  // a window shown above the owner (relative to it); empty: none
        bool centred;
        // When true, a box with id 0 is told first, so the box with id 33797 comes up while
        // another told box is shown.
        bool boxUp = false;  // a told box is up already
    } cases[] = {
        {"the main window alone", Active::Main, {}, true},
        {"a window above the main window, in its corner", Active::Main, {0, 0, 120, 60}, true},
        {"a window above the main window, over its centre", Active::Main, {280, 230, 200, 100}, false},
        {"a modeless window active", Active::Modeless, {}, true},
        {"a modal window alone", Active::Modal, {}, true},
        {"a modal window with a window above it over its centre", Active::Modal, {180, 130, 160, 80}, false},
        {"another told box up over the main window's centre", Active::Main, {}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> other;
        if (c.active != Active::Main) {
            other = std::make_unique<QDialog>(&main);
            // A modal window over the middle of the main window; a modeless one in its corner.
            const QRect corner(main.geometry().topLeft() + QPoint(580, 440), QSize(160, 100));
            // The modal window is the main window inset by 100 on each side and covers its middle.
            // A modeless window sits in the corner and does not become the owner.
            other->setGeometry(c.active == Active::Modal ? main.geometry().adjusted(100, 100, -100, -100) : corner);
            other->setModal(c.active == Active::Modal);
            other->show();
            other->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(other.get()));
        } else {
            main.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
        }
        // Only a modal window takes ownership of the box; a modeless one leaves the main window as
        // owner.
        QWidget& owner = c.active == Active::Modal ? static_cast<QWidget&>(*other) : static_cast<QWidget&>(main);
        std::unique_ptr<QDialog> above;
        if (!c.above.isEmpty()) {
            // In the corner case, 0 to 120 by 0 to 60 stays clear of the owner's centre, so the
            // box stays centred. In the second main-window case, 280 to 480 by 230 to 330 contains
            // the centre at (380, 280), so the box must move.
            above = std::make_unique<QDialog>(&owner);
            above->setGeometry(c.above.translated(owner.geometry().topLeft()));
            above->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(above.get()));
        }
        // The user is where they were.
        QWidget* active = c.active == Active::Main ? static_cast<QWidget*>(&main) : other.get();
        // Showing the other windows may change the active window, so activation is restored before
        // telling.
        QApplication::setActiveWindow(active);
        ASSERT_EQ(QApplication::activeWindow(), active);
        QPointer<QMessageBox> first;
        if (c.boxUp) {
            TellMessage(0, QStringLiteral("Earlier words    "));
            // A box told with id 0 is named "msg0" and is a child of the active window.
            first = QApplication::activeWindow()->findChild<QMessageBox*>(QStringLiteral("msg0"));
            ASSERT_NE(first, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(first.data()));
            // The first box may have taken activation, so it is handed back before the second
            // tell.
            QApplication::setActiveWindow(active);
        }
        const unsigned long long before = ShownMessageCount();
        TellMessage(33797, QStringLiteral("Could not open file    "), MessageIcon::Error);
        // The count rises during TellMessage itself, before any answer.
        EXPECT_EQ(ShownMessageCount(), before + 1);
        const std::vector<QMessageBox*> boxes = ToldBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        const QPointer<QMessageBox> box = boxes.front();
        EXPECT_EQ(box->text(), QStringLiteral("Could not open file    "));
        EXPECT_EQ(box->parentWidget(), &owner);
        // It holds no window's input back.
        EXPECT_NE(QApplication::activeModalWidget(), box.data());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.data()));
        // The window system also sees the owner as the box's transient parent.
        EXPECT_EQ(box->windowHandle()->transientParent(), owner.windowHandle());
        EXPECT_EQ(CentredOn(*box, owner), c.centred)
            << box->frameGeometry().center().x() << "," << box->frameGeometry().center().y();
        if (above) {
            EXPECT_FALSE(box->frameGeometry().intersects(above->frameGeometry()));
        }
        // Answered, it goes.
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        // Pressing Ok closes the box, and it is deleted, which clears the QPointer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }));
        // When no first box was told, first is null and this delete does nothing.
        delete first.data();
    }
}
