#include "shell/FileProblem.h"

#include "platform/RegularFile.h"

#include <algorithm>

namespace
{
// Message boxes keep a few blanks after their text, as every box of the program does.
const QString kBoxPadding = QStringLiteral("    ");
}  // namespace

QString FileProblem(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("its name leads to no file on the disc");
    // Asked of the name itself: a loop of symbolic links is no missing file. A pipe or a device
    // is never opened: it could block for good.
    return AsReasonClause(RegularFileErrorText(RegularFileError(path)));
}

QString NotReadableReason()
{
    return QStringLiteral("it is no image, DICOM file, folder of DICOM files or DICOMDIR that could be read");
}

QString NothingToShowReason()
{
    return QStringLiteral("its DICOM files hold nothing to show");
}

QString AsReasonClause(const QString& reason)
{
    QString clause = reason.trimmed();
    while (clause.endsWith(QLatin1Char('.')))
        clause = clause.chopped(1).trimmed();
    // "No such file" began a sentence of its own; "JPEG 2000" and "I/O" stay as they are written.
    if (clause.isEmpty() || !clause[0].isUpper())
        return clause;
    const qsizetype wordEnd = clause.indexOf(QLatin1Char(' '));
    const QStringView rest = QStringView(clause).mid(1, wordEnd < 0 ? -1 : wordEnd - 1);
    if (std::none_of(rest.begin(), rest.end(), [](QChar c) { return c.isUpper(); }))
        clause[0] = clause[0].toLower();
    return clause;
}

QString DidNotOpenText(const QString& name, const QString& reason)
{
    // Joined, not formatted: the name is the user's text and may hold "%1".
    return QLatin1Char('"') + name + QStringLiteral("\" did not open: ") + AsReasonClause(reason);
}

QString CouldNotOpenText(const QString& path, const QString& reason)
{
    const QString text = QStringLiteral("Could not open file: \"") + path + QLatin1Char('"') + kBoxPadding;
    const QString clause = AsReasonClause(reason);
    return clause.isEmpty() ? text : text + QStringLiteral("\n\n") + clause;
}

QString SeveralOpenProblemsText(const std::vector<OpenProblem>& problems)
{
    QString text;
    for (const OpenProblem& problem : problems) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += problem.path.isEmpty() ? problem.said : DidNotOpenText(problem.path, problem.reason);
    }
    return text.isEmpty() ? text : text + kBoxPadding;
}
