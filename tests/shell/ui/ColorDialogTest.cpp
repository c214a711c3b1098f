// The colour swatch and the colour dialog with the program's shared custom colours.
#include "platform/CSettingsStore.h"
#include "shell/MCCustomColors.h"
#include "shell/ui/MCColorButton.h"
#include "shell/ui/MCColorDialog.h"

#include "common/ModalDialogs.h"
#include "common/ScopedServices.h"

#include <QColorDialog>
#include <QImage>

#include <gtest/gtest.h>

namespace
{
// Settings section for the shared custom colours: one integer COLORREF per slot, keyed by the slot
// index as a decimal string.
const QString kSection = QStringLiteral("Custom Colors");

TEST(ColorButton, FillsItselfWithItsColour)
{
    MCColorButton button;
    button.resize(40, 20);
    // Each colour is checked at the top-left pixel, the centre and the bottom-right pixel (39,19)
    // of the 40 x 20 button, so the whole face must be filled.
    for (COLORREF color : {MakeColorRef(255, 0, 0), MakeColorRef(0x12, 0x34, 0x56)})
    {
        button.SetColor(color);
        const QImage picture = button.grab().toImage();
        for (QPoint p : {QPoint(0, 0), QPoint(20, 10), QPoint(39, 19)})
            EXPECT_EQ(QColor(picture.pixel(p)), ColorRefToQColor(color)) << p.x() << "," << p.y();
    }
}

class ColorDialog : public ::testing::Test
{
protected:
    ScopedServices services;
    MCCustomColors colors;
    // Each test works on its own empty colour set, and the destructor restores whatever set was
    // installed before.
    MCCustomColors* previous = SetCustomColors(&colors);
    ~ColorDialog() override { SetCustomColors(previous); }

    // Lists the stored slots in ascending index order, so expected vectors must be sorted the same
    // way.
    std::vector<QString> StoredNames() const
    {
        std::vector<QString> names;
        for (int i = 0; i < MCCustomColors::kCount; ++i)
            if (services.store->Contains(kSection, QString::number(i)))
                names.push_back(QString::number(i));
        return names;
    }
};

TEST_F(ColorDialog, OffersTheStoredCustomColoursAndSavesChangesEvenWhenCancelled)
{
    services.store->SetInt(kSection, QStringLiteral("5"), int(MakeColorRef(0, 255, 0)));
    QColor offered5;
    QColor offered0;
    modal::OnNext([&](QDialog* dialog) {
        offered5 = QColorDialog::customColor(5);
        offered0 = QColorDialog::customColor(0);
        QColorDialog::setCustomColor(3, Qt::red);
        dialog->reject();
    });
    COLORREF color = MakeColorRef(1, 2, 3);
    // Cancelling returns false and leaves the colour untouched, yet slot 3, changed inside the
    // dialog, is still saved.
    EXPECT_FALSE(RunColorDialog(nullptr, color));
    EXPECT_EQ(color, MakeColorRef(1, 2, 3));
    EXPECT_EQ(offered5, QColor(0, 255, 0));
    // A slot with no stored value is offered as white.
    EXPECT_EQ(offered0, QColor(Qt::white));
    EXPECT_EQ(StoredNames(), (std::vector<QString>{QStringLiteral("3"), QStringLiteral("5")}));
    // Red is stored as 0x0000FF because a COLORREF keeps red in its lowest byte.
    EXPECT_EQ(services.store->GetInt(kSection, QStringLiteral("3"), 0), 0x0000FF);

    // Back to white removes the value; the chosen colour comes back in option order.
    modal::OnNext([&](QDialog* dialog) {
        QColorDialog::setCustomColor(5, Qt::white);
        auto* colorDialog = qobject_cast<QColorDialog*>(dialog);
        ASSERT_NE(colorDialog, nullptr);
        EXPECT_EQ(colorDialog->currentColor(), QColor(1, 2, 3));
        colorDialog->setCurrentColor(QColor(0x10, 0x20, 0x30));
        dialog->accept();
    });
    EXPECT_TRUE(RunColorDialog(nullptr, color));
    // Red 0x10, green 0x20 and blue 0x30 pack as 0x302010.
    EXPECT_EQ(color, 0x302010u);
    EXPECT_EQ(StoredNames(), std::vector<QString>{QStringLiteral("3")});
}

} // namespace
