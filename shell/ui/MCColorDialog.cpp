/*
 * Wraps the Qt colour dialog so its custom colours mirror the program's shared set. They are
 * copied in on construction, then copied back and saved after every run, whatever its result.
 * RunColorDialog is the one-call form.
 */
#include "shell/ui/MCColorDialog.h"

#include "shell/MCCustomColors.h"

MCColorDialog::MCColorDialog(QWidget* parent) : QColorDialog(parent)
{
    setObjectName(QStringLiteral("MCColorDialog"));
    // Our own widget, so the custom colours are the ones we hand it on every platform.
    setOption(QColorDialog::DontUseNativeDialog, true);
    MCCustomColors& shared = GetCustomColors();
    shared.LoadCustomColors();
    // Only slots that both sides have are copied; any extra slots on either side stay as they are.
    for (int i = 0; i < MCCustomColors::kCount && i < QColorDialog::customCount(); ++i)
        QColorDialog::setCustomColor(i, ColorRefToQColor(shared.Get(i)));
}

void MCColorDialog::SetInitialColor(COLORREF color)
{
    setCurrentColor(ColorRefToQColor(color));
}

COLORREF MCColorDialog::GetColor() const
{
    // selectedColor is valid only after an accepted run; otherwise the colour currently shown is
    // returned.
    return QColorToColorRef(selectedColor().isValid() ? selectedColor() : currentColor());
}

int MCColorDialog::exec()
{
    const int result = QColorDialog::exec();
    MCCustomColors& shared = GetCustomColors();
    for (int i = 0; i < MCCustomColors::kCount && i < QColorDialog::customCount(); ++i)
        shared.Set(i, QColorToColorRef(QColorDialog::customColor(i)));
    shared.SaveCustomColors();
    return result;
}

bool RunColorDialog(QWidget* parent, COLORREF& color)
{
    MCColorDialog dialog(parent);
    dialog.SetInitialColor(color);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    color = dialog.GetColor();
    return true;
}
