#pragma once

#include <QComboBox>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

// The width of a box of frame numbers: a number of five digits shows whole beside the drop-down
// arrow, in the box's own font and style; never narrower than `least`.
inline int FrameNumberBoxWidth(const QComboBox& combo, int least = 60)
{
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = combo.isEditable();
    option.frame = combo.hasFrame();
    const QFontMetrics metrics = combo.fontMetrics();
    // The widest digit five times, and the label's margins the style leaves inside the field.
    int digit = 0;
    for (char c = '0'; c <= '9'; ++c)
        digit = std::max(digit, metrics.horizontalAdvance(QLatin1Char(c)));
    const QSize text(5 * digit + 4, metrics.height());
    return std::max(least, combo.style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, &combo).width());
}
