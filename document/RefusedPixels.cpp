/*
 * Words the messages about series files whose pixels cannot be shown or that did not open, and
 * routes them. While a RefusedPixelsCollector lives, g_collector points at the latest one and
 * messages are kept in it; otherwise they go to ShowMessage at once. Each collector installs
 * itself and remembers the one before, which its destructor restores, so collectors must end in
 * reverse order of making. Kept texts carry no padding: kBoxPadding is added only to box texts and
 * to RefusedPixelsMessage.
 */
#include "document/RefusedPixels.h"

#include "imaging/CDicomFile.h"
#include "services/MessageBox.h"

#include <QDir>

#include <utility>

namespace
{
RefusedPixelsCollector* g_collector = nullptr;
const QString kBoxPadding = QStringLiteral("    ");

// The message without its padding.
QString MessageText(const std::vector<RefusedFile>& files)
{
    QString first;
    QString reason;
    std::size_t count = 0;
    // Files with an empty reason can be shown and are skipped, and the first file with a reason is
    // named. Reasons "", "a" and "b" name the second file and add "2 files of the series cannot be
    // shown".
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
    QString text = CannotBeShownText(first, reason);
    if (count > 1)
        text += QStringLiteral("\n%1 files of the series cannot be shown").arg(count);
    return text;
}

std::vector<RefusedFile> Reasons(const std::vector<std::unique_ptr<CDicomFile>>& files)
{
    std::vector<RefusedFile> reasons;
    for (const std::unique_ptr<CDicomFile>& file : files)
        if (file)
            reasons.push_back({file->GetFilePath(), file->GetUnshownPixelsReason()});
    return reasons;
}

void KeepOrShow(const QString& text)
{
    if (text.isEmpty())
        return;
    if (g_collector != nullptr)
        g_collector->Keep(text);
    else
        ShowMessage(0, text + kBoxPadding, MessageButtons::Ok, MessageIcon::Warning);
}
}  // namespace

namespace
{
// Every refusal is one sentence of one form: the quoted name, what became of the file, the reason
// as a clause without a full stop, whichever box or line it stands in.
QString RefusalSentence(const QString& path, const QString& what, const QString& reason)
{
    // Joined, not formatted: the path is the user's text.
    QString clause = reason.trimmed();
    // Full stops and blanks come off the end in turn: "bad data. ." becomes "bad data".
    while (clause.endsWith(QLatin1Char('.')))
        clause = clause.chopped(1).trimmed();
    return QLatin1Char('"') + path + QStringLiteral("\" ") + what + QStringLiteral(": ") + clause;
}
}  // namespace

QString CannotBeShownText(const QString& path, const QString& reason)
{
    return RefusalSentence(path, QStringLiteral("cannot be shown"), reason);
}

QString UnreadableDicomReason()
{
    return QStringLiteral("it is no DICOM file that could be read");
}

QString RefusedPixelsMessage(const std::vector<RefusedFile>& files)
{
    const QString text = MessageText(files);
    // An empty text stays empty, so callers can test for no message.
    return text.isEmpty() ? text : text + kBoxPadding;
}

QString RefusedPixelsMessage(const std::vector<std::unique_ptr<CDicomFile>>& files)
{
    return RefusedPixelsMessage(Reasons(files));
}

void TellRefusedPixels(const std::vector<RefusedFile>& files)
{
    KeepOrShow(MessageText(files));
}

void TellRefusedPixels(const std::vector<std::unique_ptr<CDicomFile>>& files)
{
    KeepOrShow(MessageText(Reasons(files)));
}

QString RefusedFileText(const QString& path, const QString& reason)
{
    return RefusalSentence(path, QStringLiteral("did not open"), reason);
}

void TellRefusedFiles(const std::vector<RefusedFile>& files)
{
    if (files.empty())
        return;
    if (g_collector != nullptr) {
        // Kept as path and reason, with the path's separators unconverted; whoever takes them does
        // the wording.
        g_collector->KeepRefusedFiles(files);
        return;
    }
    QStringList lines;
    for (const RefusedFile& file : files)
        lines << RefusedFileText(QDir::toNativeSeparators(file.path), file.reason);
    ShowMessage(0, lines.join(QLatin1Char('\n')) + kBoxPadding, MessageButtons::Ok, MessageIcon::Error);
}

// std::exchange installs this collector and returns the one before it in a single step.
RefusedPixelsCollector::RefusedPixelsCollector() : m_previous(std::exchange(g_collector, this)) {}

RefusedPixelsCollector::~RefusedPixelsCollector()
{
    // Restores the one before, not null, so an outer collector takes messages again.
    g_collector = m_previous;
}

QStringList RefusedPixelsCollector::Take()
{
    return std::exchange(m_messages, {});
}

std::vector<RefusedFile> RefusedPixelsCollector::TakeRefusedFiles()
{
    return std::exchange(m_refusedFiles, {});
}

void RefusedPixelsCollector::KeepRefusedFiles(const std::vector<RefusedFile>& files)
{
    // Appends, so files from several calls stay in order until TakeRefusedFiles.
    m_refusedFiles.insert(m_refusedFiles.end(), files.begin(), files.end());
}

bool RefusedPixelsCollector::Active()
{
    return g_collector != nullptr;
}
