/*
 * Keeps the list of window presets (a name, a level and a width) and stores it as a binary file.
 * The file holds a 16-byte signature, a version, a count, and then fixed-size records with 256
 * name bytes and two little-endian 32-bit integers. Parse and Serialize convert between bytes and
 * presets, and MCWindowPresetList::Load and Save do the file input and output. Any unreadable
 * input yields the built-in presets. ReorderAfterDrop computes a list's new row order after a
 * drag.
 */
#include "services/MCWindowPresets.h"

#include "dicom/CharacterSet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>

namespace {

// Code page 0 of the character-set helpers is Windows-1252.
const QString kCodePage0 = QString();

// Reads four little-endian bytes at the offset; callers keep offset plus four within the array.
std::int32_t ReadInt32(const QByteArray& bytes, qsizetype offset)
{
    return qFromLittleEndian<std::int32_t>(bytes.constData() + offset);
}

void AppendInt32(QByteArray& out, std::int32_t value)
{
    char buffer[4];
    qToLittleEndian<std::int32_t>(value, buffer);
    out.append(buffer, 4);
}

// Filled with the built-in presets during static initialisation, so GetWindowPresets has a usable
// list before anything is installed.
MCWindowPresetList g_defaultList = [] {
    MCWindowPresetList list;
    list.SetItems(windowpresets::BuiltIn());
    return list;
}();
MCWindowPresetList* g_list = nullptr;

} // namespace

QString MCWindowPreset::DisplayName() const
{
    return DecodeCodePageText(name, kCodePage0);
}

QByteArray MCWindowPreset::EncodeName(const QString& text)
{
    QByteArray bytes = EncodeCodePageText(text, kCodePage0);
    // A stored name ends at its first NUL, so anything after an embedded NUL would be lost on
    // reading; it is cut here instead.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    // Capped at 255 bytes so that Serialize's 256-byte field keeps at least one NUL.
    bytes.truncate(255);
    return bytes;
}

namespace windowpresets {

std::vector<MCWindowPreset> BuiltIn()
{
    return {
        {"CT - Abdomen", 40, 400},
        {"CT - Lung", -500, 1500},
        {"CT - Bone", 750, 3500},
        {"CT - Brain", 40, 80},
        {"CT - Pelvis", 50, 250},
        {"CT - Mediastinum", 50, 300},
        {"CT - Posterior fossa", 80, 250},
        {"CT - Cerebrum", 40, 120},
        {"US - Low Contrast", 80, 190},
    };
}

std::vector<MCWindowPreset> Parse(const QByteArray& bytes)
{
    // Too short, a wrong signature (compared without regard to case), a wrong version or a count
    // of zero or less all give the built-in list, not an empty one.
    if (bytes.size() < kHeaderSize)
        return BuiltIn();
    if (QByteArrayView(bytes.constData(), 9).compare(QByteArrayView("ORLINWARE"), Qt::CaseInsensitive) != 0 ||
        QByteArrayView(bytes.constData() + 9, 7).compare(QByteArrayView("CUSTWIN"), Qt::CaseInsensitive) != 0 ||
        ReadInt32(bytes, 16) != kVersion)
        return BuiltIn();
    const std::int32_t count = ReadInt32(bytes, 20);
    // A negative count is as unusable as a wrong header.
    if (count <= 0)
        return BuiltIn();
    // Only whole records are counted. For example, a count of 10 with three whole records and a
    // partial one after the header reads three presets.
    const qint64 present = (qint64(bytes.size()) - kHeaderSize) / kRecordSize;
    const qint64 records = std::min<qint64>(count, present);
    std::vector<MCWindowPreset> presets;
    presets.reserve(size_t(records));
    for (qint64 i = 0; i < records; ++i) {
        const qsizetype at = kHeaderSize + qsizetype(i) * kRecordSize;
        // A name without its NUL ends at 255 bytes.
        QByteArray name(bytes.constData() + at, 255);
        // Byte 255 of each record is never read; Serialize always leaves it NUL.
        const qsizetype nul = name.indexOf('\0');
        if (nul >= 0)
            name.truncate(nul);
        if (name == "CT - Lang")
            name = "CT - Lung";
        // The level is at offset 256 of the record and the width at 260.
        presets.push_back({name, ReadInt32(bytes, at + 256), ReadInt32(bytes, at + 260)});
    }
    // Nothing read at all is the case the built-in presets are for.
    return presets.empty() ? BuiltIn() : presets;
}

QByteArray Serialize(const std::vector<MCWindowPreset>& presets)
{
    QByteArray out;
    out.reserve(kHeaderSize + qsizetype(presets.size()) * kRecordSize);
    out.append("ORLINWARE", 9);
    out.append("CUSTWIN", 7);
    AppendInt32(out, kVersion);
    AppendInt32(out, std::int32_t(presets.size()));
    for (const MCWindowPreset& p : presets) {
        // For example, a 300-byte name is cut to 255 and gets one NUL, while a 10-byte name gets
        // 246 NULs, so every name field is 256 bytes.
        QByteArray name = p.name.left(255);
        name.append(QByteArray(256 - name.size(), '\0'));
        out.append(name);
        AppendInt32(out, p.level);
        AppendInt32(out, p.width);
    }
    return out;
}

QString DefaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Orlinview (OEM)/") +
           kFileName;
}

} // namespace windowpresets

void MCWindowPresetList::Load(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives the built-in presets; a file that opens is judged by
    // Parse.
    if (!file.open(QIODevice::ReadOnly)) {
        m_items = windowpresets::BuiltIn();
        return;
    }
    // A real file is a few kilobytes; read no more than the header and 4,096 records.
    constexpr qint64 kMaxBytes = windowpresets::kHeaderSize + qint64(windowpresets::kRecordSize) * 4096;
    m_items = windowpresets::Parse(file.read(kMaxBytes));
}

bool MCWindowPresetList::Save(const QString& path) const
{
    // The settings folder is made when first written to.
    const QFileInfo info(path);
    // Fails when the folder cannot be made.
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves the old file intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = windowpresets::Serialize(m_items);
    if (file.write(bytes) != bytes.size()) {
        // Discards the temporary file; the existing file is left untouched.
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    // A copy from a disc may have left the old file read-only; the new one is the user's.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                    QFileDevice::WriteUser);
    return true;
}

MCWindowPresetList& GetWindowPresets()
{
    return g_list ? *g_list : g_defaultList;
}

MCWindowPresetList* SetWindowPresets(MCWindowPresetList* list)
{
    MCWindowPresetList* previous = g_list;
    g_list = list;
    return previous;
}

std::vector<int> ReorderAfterDrop(int count, const std::vector<int>& dragged, int target, bool above)
{
    // Starts from the identity order, which is returned unchanged whenever no valid row is dragged
    // or the drop is onto a dragged row.
    std::vector<int> order(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        order[size_t(i)] = i;
    std::vector<int> moving;
    for (int row : dragged) {
        // Rows outside 0..count-1 and repeats are dropped. Moving rows keep the order in which
        // they were dragged, not their row order.
        if (row >= 0 && row < count && std::find(moving.begin(), moving.end(), row) == moving.end())
            moving.push_back(row);
    }
    if (moving.empty())
        return order;
    // A drop onto one of the dragged rows leaves the order as it was.
    if (std::find(moving.begin(), moving.end(), target) != moving.end())
        return order;
    // A target outside the rows, or dropping below the last row, appends the moving rows at the
    // end. For example, count 5, dragged {3,1} and target 4 below give 0,2,4,3,1.
    const bool toEnd = target < 0 || target >= count || (!above && target + 1 == count);
    std::vector<int> rest;
    for (int i = 0; i < count; ++i) {
        if (std::find(moving.begin(), moving.end(), i) == moving.end())
            rest.push_back(i);
    }
    std::vector<int> result;
    // For example, count 5 and dragged {3,1} give rest 0,2,4. Target 0 above gives 3,1,0,2,4, and
    // target 2 below gives 0,2,3,1,4.
    for (int i : rest) {
        if (!toEnd && above && i == target)
            result.insert(result.end(), moving.begin(), moving.end());
        result.push_back(i);
        if (!toEnd && !above && i == target)
            result.insert(result.end(), moving.begin(), moving.end());
    }
    if (toEnd)
        result.insert(result.end(), moving.begin(), moving.end());
    return result;
}
