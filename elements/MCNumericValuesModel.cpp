/*
 * Lists the values of one numeric element as rows. SetElement looks the VR up in a fixed table,
 * then either copies the held bytes and counts the whole values of that VR's size, or splits the
 * number text at backslashes. RowText formats a row only when asked: binary integers through
 * ReadNumberAt, floating values with six decimals, and string parts as they stand. Each SetElement
 * call resets the model, so views drop their old rows.
 */
#include "elements/MCNumericValuesModel.h"

#include "dicom/CDicomTag.h"
#include "dicom/DicomUtil.h"
#include "dicom/ImageGeometry.h"

#include <algorithm>
#include <limits>

namespace
{
struct NumberKind
{
    const char* vr;
    const char* caption;
    int size;   // 0 for number strings
};

// The size is the number of bytes per binary value. A VR missing from this table is not listed at
// all.
constexpr NumberKind kKinds[] = {
    {"SS", "Signed Short", 2},           {"US", "Unsigned Short", 2},        {"SL", "Signed Long", 4},
    {"UL", "Unsigned Long", 4},          {"FL", "Floating Point Single", 4}, {"FD", "Floating Point Double", 8},
    {"IS", "Integer String", 0},         {"DS", "Desimal String", 0},
};

const NumberKind* KindOf(const QString& vr)
{
    for (const NumberKind& kind : kKinds)
        if (vr == QLatin1String(kind.vr))
            return &kind;
    return nullptr;
}

// "%f": six decimals, independent of the locale.
QString FixedText(double value)
{
    return QString::fromLatin1(FormatDecimal(value, 'f'));
}
} // namespace

QString MCNumericValuesModel::CaptionFor(const QString& vr)
{
    const NumberKind* kind = KindOf(vr);
    return kind ? QString::fromLatin1(kind->caption) : QString();
}

QStringList MCNumericValuesModel::SplitNumberText(const QString& value)
{
    QStringList parts;
    QString text = value.trimmed();
    // The loop takes one part per backslash. For " 1\2\3 " it gives "1", "2", "3". For "1\2\" the
    // final slash leaves empty text, so no empty last part is added. For "1\\2" the empty middle
    // part is kept.
    while (!text.isEmpty())
    {
        const qsizetype slash = text.indexOf(QLatin1Char('\\'));
        if (slash < 0)
        {
            parts << text;
            break;
        }
        parts << text.left(slash);
        text = text.mid(slash + 1);
    }
    return parts;
}

bool MCNumericValuesModel::SetElement(const CDicomTag* element)
{
    // Every field is cleared inside the reset, so a null element or an unlisted VR leaves an empty
    // list.
    beginResetModel();
    m_vr.clear();
    m_bytes = QByteArray();
    m_valueSize = 0;
    m_count = 0;
    m_parts.clear();
    const NumberKind* kind = element ? KindOf(element->GetVR()) : nullptr;
    if (kind != nullptr)
    {
        m_vr = element->GetVR();
        m_valueSize = kind->size;
        if (m_valueSize > 0)
        {
            // The bytes held, whatever the length field says; a trailing partial value is ignored.
            m_bytes = element->GetValueView().toByteArray();
            // Integer division drops a trailing partial value: 10 bytes of US give 5 rows, and 7
            // bytes of UL give 1.
            const qsizetype count = m_bytes.size() / m_valueSize;
            // The count is capped at the int maximum because rowCount returns an int.
            m_count = int(std::min<qsizetype>(count, std::numeric_limits<int>::max()));
        }
        else
        {
            m_parts = SplitNumberText(element->GetValueText(QString()));
            m_count = int(m_parts.size());
        }
    }
    endResetModel();
    return kind != nullptr;
}

QString MCNumericValuesModel::RowText(int row) const
{
    if (row < 0 || row >= m_count)
        return QString();
    if (m_valueSize == 0)
        return m_parts[row];
    // Example: row 3 of an FD element starts at byte 24.
    const qsizetype offset = qsizetype(row) * m_valueSize;
    if (m_vr == QLatin1String("SS"))
        return QString::number(ReadNumberAt<int16_t>(m_bytes, offset));
    if (m_vr == QLatin1String("US"))
        return QString::number(ReadNumberAt<uint16_t>(m_bytes, offset));
    if (m_vr == QLatin1String("SL"))
        return QString::number(ReadNumberAt<int32_t>(m_bytes, offset));
    if (m_vr == QLatin1String("UL"))
        return QString::number(ReadNumberAt<uint32_t>(m_bytes, offset));
    if (m_vr == QLatin1String("FL"))
        return FixedText(double(ReadNumberAt<float>(m_bytes, offset)));
    // Only FD reaches this line, because m_valueSize is nonzero just for the six binary VRs and
    // the other five are handled above.
    return FixedText(ReadNumberAt<double>(m_bytes, offset));
}

int MCNumericValuesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant MCNumericValuesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return QVariant();
    return RowText(index.row());
}
