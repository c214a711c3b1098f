/*
 * Builds the caption bar's text about a series and cuts any text to a pixel width.
 * BuildInfoBarCaption joins the header's patient and study fields in a fixed order, and
 * ElideWithDots fits a string to a width by binary search over its leading characters.
 */
#include "view/CaptionText.h"

#include "dicom/CDicomHeader.h"

#include <QFontMetrics>

QString BuildInfoBarCaption(const CDicomHeader* seriesHeader, std::uint32_t frameCount)
{
    if (!seriesHeader)
        return QStringLiteral("no series loaded");
    // Components of a DICOM person name are separated by '^', so "A^B" shows as "A B"; trimming
    // then drops the spaces that empty trailing components leave.
    QString name = seriesHeader->GetPatientName();
    name.replace(QLatin1Char('^'), QLatin1Char(' '));
    name = name.trimmed();
    const QString id = seriesHeader->GetPatientID().trimmed();
    const QString birth = seriesHeader->GetPatientBirthDate().trimmed();
    const QString sex = seriesHeader->GetPatientSex().trimmed();
    const QString studyId = seriesHeader->GetStudyID().trimmed();
    const QString studyDate = seriesHeader->GetStudyDate().trimmed();

    // An empty name shows "Anonymous" and empty IDs show "--", while an empty sex, birth date or
    // study date drops out with its comma; a name alone with frameCount 3 gives "X, ID: --   Study
    // ID: --, Frames: 3".
    QString text = name.isEmpty() ? QStringLiteral("Anonymous") : name;
    if (!sex.isEmpty())
        text += QStringLiteral(", ") + sex;
    if (!birth.isEmpty())
        text += QStringLiteral(", ") + birth;
    text += QStringLiteral(", ID: ") + (id.isEmpty() ? QStringLiteral("--") : id);
    text += QStringLiteral("   Study ID: ") + (studyId.isEmpty() ? QStringLiteral("--") : studyId);
    if (!studyDate.isEmpty())
        text += QStringLiteral(", ") + studyDate;
    text += QStringLiteral(", Frames: %1").arg(frameCount);
    return text;
}

QString ElideWithDots(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString dots = QStringLiteral("...");
    // The longest start that fits with the dots; a width without room for them keeps the dots.
    qsizetype low = 0, high = text.size();
    while (low < high) {
        // Rounding middle up makes low = middle always move, so the loop ends. Low only holds a
        // length that fits, and high holds the largest length not yet ruled out.
        const qsizetype middle = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(text.left(middle) + dots) <= width)
            low = middle;
        else
            high = middle - 1;
    }
    return text.left(low) + dots;
}
