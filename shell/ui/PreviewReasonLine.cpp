#include "shell/ui/PreviewReasonLine.h"

#include <QLabel>
#include <QWidget>

QLabel* MakePreviewReasonLine(QWidget* parent, int width)
{
    auto* line = new QLabel(parent);
    line->setObjectName(QStringLiteral("previewReason"));
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    if (width > 0)
        line->setFixedWidth(width);
    line->hide();
    return line;
}

void ShowPreviewReason(QLabel* line, const QString& reason)
{
    if (line == nullptr)
        return;
    line->setText(reason);
    // A layout short of room gives a wrapped label no more than one line: it asks for all of its
    // lines at the width it has.
    if (line->minimumWidth() == line->maximumWidth())
        line->setMinimumHeight(reason.isEmpty() ? 0 : line->heightForWidth(line->maximumWidth()));
    line->setVisible(!reason.isEmpty());
}
