/*
 * Reads the layout settings file into up to two layout sections. Read opens the file and refuses
 * one over the size cap, then Parse checks for the "Settings" root and hands each "NormalLayout"
 * or "FullScreenLayout" element to ReadSection, which sets each part's flag and fills its data.
 * Unknown elements are skipped at every level. Any XML error empties the whole result, so a caller
 * gets every section that was read or nothing at all.
 */
#include "shell/MCLayoutFile.h"

#include <QFile>
#include <QXmlStreamReader>

namespace
{
// Caps what a settings file can make us hold.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

bool ReadSection(QXmlStreamReader& xml, MCLayoutSection& section)
{
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == QLatin1String("CommandBars") || name == QLatin1String("DockingPane")) {
            // Both window states are decoded the same way; the element name only decides which
            // field takes the bytes and which flag is set.
            const QByteArray state = QByteArray::fromBase64(xml.readElementText().trimmed().toLatin1());
            if (name == QLatin1String("CommandBars")) {
                section.hasCommandBars = true;
                section.commandBars = state;
            } else {
                section.hasDockingPane = true;
                section.dockingPane = state;
            }
        } else if (name == QLatin1String("Shortcuts")) {
            section.hasShortcuts = true;
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("Shortcut")) {
                    bool ok = false;
                    const int id = xml.attributes().value(QLatin1String("Command")).toInt(&ok);
                    const QString keys = xml.attributes().value(QLatin1String("Keys")).toString();
                    // A shortcut whose Command is missing, is not a number, or is zero or less is
                    // dropped, but the section still counts as having shortcuts.
                    if (ok && id > 0)
                        section.shortcuts.emplace_back(id, keys);
                }
                // Each child is read to its end tag whether or not it was a Shortcut, so the loop
                // moves on to the next sibling.
                xml.skipCurrentElement();
            }
        } else if (name == QLatin1String("Options")) {
            // Only the presence of Options is recorded; its content is not read.
            section.hasOptions = true;
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    return !xml.hasError();
}
} // namespace

std::optional<MCLayoutFile> MCLayoutFile::Read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize)
        return std::nullopt;
    // The size was checked just above, so this read takes the whole file.
    return Parse(file.read(kMaxFileSize));
}

std::optional<MCLayoutFile> MCLayoutFile::Parse(const QByteArray& data)
{
    QXmlStreamReader xml(data);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("Settings"))
        return std::nullopt;
    MCLayoutFile layout;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("NormalLayout") || xml.name() == QLatin1String("FullScreenLayout")) {
            const bool normal = xml.name() == QLatin1String("NormalLayout");
            MCLayoutSection section;
            if (!ReadSection(xml, section))
                return std::nullopt;
            (normal ? layout.normal : layout.fullScreen) = std::move(section);
        } else {
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError())
        return std::nullopt;
    return layout;
}
