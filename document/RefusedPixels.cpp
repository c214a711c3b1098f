#include "document/RefusedPixels.h"

#include "imaging/CDicomFile.h"
#include "services/MessageBox.h"

#include <QDir>

QString RefusedPixelsMessage(const std::vector<RefusedFile>& files)
{
    QString first;
    QString reason;
    std::size_t count = 0;
    for (const RefusedFile& file : files) {
        if (file.reason.isEmpty())
            continue;
        if (count++ == 0) {
            first = QDir::toNativeSeparators(file.path);
            reason = file.reason;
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

QString RefusedPixelsMessage(const std::vector<std::unique_ptr<CDicomFile>>& files)
{
    std::vector<RefusedFile> reasons;
    for (const std::unique_ptr<CDicomFile>& file : files)
        if (file)
            reasons.push_back({file->GetFilePath(), file->GetUnshownPixelsReason()});
    return RefusedPixelsMessage(reasons);
}

void TellRefusedPixels(const std::vector<RefusedFile>& files)
{
    const QString text = RefusedPixelsMessage(files);
    if (!text.isEmpty())
        ShowMessage(0, text, MessageButtons::Ok, MessageIcon::Warning);
}

void TellRefusedPixels(const std::vector<std::unique_ptr<CDicomFile>>& files)
{
    const QString text = RefusedPixelsMessage(files);
    if (!text.isEmpty())
        ShowMessage(0, text, MessageButtons::Ok, MessageIcon::Warning);
}
