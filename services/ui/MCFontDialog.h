#pragma once

#include <QFontDialog>

#include <cstdint>

// A font as the annotation and measurement dialogs keep it: face, size in points, weight on the
// 1 to 1000 scale (0 counts as normal) and slant. Underline and strike-out are not choices of the
// font dialog: the callers keep their own.
struct MCFontChoice
{
    QString face;
    std::int32_t points = 0;
    std::int32_t weight = 400;
    bool italic = false;
};

// The font dialog of the annotation tool, the annotation defaults and the measurement labels:
// screen fonts, no effects section. It opens on the style of the face that shows the given weight
// and slant, and a face, weight or slant the user leaves alone comes back exactly as given, even
// when the face is not installed or has no style of that weight.
class MCFontDialog : public QFontDialog
{
public:
    MCFontDialog(const MCFontChoice& start, QWidget* parent);

    // The choice after OK.
    MCFontChoice Chosen() const;

    // Runs the dialog modally; true on OK with the choice written back.
    static bool Run(QWidget* parent, MCFontChoice& choice);

    // The font the dialog starts from: the face at the size, on the face's installed style that
    // comes nearest to the weight and slant.
    static QFont InitialFont(const MCFontChoice& choice);

private:
    MCFontChoice m_start;
    QFont m_shown;
};
