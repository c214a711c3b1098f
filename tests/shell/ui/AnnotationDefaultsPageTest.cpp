// The "Annotations" page of the general options: it starts from the options and writes them only
// when the sheet is confirmed.
#include "document/COrlinDICOMDoc.h"
#include "platform/CSettingsStore.h"
#include "services/MCUserOptions.h"
#include "shell/MCCustomColors.h"
#include "shell/ui/MCColorButton.h"
#include "shell/ui/MCDlgAnnotationDefaults.h"
#include "shell/ui/MCGeneralOptionsSheet.h"

#include "common/ChildWidget.h"
#include "common/FakeDocumentView.h"
#include "common/FakeMainFrame.h"
#include "common/ModalDialogs.h"
#include "common/ScopedServices.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
const QString kOptions = QStringLiteral("UserOptions");

class AnnotationDefaultsPage : public ::testing::Test
{
protected:
    AnnotationDefaultsPage()
    {
        options.dAnnoColor = MakeColorRef(0, 255, 0);
        options.annoFont.face = QStringLiteral("DejaVu Sans");
        options.annoFont.height = 12;
        options.annoFont.weight = 400;
        options.annoFont.underline = 1;
        options.fontSizeType = 0;
        options.fontSizeFactor = 30;
    }
    ~AnnotationDefaultsPage() override
    {
        SetUserOptions(previousOptions);
        SetCustomColors(previousColors);
    }


    ScopedServices services;
    // Options attached to the test's store, so what the page writes can be read back by name.
    MCUserOptions options{services.store.get()};
    MCUserOptions* previousOptions = SetUserOptions(&options);
    MCCustomColors colors;
    MCCustomColors* previousColors = SetCustomColors(&colors);
};

TEST_F(AnnotationDefaultsPage, ShowsTheOptions)
{
    MCPPAnnotations page;
    EXPECT_EQ(Control<MCColorButton>(&page, 1242)->GetColor(), MakeColorRef(0, 255, 0));
    QLineEdit* sample = Control<QLineEdit>(&page, 1168);
    EXPECT_EQ(sample->text(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(sample->font().family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(sample->font().pointSize(), 10);
    EXPECT_TRUE(Control<QRadioButton>(&page, 1175)->isChecked());
    QSpinBox* factor = Control<QSpinBox>(&page, 1178);
    EXPECT_EQ(factor->value(), 30);
    EXPECT_FALSE(factor->isEnabled());
    QTest::mouseClick(Control<QRadioButton>(&page, 1176), Qt::LeftButton);
    EXPECT_TRUE(factor->isEnabled());
    QTest::mouseClick(Control<QRadioButton>(&page, 1175), Qt::LeftButton);
    EXPECT_FALSE(factor->isEnabled());

    // The factor stays within 12..80 however it is stepped or typed.
    factor->setEnabled(true);
    factor->setValue(12);
    factor->stepBy(-1);
    EXPECT_EQ(factor->value(), 12);
    factor->setValue(80);
    factor->stepBy(1);
    EXPECT_EQ(factor->value(), 80);
    factor->setValue(100);
    EXPECT_EQ(factor->value(), 80);
}

TEST_F(AnnotationDefaultsPage, OkWritesColourFontAndSizeRule)
{
    // The active view is redrawn with the new defaults.
    FakeMainFrame frame;
    COrlinDICOMDoc document;
    FakeDocumentView view;
    document.SetView(&view);
    frame.activeDocument = &document;
    MCGeneralOptionsSheet sheet;
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("General Options"));
    MCPPAnnotations* page = sheet.GetAnnotationsPage();

    modal::OnNext([](QDialog* dialog) {
        static_cast<QColorDialog*>(dialog)->setCurrentColor(QColor(255, 0, 0));
        dialog->accept();
    });
    QTest::mouseClick(Control<QPushButton>(page, 1243), Qt::LeftButton);   // the label acts as the swatch
    EXPECT_EQ(Control<MCColorButton>(page, 1242)->GetColor(), MakeColorRef(255, 0, 0));

    int openedAt = 0;
    modal::OnNext([&openedAt](QDialog* dialog) {
        auto* fontDialog = qobject_cast<QFontDialog*>(dialog);
        ASSERT_NE(fontDialog, nullptr);
        openedAt = fontDialog->currentFont().pointSize();
        QFont chosen(QStringLiteral("DejaVu Serif"));
        chosen.setPointSize(14);
        chosen.setBold(true);
        fontDialog->setCurrentFont(chosen);
        dialog->accept();
    });
    QTest::mouseClick(Control<QPushButton>(page, 1260), Qt::LeftButton);
    EXPECT_EQ(openedAt, 12);
    QLineEdit* sample = Control<QLineEdit>(page, 1168);
    EXPECT_EQ(sample->text(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(sample->font().pointSize(), 10);   // the sample stays at 10 points

    QTest::mouseClick(Control<QRadioButton>(page, 1176), Qt::LeftButton);
    Control<QSpinBox>(page, 1178)->setValue(80);
    // Nothing reaches the options before OK.
    EXPECT_EQ(options.annoFont.height, 12);
    EXPECT_EQ(view.Count(QStringLiteral("InvalidateView")), 0);
    QTest::mouseClick(Control<QPushButton>(&sheet, 1), Qt::LeftButton);
    EXPECT_EQ(view.Count(QStringLiteral("InvalidateView")), 1);

    EXPECT_EQ(options.dAnnoColor, MakeColorRef(255, 0, 0));
    EXPECT_EQ(options.annoFont.face, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(options.annoFont.height, 14);
    EXPECT_EQ(options.annoFont.weight, 700);
    EXPECT_EQ(options.annoFont.underline, 1);   // not a choice of the font dialog: kept
    EXPECT_EQ(options.fontSizeType, 1);
    EXPECT_EQ(options.fontSizeFactor, 80);

    // Under their names in the store; a factor of 80 is used for this run but reads as 40 next time.
    options.WriteAll();
    EXPECT_EQ(services.store->GetInt(kOptions, QStringLiteral("AnnoHeight"), 0), 14);
    EXPECT_EQ(services.store->GetInt(kOptions, QStringLiteral("DAnnoColor"), 0), 0x0000FF);
    EXPECT_EQ(services.store->GetInt(kOptions, QStringLiteral("FontSizeType"), 0), 1);
    EXPECT_EQ(services.store->GetString(kOptions, QStringLiteral("AnnoCharFont"), {}), QStringLiteral("DejaVu Serif"));
    MCUserOptions nextRun(services.store.get());
    EXPECT_EQ(nextRun.fontSizeFactor, 40);
    EXPECT_EQ(nextRun.annoFont.height, 14);
}

// A stored face this computer lacks: the font dialog opens on some installed family; a size
// chosen there keeps the stored face, another family picked replaces it.
TEST_F(AnnotationDefaultsPage, MissingFaceStaysUnlessAnotherFamilyIsPicked)
{
    options.annoFont.face = QStringLiteral("No Such Face 123");
    // The face the dialog opened on, and the family to pick there (empty: keep it).
    QString opened;
    const auto run = [&](const QString& family) {
        MCGeneralOptionsSheet sheet;
        MCPPAnnotations* page = sheet.GetAnnotationsPage();
        EXPECT_EQ(Control<QLineEdit>(page, 1168)->text(), options.annoFont.face);
        modal::OnNext([&](QDialog* dialog) {
            auto* fontDialog = qobject_cast<QFontDialog*>(dialog);
            ASSERT_NE(fontDialog, nullptr);
            QFont chosen = fontDialog->currentFont();
            opened = chosen.family();
            if (!family.isEmpty())
                chosen.setFamily(family);
            chosen.setPointSize(20);
            fontDialog->setCurrentFont(chosen);
            dialog->accept();
        });
        QTest::mouseClick(Control<QPushButton>(page, 1260), Qt::LeftButton);
        QTest::mouseClick(Control<QPushButton>(&sheet, 1), Qt::LeftButton);
    };
    run(QString());
    ASSERT_FALSE(opened.isEmpty());
    EXPECT_NE(opened, QStringLiteral("No Such Face 123"));
    EXPECT_EQ(options.annoFont.face, QStringLiteral("No Such Face 123"));
    EXPECT_EQ(options.annoFont.height, 20) << opened.toStdString();

    const QString other = opened == QStringLiteral("DejaVu Serif") ? QStringLiteral("DejaVu Sans") : QStringLiteral("DejaVu Serif");
    run(other);
    EXPECT_EQ(options.annoFont.face, other);
}

// The weight chosen in the font dialog is the one stored, read back at the next start and shown
// by the sample. ExtraLight is a style of an installed face; the installed faces have no Light or
// DemiBold style, so for those the dialog's own sample (the font it returns) is given the weight,
// as choosing such a style would.
TEST_F(AnnotationDefaultsPage, ChosenWeightSurvivesStoreAndReload)
{
    struct Case {
        const char* what;
        QString style;   // a style of the face to pick, or empty
        QFont::Weight weight;
    };
    const Case cases[] = {
        {"ExtraLight", QStringLiteral("ExtraLight"), QFont::ExtraLight},
        {"Light", QString(), QFont::Light},
        {"DemiBold", QString(), QFont::DemiBold},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            MCGeneralOptionsSheet sheet;
            MCPPAnnotations* page = sheet.GetAnnotationsPage();
            modal::OnNext([&c](QDialog* dialog) {
                auto* fontDialog = qobject_cast<QFontDialog*>(dialog);
                ASSERT_NE(fontDialog, nullptr);
                QFont chosen(QStringLiteral("DejaVu Sans"));
                chosen.setPointSize(11);
                if (!c.style.isEmpty())
                    chosen.setStyleName(c.style);
                fontDialog->setCurrentFont(chosen);
                if (c.style.isEmpty()) {
                    auto* sample = fontDialog->findChild<QLineEdit*>(QStringLiteral("qt_fontDialog_sampleEdit"));
                    ASSERT_NE(sample, nullptr);
                    QFont weighted = sample->font();
                    weighted.setWeight(c.weight);
                    sample->setFont(weighted);
                }
                ASSERT_EQ(fontDialog->currentFont().weight(), c.weight);
                dialog->accept();
            });
            QTest::mouseClick(Control<QPushButton>(page, 1260), Qt::LeftButton);
            EXPECT_EQ(Control<QLineEdit>(page, 1168)->font().weight(), c.weight);
            QTest::mouseClick(Control<QPushButton>(&sheet, 1), Qt::LeftButton);
        }
        EXPECT_EQ(options.annoFont.weight, int(c.weight));
        options.WriteAll();
        EXPECT_EQ(services.store->GetInt(kOptions, QStringLiteral("AnnoWeight"), 0), int(c.weight));
        MCUserOptions nextRun(services.store.get());
        EXPECT_EQ(nextRun.annoFont.weight, int(c.weight));
        // The page opened in the next run shows it.
        MCUserOptions* current = SetUserOptions(&nextRun);
        {
            MCPPAnnotations page;
            EXPECT_EQ(Control<QLineEdit>(&page, 1168)->font().weight(), c.weight);
        }
        SetUserOptions(current);
    }
}

// The font dialog opens on the stored face, size, weight and slant, offers no underline or
// strike-out, and OK without a change stores the font it opened on. The styles are those
// fontconfig lists for the installed DejaVu files; a weight with no style of its own (300) opens on
// a near style and still comes back as stored.
TEST_F(AnnotationDefaultsPage, FontDialogStartsFromTheStoredFontAndOkKeepsIt)
{
    struct Case {
        QString face;
        int weight;
        bool italic;
        QString style;   // the style the dialog shows (empty: any near one)
    };
    // A face this computer lacks opens on the family the font matcher puts in its place, in the
    // bold style of that family; OK keeps the stored face.
    const QString missing = QStringLiteral("No Such Face Orlinview");
    ASSERT_FALSE(QFontDatabase::hasFamily(missing));
    const Case cases[] = {
        {QStringLiteral("DejaVu Sans"), 200, false, QStringLiteral("ExtraLight")},
        {QStringLiteral("DejaVu Sans"), 400, false, QStringLiteral("Book")},
        {QStringLiteral("DejaVu Sans"), 700, true, QStringLiteral("Bold Oblique")},
        {QStringLiteral("DejaVu Serif"), 400, true, QStringLiteral("Italic")},
        {QStringLiteral("DejaVu Serif"), 700, false, QStringLiteral("Bold")},
        {QStringLiteral("DejaVu Sans"), 300, false, QString()},
        {missing, 700, false, QStringLiteral("Bold")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face.toStdString() + " " + std::to_string(c.weight) + (c.italic ? " italic" : ""));
        options.annoFont.face = c.face;
        options.annoFont.height = 13;
        options.annoFont.weight = c.weight;
        options.annoFont.italic = c.italic ? 1 : 0;
        options.annoFont.underline = 1;
        options.annoFont.strikeOut = 0;
        const MCFontRecord stored = options.annoFont;
        MCGeneralOptionsSheet sheet;
        MCPPAnnotations* page = sheet.GetAnnotationsPage();
        QLineEdit* sample = Control<QLineEdit>(page, 1168);
        EXPECT_EQ(sample->font().weight(), c.weight);
        EXPECT_EQ(sample->font().italic(), c.italic);
        QFont shown;
        QStringList effects;
        int sampleRoom = -1000;
        modal::OnNext([&](QDialog* dialog) {
            auto* fontDialog = qobject_cast<QFontDialog*>(dialog);
            ASSERT_NE(fontDialog, nullptr);
            shown = fontDialog->currentFont();
            for (QCheckBox* box : fontDialog->findChildren<QCheckBox*>())
                if (box->isVisibleTo(fontDialog))
                    effects << box->text();
            // The sample keeps room for its text without the effects section beside it.
            for (QLineEdit* edit : fontDialog->findChildren<QLineEdit*>())
                if (qobject_cast<QGroupBox*>(edit->parentWidget()))
                    sampleRoom = edit->contentsRect().height() - QFontMetrics(edit->font()).height();
            dialog->accept();
        });
        QTest::mouseClick(Control<QPushButton>(page, 1260), Qt::LeftButton);
        EXPECT_EQ(shown.family(), c.face == missing ? QFontInfo(QFont(missing)).family() : c.face);
        EXPECT_EQ(shown.pointSize(), 13);
        if (!c.style.isEmpty()) {
            EXPECT_EQ(shown.styleName(), c.style);
            EXPECT_EQ(shown.weight(), c.weight);
            EXPECT_EQ(shown.italic(), c.italic);
        }
        EXPECT_EQ(effects, QStringList());
        EXPECT_GE(sampleRoom, 0);
        EXPECT_EQ(sample->font().weight(), c.weight);
        EXPECT_EQ(sample->font().italic(), c.italic);
        QTest::mouseClick(Control<QPushButton>(&sheet, 1), Qt::LeftButton);
        EXPECT_EQ(options.annoFont.face, stored.face);
        EXPECT_EQ(options.annoFont.height, stored.height);
        EXPECT_EQ(options.annoFont.weight, stored.weight);
        EXPECT_EQ(options.annoFont.italic, stored.italic);
        EXPECT_EQ(options.annoFont.underline, stored.underline);
        EXPECT_EQ(options.annoFont.strikeOut, stored.strikeOut);
    }
}

TEST_F(AnnotationDefaultsPage, CancelWritesNothing)
{
    MCGeneralOptionsSheet sheet;
    MCPPAnnotations* page = sheet.GetAnnotationsPage();
    QTest::mouseClick(Control<QRadioButton>(page, 1176), Qt::LeftButton);
    Control<QSpinBox>(page, 1178)->setValue(20);
    QTest::mouseClick(Control<QPushButton>(&sheet, 2), Qt::LeftButton);
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_EQ(options.fontSizeType, 0);
    EXPECT_EQ(options.fontSizeFactor, 30);
}

} // namespace
