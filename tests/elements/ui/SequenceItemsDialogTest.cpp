// The sequence items dialog driven offscreen: item chooser, blank rows for empty items, an item's
// own character set, nested sequences, number strings inside items, a million items.
#include "common/InMemoryElements.h"
#include "common/ModalDialogs.h"
#include "common/Patience.h"
#include "common/RecordingMessages.h"
#include "dicom/CDicomHeader.h"
#include "elements/MCElementListModel.h"
#include "elements/ui/ElementDialogs.h"
#include "elements/ui/MCDlgSQListTag.h"

#include <QComboBox>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace testdata;

void DoubleClickRow(QTableView* view, int row)
{
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
}

// A sequence of three items: the first names ISO_IR 144 (Cyrillic) and holds a nested sequence and
// a DS, the second is empty, the third holds a name with the byte E9 (Cyrillic "shcha").
struct Fixture
{
    CDicomHeader dataSet;
    CDicomTag* sequence = nullptr;

    Fixture()
    {
        auto seq = OpenSequence(0x0008, 0x1115);
        seq->SetVR(QStringLiteral("SQ"));
        CDicomTag* first = Add(*seq, OpenItem());
        Add(*first, Element(0x0008, 0x0005, "CS", "ISO_IR 144"));
        Add(*first, Element(0x0008, 0x0000, "UL", Pack<uint32_t>({10})));
        auto nested = OpenSequence(0x0008, 0x1199);
        nested->SetVR(QStringLiteral("SQ"));
        Add(*nested, OpenItem());
        Add(*first, std::move(nested));
        auto empty = OpenSequence(0x0008, 0x114A);
        empty->SetVR(QStringLiteral("SQ"));
        Add(*first, std::move(empty));
        Add(*first, Element(0x0018, 0x0050, "DS", "1.5 "));
        Add(*seq, OpenItem());
        CDicomTag* third = Add(*seq, OpenItem());
        Add(*third, Element(0x0010, 0x0010, "PN", QByteArray("\xE9^AB")));
        sequence = Append(dataSet, std::move(seq));
    }
};

TEST(SequenceItemsDialog, ItemsCharacterSetAndBlankRows)
{
    Fixture f;
    MCDlgSQListTag dialog(&f.dataSet, QString(), nullptr);
    dialog.SetSequence(f.sequence);
    dialog.FillItemCombo();
    dialog.show();
    QComboBox* combo = dialog.GetItemCombo();
    ASSERT_EQ(combo, dialog.findChild<QComboBox*>(QStringLiteral("ctl1165")));
    EXPECT_FALSE(dialog.UsesItemNumber());
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("1"));
    EXPECT_EQ(combo->itemText(2), QStringLiteral("3"));
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(dialog.GetModel()->rowCount(), 5);
    // The first item's own character set is taken for this and every later fill.
    EXPECT_EQ(dialog.GetCharacterSet(), QStringLiteral("ISO_IR 144"));

    combo->setCurrentIndex(1);
    ASSERT_EQ(dialog.GetModel()->rowCount(), 1);   // an empty item: one blank row
    EXPECT_EQ(dialog.GetModel()->ElementAt(0), nullptr);
    EXPECT_TRUE(dialog.GetModel()->CellText(0, MCElementListModel::GroupColumn).isEmpty());

    combo->setCurrentIndex(2);
    ASSERT_EQ(dialog.GetModel()->rowCount(), 1);
    EXPECT_EQ(dialog.GetModel()->CellText(0, MCElementListModel::ValueColumn), QString::fromUtf8("\u0449^AB"));
}

TEST(SequenceItemsDialog, DoubleClicksInAnItem)
{
    Fixture f;
    RecordingMessages messages;
    MCDlgSQListTag dialog(&f.dataSet, QString(), nullptr);
    dialog.SetSequence(f.sequence);
    dialog.FillItemCombo();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, patience::kEventMs));

    // A nested sequence opens a second dialog that starts with the first one's character set.
    QString nestedCharacterSet;
    int nestedItems = -1;
    modal::OnNext([&](QDialog* opened) {
        if (auto* nested = qobject_cast<MCDlgSQListTag*>(opened))
        {
            nestedCharacterSet = nested->GetCharacterSet();
            nestedItems = nested->GetItemCombo()->count();
        }
        opened->reject();
    }, &dialog);
    DoubleClickRow(dialog.GetList(), 2);
    EXPECT_EQ(nestedCharacterSet, QStringLiteral("ISO_IR 144"));
    EXPECT_EQ(nestedItems, 1);

    // A nested sequence without items says so.
    DoubleClickRow(dialog.GetList(), 3);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].stringId, 33782);

    // DS inside an item opens nothing; the same element at the top level opens the numbers.
    const CDicomTag* ds = dialog.GetModel()->ElementAt(4);
    ASSERT_NE(ds, nullptr);
    {
        modal::Closer closer;
        DoubleClickRow(dialog.GetList(), 4);
        QTest::qWait(50);
        EXPECT_EQ(closer.count, 0);
    }
    EXPECT_EQ(RunElementDrillDown(&dialog, &f.dataSet, QString(), *ds, DrillDownPlace::Item), DrillDownKind::None);
    modal::OnNext([](QDialog* opened) { opened->reject(); }, &dialog);
    EXPECT_EQ(RunElementDrillDown(&dialog, &f.dataSet, QString(), *ds, DrillDownPlace::TopLevel),
              DrillDownKind::NumericValues);
}

TEST(SequenceItemsDialog, ChooserKindBySequenceLength)
{
    for (int count : {MCDlgSQListTag::kComboLimit, MCDlgSQListTag::kComboLimit + 1})
    {
        auto sequence = OpenSequence(0x0040, 0xA730);
        sequence->SetVR(QStringLiteral("SQ"));
        for (int i = 0; i < count; ++i)
            sequence->AddChild(OpenItem());
        CDicomHeader dataSet;
        MCDlgSQListTag dialog(&dataSet, QString(), nullptr);
        dialog.SetSequence(sequence.get());
        dialog.FillItemCombo();
        const bool number = count > MCDlgSQListTag::kComboLimit;
        EXPECT_EQ(dialog.UsesItemNumber(), number) << count;
        QWidget* chooser = dialog.findChild<QWidget*>(QStringLiteral("ctl1165"));
        EXPECT_EQ(chooser, number ? static_cast<QWidget*>(dialog.GetItemNumber()) : dialog.GetItemCombo()) << count;
        dialog.SetItemIndex(count - 1);
        EXPECT_EQ(dialog.GetItemIndex(), count - 1) << count;
    }
}

TEST(SequenceItemsDialog, MillionEmptyItemsOpenAtOnce)
{
    auto sequence = OpenSequence(0x0040, 0xA730);
    sequence->SetVR(QStringLiteral("SQ"));
    for (int i = 0; i < 1000000; ++i)
        sequence->AddChild(std::make_unique<CDicomTag>());
    CDicomHeader dataSet;
    MCDlgSQListTag dialog(&dataSet, QString(), nullptr);
    dialog.SetSequence(sequence.get());
    dialog.FillItemCombo();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, patience::kEventMs));
    const QImage shot = dialog.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    // A number box chooses among a million items; it opens at once.
    ASSERT_TRUE(dialog.UsesItemNumber());
    QSpinBox* number = dialog.findChild<QSpinBox*>(QStringLiteral("ctl1165"));
    ASSERT_EQ(number, dialog.GetItemNumber());
    EXPECT_TRUE(number->isVisible());
    EXPECT_FALSE(dialog.GetItemCombo()->isVisible());
    EXPECT_EQ(number->minimum(), 1);
    EXPECT_EQ(number->maximum(), 1000000);
    EXPECT_EQ(number->value(), 1);
    number->setFocus();
    number->selectAll();
    QTest::keyClicks(number, QStringLiteral("1000000"));
    QTest::keyClick(number, Qt::Key_Return);
    EXPECT_EQ(number->value(), 1000000);
    EXPECT_EQ(dialog.GetItemIndex(), 999999);
    EXPECT_EQ(dialog.GetModel()->rowCount(), 1);
}

} // namespace
