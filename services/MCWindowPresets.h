#pragma once

#include "services/CommandTable.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// One named level/window setting, in modality units. The name is kept as the 8-bit bytes the file
// holds (Windows-1252), at most 255 of them.
struct MCWindowPreset
{
    QByteArray name;
    std::int32_t level = 0;
    std::int32_t width = 0;

    QString DisplayName() const;
    // The name from the user's text, converted to Windows-1252 and cut to 255 bytes.
    static QByteArray EncodeName(const QString& text);
    bool operator==(const MCWindowPreset&) const = default;
};

// The presets file "custwin.dat": "ORLINWARE", "CUSTWIN", version 2, count, then count records of
// a 256-byte name, level and width, all little-endian.
namespace windowpresets {
inline constexpr std::int32_t kVersion = 2;
inline constexpr qsizetype kHeaderSize = 24;
inline constexpr qsizetype kRecordSize = 264;
inline constexpr int kFirstCommand = cmd::kWindowPresetFirst;
inline constexpr int kLastCommand = cmd::kWindowPresetLast;
inline const QString kFileName = QStringLiteral("custwin.dat");

// The nine presets used when the file gave none.
std::vector<MCWindowPreset> BuiltIn();
// The presets a file's bytes give: the built-in ones for a wrong header or version, a count of 0
// or below, and when no complete record is present; otherwise the complete records present, up to
// the count.
std::vector<MCWindowPreset> Parse(const QByteArray& bytes);
QByteArray Serialize(const std::vector<MCWindowPreset>& presets);
// Where the file lives: the settings folder ("<generic data>/Orlinview (OEM)/").
QString DefaultPath();
} // namespace windowpresets

// The application's ordered preset list. Its order is the display order everywhere.
class MCWindowPresetList
{
public:
    const std::vector<MCWindowPreset>& Items() const { return m_items; }
    void SetItems(std::vector<MCWindowPreset> items) { m_items = std::move(items); }
    int Count() const { return int(m_items.size()); }
    const MCWindowPreset* At(int index) const
    {
        return index >= 0 && index < Count() ? &m_items[size_t(index)] : nullptr;
    }

    // Fills the list from the file (the built-in presets when it is missing or unusable).
    void Load(const QString& path);
    // Writes the list through a temporary file; false (and the old file untouched) on failure.
    bool Save(const QString& path) const;
    void Clear() { m_items.clear(); }

private:
    std::vector<MCWindowPreset> m_items;
};

// The list of this run: the one installed by the application (or a test), else a default one
// holding the built-in presets.
MCWindowPresetList& GetWindowPresets();
// Installs the list GetWindowPresets answers with (not owned; null returns to the default one);
// returns the previous one.
MCWindowPresetList* SetWindowPresets(MCWindowPresetList* list);

// The order of a list of `count` rows after the rows `dragged` (top to bottom) were dropped on
// row `target`: they land, in their order, directly below the target, or directly above it when
// `above`; a target outside the list puts them at the end. Entry i of the result is the old
// index of new row i.
std::vector<int> ReorderAfterDrop(int count, const std::vector<int>& dragged, int target, bool above = false);
