// The level/window pane and the colour scheme pane over real documents: a CT with rescale -1024,
// a grey series of three frames, and a colour picture.
#include "shell/ui/MCColorSchemePane.h"
#include "shell/ui/MCLevelWindowPane.h"
#include "shell/ui/CControlLevelWindow.h"
#include "shell/PaletteCommands.h"

#include "common/ChildWidget.h"
#include "common/FakeDocumentView.h"
#include "common/FakeMainFrame.h"
#include "common/PydicomFixtures.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCFrameState.h"
#include "services/MCWindowPresets.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kCtSmall = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/CT_small.dcm");

std::int32_t StoredCentre(COrlinDICOMDoc& doc)
{
    return doc.GetCurrentFrameState()->GetWindowLevel().centre;
}

std::int32_t PaletteOf(COrlinDICOMDoc& doc, std::uint32_t frame)
{
    return doc.GetSeries().GetFrameState(frame)->GetLayer()->GetPaletteIndex();
}

class Panes : public testing::Test
{
protected:
    ScopedServices services;
    RecordingMessages messages;
    FakeMainFrame frame;
    QTemporaryDir dir;

    // A grey CT series of three 8 x 8 frames in one file.
    std::unique_ptr<COrlinDICOMDoc> OpenThreeFrames(const QString& name)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(pyfixture::Run(R"PY(
ds = base(8, 8, 16, 0)
ds.Modality = 'CT'
ds.NumberOfFrames = 3
ds.RescaleSlope = 1
ds.RescaleIntercept = -1024
a = (np.arange(192, dtype=np.uint16) * 10 + 500).reshape(3, 8, 8)
ds.PixelData = a.tobytes()
save(ds, sys.argv[1])
)PY", {path}));
        auto doc = std::make_unique<COrlinDICOMDoc>();
        EXPECT_TRUE(doc->OnOpenDocument(path));
        EXPECT_EQ(doc->GetSeries().GetFrameCount(), 3u);
        return doc;
    }

    std::unique_ptr<COrlinDICOMDoc> OpenColourPicture()
    {
        QImage picture(6, 4, QImage::Format_RGB888);
        picture.fill(QColor(200, 30, 40));
        const QString path = dir.filePath("colour.png");
        EXPECT_TRUE(picture.save(path));
        auto doc = std::make_unique<COrlinDICOMDoc>();
        EXPECT_TRUE(doc->OnOpenDocument(path));
        return doc;
    }
};

} // namespace

TEST_F(Panes, LevelWindowPaneFollowsItsDocumentAndAppliesItsValues)
{
    MCLevelWindowPane pane;
    auto* centreEdit = Child<MCWindowSpinBox>(pane, "ctl1020");
    auto* widthEdit = Child<MCWindowSpinBox>(pane, "ctl1027");
    auto* centreSlider = Child<QSlider>(pane, "ctl1035");
    auto* widthSlider = Child<QSlider>(pane, "ctl1038");
    auto* voiButton = Child<QPushButton>(pane, "ctl1746");
    ASSERT_TRUE(centreEdit && widthEdit && centreSlider && widthSlider && voiButton);
    EXPECT_FALSE(centreEdit->isEnabled());

    auto doc = std::make_unique<COrlinDICOMDoc>();
    ASSERT_TRUE(doc->OnOpenDocument(kCtSmall));
    pane.SetDocument(doc.get());
    // The ranges are the document's, in modality units.
    EXPECT_EQ(pane.CentreRange().minimum, doc->GetMinWindowCenter());
    EXPECT_EQ(pane.CentreRange().maximum, doc->GetMaxWindowCenter());
    EXPECT_EQ(pane.WidthRange().minimum, doc->GetMinWindowWidth());
    EXPECT_EQ(pane.WidthRange().maximum, doc->GetMaxWindowWidth());
    EXPECT_EQ(centreSlider->minimum(), doc->GetMinWindowCenter());
    EXPECT_EQ(widthSlider->maximum(), doc->GetMaxWindowWidth());
    EXPECT_EQ(centreEdit->value(), doc->GetWindowCenter());
    EXPECT_EQ(widthEdit->value(), doc->GetWindowWidth());
    EXPECT_TRUE(centreEdit->isEnabled());
    EXPECT_FALSE(voiButton->isEnabled());  // the file has no VOI LUT

    // A slider moved without the mouse button down applies at once; the file's intercept is
    // -1024, so the stored centre is the modality value + 1024.
    centreSlider->setValue(40);
    EXPECT_EQ(StoredCentre(*doc), 40 + 1024);
    // Dragging shows the number but leaves the image until the release.
    centreSlider->setSliderDown(true);
    centreSlider->setValue(100);
    EXPECT_EQ(centreEdit->value(), 100);
    EXPECT_EQ(StoredCentre(*doc), 40 + 1024);
    centreSlider->setSliderDown(false);
    EXPECT_EQ(StoredCentre(*doc), 100 + 1024);

    // Typed values: read in C form and clamped to the range; the up arrow steps by one.
    widthEdit->selectAll();
    QTest::keyClicks(widthEdit, QStringLiteral("300"));
    QTest::keyClick(widthEdit, Qt::Key_Return);
    EXPECT_EQ(doc->GetCurrentFrameState()->GetWindowLevel().width, 300);
    widthEdit->selectAll();
    QTest::keyClicks(widthEdit, QStringLiteral("99999999"));
    QTest::keyClick(widthEdit, Qt::Key_Return);
    EXPECT_EQ(doc->GetCurrentFrameState()->GetWindowLevel().width, doc->GetMaxWindowWidth());
    EXPECT_EQ(widthSlider->value(), doc->GetMaxWindowWidth());
    const int before = StoredCentre(*doc);
    QTest::keyClick(centreEdit, Qt::Key_Up);
    EXPECT_EQ(StoredCentre(*doc), before + 1);

    // A value shown from elsewhere is clamped to the range and not applied.
    pane.ShowWindowLevel(doc->GetMaxWindowCenter() + 5000, 10);
    EXPECT_EQ(centreEdit->value(), doc->GetMaxWindowCenter());
    EXPECT_EQ(StoredCentre(*doc), before + 1);

    // A preset from the pane's drop-down: "CT - Abdomen", level 40, width 400.
    auto* menu = Child<QMenu>(pane, "presetMenu");
    ASSERT_NE(menu, nullptr);
    QMetaObject::invokeMethod(menu, "aboutToShow");
    ASSERT_EQ(menu->actions().size(), GetWindowPresets().Count());
    QAction* abdomen = menu->findChild<QAction*>(QStringLiteral("cmd36000"));
    ASSERT_NE(abdomen, nullptr);
    abdomen->trigger();
    EXPECT_EQ(StoredCentre(*doc), 40 + 1024);
    EXPECT_EQ(doc->GetCurrentFrameState()->GetWindowLevel().width, 400);
    EXPECT_EQ(widthEdit->value(), 400);

    // The level/window undo of the toolbar acts on the bound document.
    QAction* undo = pane.findChild<QAction*>(QStringLiteral("cmd33082"));
    ASSERT_NE(undo, nullptr);
    undo->trigger();
    EXPECT_NE(StoredCentre(*doc), 40 + 1024);
    EXPECT_EQ(centreEdit->value(), doc->GetWindowCenter());

    // Closing the document resets the pane.
    doc.reset();
    EXPECT_EQ(pane.Document(), nullptr);
    EXPECT_EQ(centreEdit->value(), 0);
    EXPECT_EQ(widthSlider->value(), 0);
    EXPECT_EQ(pane.CentreRange().maximum, 0);
    EXPECT_FALSE(centreSlider->isEnabled());
    // Without a document a slider move applies nothing and nothing breaks.
    centreSlider->setValue(5);
}

TEST_F(Panes, LevelWindowPaneWithAColourImageOrNoDocumentIsOff)
{
    MCLevelWindowPane pane;
    auto colour = OpenColourPicture();
    auto grey = OpenThreeFrames("grey.dcm");
    pane.SetDocument(grey.get());
    EXPECT_NE(pane.Width(), 0);
    pane.SetDocument(colour.get());
    EXPECT_EQ(pane.Centre(), 0);
    EXPECT_EQ(pane.Width(), 0);
    EXPECT_EQ(pane.WidthRange().maximum, 0);
    for (const char* name : {"ctl1020", "ctl1027", "ctl1035", "ctl1038", "ctl1169", "ctl1746", "ctl1756"})
        EXPECT_FALSE(Child<QWidget>(pane, name)->isEnabled()) << name;
    pane.SetDocument(grey.get());
    EXPECT_TRUE(Child<QWidget>(pane, "ctl1035")->isEnabled());
    pane.SetDocument(nullptr);
    EXPECT_FALSE(Child<QWidget>(pane, "ctl1035")->isEnabled());
    EXPECT_EQ(Child<QSpinBox>(pane, "ctl1020")->value(), 0);
}

TEST_F(Panes, ColorSchemePaneAppliesToOneFrameOrAllAsTheOptionSays)
{
    services.options.applyPalettesToAll = false;
    MCColorSchemePane pane;
    auto* list = Child<QComboBox>(pane, "ctl1235");
    auto* grayscale = Child<QPushButton>(pane, "ctl1512");
    auto* applyToAll = Child<QCheckBox>(pane, "ctl1703");
    ASSERT_TRUE(list && grayscale && applyToAll);
    EXPECT_EQ(list->count(), 12);
    EXPECT_EQ(list->itemText(8), QStringLiteral("Hotiron"));
    EXPECT_FALSE(applyToAll->isChecked());
    EXPECT_FALSE(grayscale->isEnabled());

    auto doc = OpenThreeFrames("a.dcm");
    auto other = OpenThreeFrames("b.dcm");
    FakeDocumentView view;
    doc->SetView(&view);
    pane.SetDocument(doc.get());
    list->setCurrentIndex(8);
    EXPECT_EQ(PaletteOf(*doc, 0), 8);
    EXPECT_EQ(PaletteOf(*doc, 1), 7);
    EXPECT_EQ(PaletteOf(*doc, 2), 7);
    EXPECT_GE(view.Count("Redraw") + view.Count("InvalidateView"), 1);  // the view repaints
    EXPECT_TRUE(grayscale->isEnabled());

    // The other document shows "Fiveramp" on its current frame only.
    ASSERT_TRUE(ApplyPalette(other.get(), 2, false));
    // Switching "Apply to all frames" on writes the option and gives every frame of every open
    // grey document the palette its current frame shows.
    pane.openDocuments = [&] { return QList<COrlinDICOMDoc*>{doc.get(), other.get()}; };
    applyToAll->click();
    EXPECT_TRUE(services.options.applyPalettesToAll);
    for (std::uint32_t f = 0; f < 3; ++f) {
        EXPECT_EQ(PaletteOf(*doc, f), 8) << f;
        EXPECT_EQ(PaletteOf(*other, f), 2) << f;
    }
    // With the option on, a choice reaches every frame of the bound document only.
    list->setCurrentIndex(0);
    for (std::uint32_t f = 0; f < 3; ++f) {
        EXPECT_EQ(PaletteOf(*doc, f), 0) << f;
        EXPECT_EQ(PaletteOf(*other, f), 2) << f;
    }
    // "Grayscale" selects palette 7 and disables itself.
    grayscale->click();
    EXPECT_EQ(list->currentIndex(), 7);
    EXPECT_EQ(PaletteOf(*doc, 2), 7);
    EXPECT_FALSE(grayscale->isEnabled());

    // A palette chosen elsewhere is shown, not applied.
    pane.SetPalette(5);
    EXPECT_EQ(list->currentIndex(), 5);
    EXPECT_EQ(pane.SelectedPalette(), 5);
    EXPECT_EQ(PaletteOf(*doc, 0), 7);

    // Binding another document shows its current frame's palette.
    pane.SetDocument(other.get());
    EXPECT_EQ(list->currentIndex(), 2);
    EXPECT_TRUE(list->isEnabled());
    // A colour image: "Grayscale" and the list off.
    auto colour = OpenColourPicture();
    pane.SetDocument(colour.get());
    EXPECT_EQ(list->currentIndex(), 7);
    EXPECT_FALSE(list->isEnabled());
    EXPECT_FALSE(grayscale->isEnabled());
    // Closing the bound document leaves the pane unbound, its list off.
    pane.SetDocument(other.get());
    EXPECT_TRUE(list->isEnabled());
    other.reset();
    EXPECT_EQ(pane.Document(), nullptr);
    EXPECT_FALSE(list->isEnabled());
    doc->SetView(nullptr);
}

TEST_F(Panes, ColourStripShowsEntryZeroAtTheBottom)
{
    MCPaletteStrip strip;
    strip.setAutoFillBackground(true);
    QPalette background = strip.palette();
    background.setColor(QPalette::Window, QColor(1, 2, 3));
    strip.setPalette(background);
    strip.resize(12, 300);
    strip.SetPalette(8);  // "Hotiron"
    const QImage tall = strip.grab().toImage();
    ASSERT_EQ(tall.height(), 300);
    // Sample entries of the table: 0 black, 64 (127,0,0), 128 (255,0,0), 255 white.
    const struct
    {
        int entry;
        QColor colour;
    } samples[] = {{0, QColor(0, 0, 0)}, {64, QColor(127, 0, 0)}, {128, QColor(255, 0, 0)}, {255, QColor(255, 255, 255)}};
    for (const auto& s : samples) {
        for (int x : {0, 11})
            EXPECT_EQ(tall.pixelColor(x, 299 - s.entry), s.colour) << s.entry;
    }
    // Above entry 255 the background stays.
    EXPECT_EQ(tall.pixelColor(5, 299 - 256), QColor(1, 2, 3));
    EXPECT_EQ(tall.pixelColor(5, 0), QColor(1, 2, 3));

    // A strip of 100 rows shows entries 0 to 99 only: grey entry i is (i, i, i).
    strip.resize(12, 100);
    strip.SetPalette(7);
    const QImage shortStrip = strip.grab().toImage();
    EXPECT_EQ(shortStrip.pixelColor(3, 99), QColor(0, 0, 0));
    EXPECT_EQ(shortStrip.pixelColor(3, 0), QColor(99, 99, 99));
}

TEST_F(Panes, CommandBarPresetListFollowsTheListAndActsOnTheActiveDocument)
{
    MCWindowPresetList presets;
    presets.SetItems(windowpresets::BuiltIn());
    MCWindowPresetList* previous = SetWindowPresets(&presets);
    QMenu menu;
    CControlLevelWindow control(&menu, [] { return GetActiveDocument(); });
    QMetaObject::invokeMethod(&menu, "aboutToShow");
    ASSERT_EQ(menu.actions().size(), 9);
    EXPECT_EQ(menu.actions()[1]->text(), QStringLiteral("CT - Lung"));
    EXPECT_EQ(menu.actions()[1]->data().toInt(), 36001);

    COrlinDICOMDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(kCtSmall));
    // No active document: nothing happens.
    menu.findChild<QAction*>(QStringLiteral("cmd36003"))->trigger();
    EXPECT_NE(doc.GetCurrentFrameState()->GetWindowLevel().width, 80);
    frame.activeDocument = &doc;
    menu.findChild<QAction*>(QStringLiteral("cmd36003"))->trigger();  // "CT - Brain": 40, 80
    EXPECT_EQ(StoredCentre(doc), 40 + 1024);
    EXPECT_EQ(doc.GetCurrentFrameState()->GetWindowLevel().width, 80);

    // A new order shows the next time the list opens.
    std::vector<MCWindowPreset> items = presets.Items();
    std::rotate(items.begin(), items.begin() + 1, items.end());
    items.pop_back();
    presets.SetItems(items);
    QMetaObject::invokeMethod(&menu, "aboutToShow");
    ASSERT_EQ(menu.actions().size(), 8);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("CT - Lung"));
    EXPECT_EQ(menu.findChildren<QAction*>(QStringLiteral("cmd36000")).size(), 1);
    SetWindowPresets(previous);

    // A closed level/window pane lets go of its document.
    MCLevelWindowPane pane;
    pane.SetDocument(&doc);
    EXPECT_EQ(pane.Document(), &doc);
    pane.close();
    EXPECT_EQ(pane.Document(), nullptr);
    EXPECT_EQ(pane.Width(), 0);
}

TEST_F(Panes, LevelWindowPaneOffersTheVoiLutsOfTheSeries)
{
    const QString path = dir.filePath("voi.dcm");
    ASSERT_TRUE(pyfixture::Run(R"PY(
ds = base(8, 8, 16, 0)
ds.Modality = 'CT'
ds.RescaleSlope = 1
ds.RescaleIntercept = -1024
ds.PixelData = (np.arange(64, dtype=np.uint16) * 20 + 1000).tobytes()
items = []
for k in range(2):
    it = Dataset()
    it.LUTDescriptor = [4096, 0, 16]
    it['LUTDescriptor'].VR = 'US'
    it.LUTData = [v // (k + 2) for v in range(4096)]
    it['LUTData'].VR = 'US'
    items.append(it)
ds.VOILUTSequence = Sequence(items)
save(ds, sys.argv[1])
)PY", {path}));
    COrlinDICOMDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    MCLevelWindowPane pane;
    pane.SetDocument(&doc);
    auto* list = Child<QComboBox>(pane, "ctl1756");
    auto* button = Child<QPushButton>(pane, "ctl1746");
    ASSERT_TRUE(list && button);
    EXPECT_TRUE(list->isEnabled());
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(1), QStringLiteral("2"));
    EXPECT_EQ(button->text(), QStringLiteral("Enable"));
    list->setCurrentIndex(1);
    button->click();
    EXPECT_TRUE(doc.GetSeries().GetUseVoiLut());
    EXPECT_EQ(doc.GetCurrentFrameState()->GetLayer()->GetVoiLutIndex(), 1);
    EXPECT_EQ(button->text(), QStringLiteral("Disable"));
    // While in use, another choice in the list reaches the document.
    list->setCurrentIndex(0);
    EXPECT_EQ(doc.GetCurrentFrameState()->GetLayer()->GetVoiLutIndex(), 0);
    button->click();
    EXPECT_FALSE(doc.GetSeries().GetUseVoiLut());
    EXPECT_EQ(button->text(), QStringLiteral("Enable"));
    // Bound again, the pane shows the document's switch.
    doc.SetVoiLutMode(true, 1);
    pane.SetDocument(&doc);
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(list->currentIndex(), 1);
}
