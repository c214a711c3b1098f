// The progress window of an open that loads several series is titled for what is opened: the
// series of a folder of files, or the series a DICOMDIR lists.
#include "common/MainWindowJourney.h"

#include "document/ui/MCProgressDialog.h"
#include "document/ui/ProgressWindows.h"
#include "services/IProgress.h"

namespace
{
// The titles of the progress windows shown while it lives, in order.
class ShownProgressTitles : public QObject
{
public:
    ShownProgressTitles() { QCoreApplication::instance()->installEventFilter(this); }
    ~ShownProgressTitles() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<MCProgressDialog*>(watched); dialog && dialog->isWindow())
                titles << dialog->windowTitle();
        return false;
    }
    QStringList titles;
};

class ProgressTitles : public journey::MainWindowJourney
{
protected:
    void SetUp() override
    {
        MainWindowJourney::SetUp();
        ASSERT_TRUE(files.isValid());
        QString error;
        ASSERT_TRUE(journey::MakeDcmmkdirDisc(files.path(), &error)) << error.toStdString();
        ASSERT_TRUE(Start(files.filePath(QStringLiteral("IMAGES"))));
        m_previous = SetProgressFactory({});
        InstallProgressWindows();
    }
    void TearDown() override
    {
        SetProgressFactory(m_previous);
        MainWindowJourney::TearDown();
    }
    QTemporaryDir files;

private:
    ProgressFactory m_previous;
};

TEST_F(ProgressTitles, AFolderAndADicomdirEachHaveTheirOwn)
{
    {
        ShownProgressTitles shown;
        ASSERT_NE(app->OpenDocumentFile(files.filePath(QStringLiteral("IMAGES"))), nullptr);
        Settle();
        EXPECT_EQ(shown.titles, QStringList{QStringLiteral("Open folder contents")});
    }
    {
        ShownProgressTitles shown;
        ASSERT_NE(app->OpenDocumentFile(files.filePath(QStringLiteral("DICOMDIR"))), nullptr);
        Settle();
        EXPECT_EQ(shown.titles, QStringList{QStringLiteral("Open DICOMDIR contents")});
    }
    EXPECT_EQ(app->Documents().size(), 4u);
}
} // namespace
