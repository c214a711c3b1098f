// The add-annotation dialog: its text object from the tool font, text, font, colour,
// "From Header..." and the "Apply to all frames" box with the switch it starts from.
#include "dicom/CDicomTag.h"
#include "document/COrlinDICOMDoc.h"
#include "elements/ui/ElementDialogs.h"
#include "elements/ui/MCDlgListTags.h"
#include "services/MCAppState.h"
#include "shell/MCCustomColors.h"
#include "shell/ui/MCColorDialog.h"
#include "view/MCDocumentAnnotations.h"
#include "view/ui/MCDlgAddAnnotation.h"

#include "common/ChildWidget.h"
#include "common/ModalDialogs.h"
#include "common/PydicomFixtures.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFontDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Each test opens files in the pydicom test data folder, and Pydicom() reads the same files to get
// the expected values independently.
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");

// The fixture sets a known annotation tool font and replaces the dialog's services with the real
// colour dialog and element chooser. It also installs its own custom colours. The destructor puts
// back the previous services and colours so that later tests see what was there before.
class AddAnnotationDialog : public ::testing::Test
{
protected:
    AddAnnotationDialog()
    {
        // The tests below expect the dialog's text object to start from this font: face, height
        // 12, colour 0x102030, and, from the last three values, weight 800, italic and no
        // underline.
        services.state.annotationFont = {QStringLiteral("DejaVu Serif"), 12, MakeColorRef(0x10, 0x20, 0x30), 1, 1, 0};
        // SetAddAnnotationServices returns the services it replaces, and the destructor restores
        // them.
        previousServices = SetAddAnnotationServices({&RunColorDialog, &ChooseElementFromHeader});
    }
    ~AddAnnotationDialog() override
    {
        SetAddAnnotationServices(previousServices);
        // previousColors was filled by the member initialiser, which runs before the constructor
        // body. colors is declared before it, so the address passed is already valid.
        SetCustomColors(previousColors);
    }

    // pydicom's reading of one attribute of a test file.
    static QString Pydicom(const QString& file, const QString& keyword)
    {
        // The script receives the file path as sys.argv[1] and prints one attribute. On failure,
        // EXPECT_TRUE records an error but the helper still returns whatever was printed, which
        // may be empty.
        QByteArray out;
        EXPECT_TRUE(pyfixture::Run(QStringLiteral("ds = pydicom.dcmread(sys.argv[1])\nprint(ds.%1)\n").arg(keyword),
                                   {kTestFiles + file}, &out));
        return QString::fromUtf8(out).trimmed();
    }

    ScopedServices services;
    MCCustomColors colors;
    // Member order matters here: colors must be constructed before its address is installed, and
    // it is destroyed after the destructor has restored the old pointer.
    MCCustomColors* previousColors = SetCustomColors(&colors);
    MCAddAnnotationServices previousServices;
};

TEST_F(AddAnnotationDialog, WithoutDocumentEndsAtOnce)
{
    // Without a document, exec() returns -1 at once, so no modal handler is queued.
    MCDlgAddAnnotation dialog(nullptr, nullptr);
    EXPECT_EQ(dialog.exec(), -1);
}

TEST_F(AddAnnotationDialog, TextObjectStartsFromTheAnnotationToolFont)
{
    COrlinDICOMDoc document;
    ASSERT_TRUE(document.OnOpenDocument(kTestFiles + QStringLiteral("CT_small.dcm")));
    MCDlgAddAnnotation dialog(nullptr, &document);
    const MCOverlayObject& object = dialog.GetObject();
    EXPECT_EQ(object.type, MCOverlayObject::TypeText);
    ASSERT_TRUE(object.font.has_value());
    EXPECT_EQ(object.font->faceName, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(object.font->weight, 800);
    EXPECT_TRUE(object.font->italic);
    EXPECT_FALSE(object.font->underline);
    EXPECT_EQ(object.fontHeight, 12);
    EXPECT_EQ(object.color, 0x102030u);   // red, green, blue from high to low
    // The object's image rectangle covers the whole frame: right is Columns and bottom is Rows,
    // both read by pydicom rather than by the code under test.
    EXPECT_EQ(object.imageRect.right, Pydicom(QStringLiteral("CT_small.dcm"), QStringLiteral("Columns")).toInt());
    EXPECT_EQ(object.imageRect.bottom, Pydicom(QStringLiteral("CT_small.dcm"), QStringLiteral("Rows")).toInt());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add Annotation"));
    dialog.SetTitle(QStringLiteral("Edit Annotation"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Edit Annotation"));
    // One frame: no "Apply to all frames"; a DICOM series: "From Header..." is offered.
    EXPECT_FALSE(Control<QCheckBox>(&dialog, 1043)->isEnabled());
    EXPECT_TRUE(Control<QPushButton>(&dialog, 1075)->isEnabled());

    // A plain picture has no header to take a text from.
    QTemporaryDir dir;
    // A PNG opened as a document. Its width of 40 becomes imageRect.right below.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(dir.path() + QStringLiteral("/plain.png")));
    COrlinDICOMDoc plain;
    ASSERT_TRUE(plain.OnOpenDocument(dir.path() + QStringLiteral("/plain.png")));
    MCDlgAddAnnotation plainDialog(nullptr, &plain);
    EXPECT_FALSE(Control<QPushButton>(&plainDialog, 1075)->isEnabled());
    EXPECT_EQ(plainDialog.GetObject().imageRect.right, 40);
}

TEST_F(AddAnnotationDialog, TextFontAndColourGoIntoTheObject)
{
    COrlinDICOMDoc document;
    ASSERT_TRUE(document.OnOpenDocument(kTestFiles + QStringLiteral("CT_small.dcm")));
    MCDlgAddAnnotation dialog(nullptr, &document);

    int openedAt = 0;
    // OnNext queues a handler for the next modal dialog. It runs inside the button click, so the
    // click returns only after the handler accepts. openedAt receives the point size shown, which
    // is expected to be the object's fontHeight of 12.
    modal::OnNext([&openedAt](QDialog* opened) {
        auto* fontDialog = qobject_cast<QFontDialog*>(opened);
        ASSERT_NE(fontDialog, nullptr);
        openedAt = fontDialog->currentFont().pointSize();
        QFont chosen(QStringLiteral("DejaVu Sans"));
        chosen.setPointSize(10);
        fontDialog->setCurrentFont(chosen);
        opened->accept();
    });
    // Control 352 is the "Font..." button.
    QTest::mouseClick(Control<QPushButton>(&dialog, 352), Qt::LeftButton);
    EXPECT_EQ(openedAt, 12);
    EXPECT_EQ(dialog.GetObject().fontHeight, 10);
    EXPECT_EQ(dialog.GetObject().font->faceName, QStringLiteral("DejaVu Sans"));
    // Plain DejaVu Sans has no bold style, so the chosen font's weight is 400 and replaces the
    // earlier 800.
    EXPECT_EQ(dialog.GetObject().font->weight, 400);

    QColor offered;
    modal::OnNext([&offered](QDialog* opened) {
        auto* colorDialog = qobject_cast<QColorDialog*>(opened);
        ASSERT_NE(colorDialog, nullptr);
        offered = colorDialog->currentColor();
        colorDialog->setCurrentColor(QColor(255, 128, 0));
        opened->accept();
    });
    // Control 369 opens the colour dialog. It offers the object's colour, and the chosen
    // QColor(255, 128, 0) is stored as 0xFF8000, with red in the high byte.
    QTest::mouseClick(Control<QPushButton>(&dialog, 369), Qt::LeftButton);
    EXPECT_EQ(offered, QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(dialog.GetObject().color, 0xFF8000u);

    // The text takes at most 64 characters.
    QTest::keyClicks(Control<QLineEdit>(&dialog, 1074), QString(70, QLatin1Char('x')));
    // Control 1 is OK. The edit accepted only 64 of the 70 characters typed.
    QTest::mouseClick(Control<QPushButton>(&dialog, 1), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetObject().text, QString(64, QLatin1Char('x')));
}

// "Font..." keeps the weight of the style chosen (ExtraLight 200, Bold 700: the weights fontconfig
// gives the installed DejaVu files), opens on the object's own style and offers no underline or
// strike-out; OK without a change gives back the object's font, a weight of 800 included.
TEST_F(AddAnnotationDialog, FontKeepsTheChosenWeightAndOffersNoEffects)
{
    COrlinDICOMDoc document;
    ASSERT_TRUE(document.OnOpenDocument(kTestFiles + QStringLiteral("CT_small.dcm")));
    MCDlgAddAnnotation dialog(nullptr, &document);
    // All cases run on one dialog, in order, and each starts from the previous case's result. For
    // example, the third case (Sans, no style) checks that OK without a change keeps the
    // ExtraLight weight of 200 set by the second case.
    ASSERT_EQ(dialog.GetObject().font->weight, 800);
    struct Case {
        QString face;
        QString style;   // empty: OK without a change
        int weight;
        bool italic;
    };
    const Case cases[] = {
        {QStringLiteral("DejaVu Serif"), QString(), 800, true},
        {QStringLiteral("DejaVu Sans"), QStringLiteral("ExtraLight"), 200, false},
        {QStringLiteral("DejaVu Sans"), QString(), 200, false},
        {QStringLiteral("DejaVu Serif"), QStringLiteral("Bold"), 700, false},
        {QStringLiteral("DejaVu Serif"), QStringLiteral("Bold Italic"), 700, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face.toStdString() + " " + c.style.toStdString());
        // This is a copy taken before the click, because GetObject() returns a reference that the
        // click changes.
        const MCOverlayObject before = dialog.GetObject();
        QFont shown;
        QStringList effects;
        modal::OnNext([&](QDialog* opened) {
            auto* fontDialog = qobject_cast<QFontDialog*>(opened);
            ASSERT_NE(fontDialog, nullptr);
            shown = fontDialog->currentFont();
            // Only check boxes visible in the font dialog count as effects. None is expected, so
            // underline and strike-out are hidden.
            for (QCheckBox* box : fontDialog->findChildren<QCheckBox*>())
                if (box->isVisibleTo(fontDialog))
                    effects << box->text();
            if (!c.style.isEmpty()) {
                QFont chosen(c.face);
                chosen.setPointSize(11);
                chosen.setStyleName(c.style);
                fontDialog->setCurrentFont(chosen);
            }
            opened->accept();
        });
        QTest::mouseClick(Control<QPushButton>(&dialog, 352), Qt::LeftButton);
        EXPECT_EQ(effects, QStringList());
        // The dialog showed the object's face, size and slant, on its nearest installed weight.
        EXPECT_EQ(shown.family(), before.font->faceName);
        EXPECT_EQ(shown.pointSize(), before.fontHeight);
        EXPECT_EQ(shown.italic(), before.font->italic);
        // The dialog can show only installed weights: 800 appears as 700, while 200 and 700 appear
        // unchanged.
        EXPECT_EQ(shown.weight(), std::min(before.font->weight, 700));
        const MCOverlayObject& after = dialog.GetObject();
        EXPECT_EQ(after.font->faceName, c.face);
        EXPECT_EQ(after.font->weight, c.weight);
        EXPECT_EQ(after.font->italic, c.italic);
        EXPECT_EQ(after.font->underline, before.font->underline);
        // The size changes to 11 only in the cases that set a style, because only those cases set
        // a font in the dialog.
        EXPECT_EQ(after.fontHeight, c.style.isEmpty() ? before.fontHeight : 11);
    }
}

TEST_F(AddAnnotationDialog, ModalRunReturnsAcceptedWithTheTypedText)
{
    COrlinDICOMDoc document;
    ASSERT_TRUE(document.OnOpenDocument(kTestFiles + QStringLiteral("CT_small.dcm")));
    MCDlgAddAnnotation dialog(nullptr, &document);
    // The object is given existing text. When shown, the dialog selects that text, and the handler
    // reads the selection.
    MCOverlayObject existing = dialog.GetObject();
    existing.SetText(QStringLiteral("Lesion 1"));
    dialog.SetObject(existing);
    QString selectedAtStart;
    // This handler runs inside exec() below. It types over the selection and presses OK, which
    // ends exec() with Accepted.
    modal::OnNext([&selectedAtStart](QDialog* opened) {
        auto* edit = Control<QLineEdit>(opened, 1074);
        selectedAtStart = edit->selectedText();
        QTest::keyClicks(edit, QStringLiteral("Cyst"));   // replaces the selected text
        QTest::mouseClick(Control<QPushButton>(opened, 1), Qt::LeftButton);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(selectedAtStart, QStringLiteral("Lesion 1"));
    EXPECT_EQ(dialog.GetObject().text, QStringLiteral("Cyst"));
}

TEST_F(AddAnnotationDialog, FromHeaderTakesTheValueAndLinksTextElements)
{
    COrlinDICOMDoc document;
    ASSERT_TRUE(document.OnOpenDocument(kTestFiles + QStringLiteral("CT_small.dcm")));
    const QString patientName = Pydicom(QStringLiteral("CT_small.dcm"), QStringLiteral("PatientName"));
    ASSERT_FALSE(patientName.isEmpty());

    // choose queues a handler for the element list. A group of -1 leaves the list's own
    // preselection untouched; either way, the handler then presses OK.
    auto choose = [](int group, int element) {
        modal::OnNext([group, element](QDialog* opened) {
            auto* list = qobject_cast<MCDlgListTags*>(opened);
            ASSERT_NE(list, nullptr);
            if (group >= 0)
                list->SetChosenTag(group, element);
            QTest::mouseClick(Control<QPushButton>(opened, 1), Qt::LeftButton);
        });
    };
    {
        MCDlgAddAnnotation dialog(nullptr, &document);
        // (0010,0010) is the patient name, a text element, so the object is linked to it.
        choose(0x0010, 0x0010);
        QTest::mouseClick(Control<QPushButton>(&dialog, 1075), Qt::LeftButton);
        // The element list's value text keeps the value's padding blank; pydicom strips it.
        EXPECT_EQ(dialog.GetObject().text.trimmed(), patientName);
        EXPECT_EQ(Control<QLineEdit>(&dialog, 1074)->text(), dialog.GetObject().text);
        ASSERT_TRUE(dialog.GetObject().hasHeaderElement);
        ASSERT_NE(dialog.GetObject().headerElement, nullptr);
        EXPECT_EQ(dialog.GetObject().headerElement->GetGroup(), 0x0010);
        EXPECT_EQ(dialog.GetObject().headerElement->GetElement(), 0x0010);

        // The linked element is preselected next time: OK alone chooses it again.
        MCOverlayObject changed = dialog.GetObject();
        changed.SetText(QStringLiteral("edited"));
        dialog.SetObject(changed);
        // Nothing is chosen by hand this time. The text returning to the patient name shows that
        // the linked element was preselected.
        choose(-1, -1);
        QTest::mouseClick(Control<QPushButton>(&dialog, 1075), Qt::LeftButton);
        EXPECT_EQ(dialog.GetObject().text.trimmed(), patientName);
    }
    {
        // Rows is no text element: the value becomes the text, nothing is linked.
        MCDlgAddAnnotation dialog(nullptr, &document);
        // (0028,0010) is Rows, a number. Its value becomes the text, but hasHeaderElement stays
        // false.
        choose(0x0028, 0x0010);
        QTest::mouseClick(Control<QPushButton>(&dialog, 1075), Qt::LeftButton);
        EXPECT_EQ(dialog.GetObject().text.trimmed(), Pydicom(QStringLiteral("CT_small.dcm"), QStringLiteral("Rows")));
        EXPECT_FALSE(dialog.GetObject().hasHeaderElement);
    }
}

TEST_F(AddAnnotationDialog, ApplyToAllFramesBoxWritesTheSwitchItStartedFrom)
{
    COrlinDICOMDoc document;
    ASSERT_TRUE(document.OnOpenDocument(kTestFiles + QStringLiteral("SC_rgb_rle_2frame.dcm")));
    // With two frames the "Apply to all frames" box is enabled; with one frame it is disabled, as
    // the earlier test shows.
    ASSERT_EQ(document.GetSeries().GetFrameCount(), 2u);
    const struct
    {
        bool start;
        bool click;
        int button;   // 1 OK, 2 Cancel
        bool after;
    } cases[] = {{false, true, 1, true}, {true, true, 1, false}, {true, false, 1, true}, {false, true, 2, false}};
    for (const auto& c : cases)
    {
        MCDocumentAnnotations annotations(&document);
        // Both the document's annotations and the options get the same start value, and both are
        // checked afterwards.
        annotations.SetApplyAnnotationsToAll(c.start);
        services.options.applyAnnotationsToAll = c.start;
        MCDlgAddAnnotation dialog(nullptr, &document, &annotations);
        QCheckBox* box = Control<QCheckBox>(&dialog, 1043);
        ASSERT_TRUE(box->isEnabled());
        EXPECT_EQ(box->isChecked(), c.start);
        if (c.click)
            QTest::mouseClick(box, Qt::LeftButton);
        QTest::mouseClick(Control<QPushButton>(&dialog, c.button), Qt::LeftButton);
        // This label, for example "011" for the first case, identifies the case in failure output.
        const std::string label = std::to_string(c.start) + std::to_string(c.click) + std::to_string(c.button);
        EXPECT_EQ(annotations.GetApplyAnnotationsToAll(), c.after) << label;
        EXPECT_EQ(services.options.applyAnnotationsToAll, c.after) << label;
        // The dialog's own value is read only after OK. After Cancel, only the written switches
        // are checked.
        if (c.button == 1)
        {
            EXPECT_EQ(dialog.GetApplyToAllFrames(), c.after) << label;
        }
    }
}

TEST_F(AddAnnotationDialog, HelpNamesTheDialogsTopic)
{
    // RecordingMessages collects the messages shown so they can be read here.
    RecordingMessages messages;
    COrlinDICOMDoc document;
    ASSERT_TRUE(document.OnOpenDocument(kTestFiles + QStringLiteral("CT_small.dcm")));
    MCDlgAddAnnotation dialog(nullptr, &document);
    // Control 1367 is the Help button. Its single message must name the dialog's topic number,
    // 131221.
    QTest::mouseClick(Control<QPushButton>(&dialog, 1367), Qt::LeftButton);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("131221")));
}

} // namespace
