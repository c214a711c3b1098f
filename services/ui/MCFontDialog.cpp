#include "services/ui/MCFontDialog.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLineEdit>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace
{
QFont::Weight FontWeight(std::int32_t weight)
{
    return weight <= 0 ? QFont::Normal : QFont::Weight(std::min<std::int32_t>(weight, 1000));
}

// The installed style of `family` nearest to the weight and slant: the same slant first, then the
// nearest weight, then the style the font matcher itself picks (so "Book" wins over "Condensed").
QString NearestStyle(const QFont& wanted)
{
    const QString family = wanted.family();
    const QString matched = QFontInfo(wanted).styleName();
    QString best;
    long bestScore = std::numeric_limits<long>::max();
    for (const QString& style : QFontDatabase::styles(family)) {
        const QFont font = QFontDatabase::font(family, style, 10);
        long score = std::labs(long(font.weight()) - long(wanted.weight())) * 4;
        if (font.italic() != wanted.italic())
            score += 100000;
        if (style != matched)
            score += 2;
        if (score < bestScore || (score == bestScore && style.size() < best.size())) {
            bestScore = score;
            best = style;
        }
    }
    return best;
}
} // namespace

QFont MCFontDialog::InitialFont(const MCFontChoice& choice)
{
    QFont font(choice.face);
    font.setPointSize(std::max<std::int32_t>(1, choice.points));
    font.setWeight(FontWeight(choice.weight));
    font.setItalic(choice.italic);
    // A face this computer lacks opens on the family that stands in for it, with that family's
    // styles (a generic alias lists only a few, and no bold).
    if (!QFontDatabase::hasFamily(choice.face))
        font.setFamily(QFontInfo(font).family());
    // The dialog finds its style by name: without one it guesses a name from the weight that the
    // face may not have, and falls back to the first style in its list.
    const QString style = NearestStyle(font);
    if (!style.isEmpty())
        font.setStyleName(style);
    return font;
}

MCFontDialog::MCFontDialog(const MCFontChoice& start, QWidget* parent)
    : QFontDialog(parent), m_start(start)
{
    setObjectName(QStringLiteral("MCFontDialog"));
    setOption(QFontDialog::DontUseNativeDialog, true);
    setOption(QFontDialog::ScalableFonts, true);
    setCurrentFont(InitialFont(start));
    // No effects section: the boxes of underline and strike-out would do nothing here. The sample
    // beside it took its height from it, and keeps that height.
    int effectsHeight = 0;
    for (QCheckBox* box : findChildren<QCheckBox*>())
        if (auto* group = qobject_cast<QGroupBox*>(box->parentWidget())) {
            effectsHeight = std::max(effectsHeight, group->sizeHint().height());
            group->hide();
        }
    for (QLineEdit* sample : findChildren<QLineEdit*>())
        if (auto* group = qobject_cast<QGroupBox*>(sample->parentWidget()))
            group->setMinimumHeight(std::max(group->minimumHeight(), effectsHeight));
    m_shown = currentFont();
}

MCFontChoice MCFontDialog::Chosen() const
{
    const QFont chosen = selectedFont();
    MCFontChoice choice = m_start;
    choice.points = chosen.pointSize() > 0 ? chosen.pointSize() : int(chosen.pointSizeF() + 0.5);
    // A face this computer lacks opens on some installed family; unless the user picks another
    // family, the given face stays (a size or style change must not write an unrelated face).
    const bool sameFamily = chosen.family() == m_shown.family();
    if (!sameFamily)
        choice.face = chosen.family();
    // Likewise the weight and slant: the style shown may only come near to them.
    if (!sameFamily || chosen.weight() != m_shown.weight() || chosen.italic() != m_shown.italic()) {
        choice.weight = chosen.weight();
        choice.italic = chosen.italic();
    }
    return choice;
}

bool MCFontDialog::Run(QWidget* parent, MCFontChoice& choice)
{
    MCFontDialog dialog(choice, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    choice = dialog.Chosen();
    return true;
}
