#include "document/RefusedPixels.h"

#include "imaging/CDicomFile.h"
#include "services/MessageBox.h"

#include <QDir>

QString RefusedPixelsMessage(const std::vector<std::unique_ptr<CDicomFile>>& files)
{
    QString first;
    QString reason;
    std::size_t count = 0;
    for (const std::unique_ptr<CDicomFile>& file : files) {
        const QString why = file ? file->GetRefusedPixelsReason() : QString();
        if (why.isEmpty())
            continue;
        if (count++ == 0) {
            first = QDir::toNativeSeparators(file->GetFilePath());
            reason = why;
        }
    }
    if (count == 0)
        return QString();
    // Joined, not formatted: the path is the user's text.
    QString text = first + QStringLiteral(" cannot be shown: ") + reason + QLatin1Char('.');
    if (count > 1)
        text += QStringLiteral("\n%1 files of the series cannot be shown.").arg(count);
    return text + QStringLiteral("    ");
}

void TellRefusedPixels(const std::vector<std::unique_ptr<CDicomFile>>& files)
{
    const QString text = RefusedPixelsMessage(files);
    if (!text.isEmpty())
        ShowMessage(0, text, MessageButtons::Ok, MessageIcon::Warning);
}
