// libFuzzer harness: the layout file config02.xml and the detail-lines settings sections from
// arbitrary bytes. The detail lines are stored as the settings hold them, read back and laid out over
// a CT frame: a line's prefix and suffix reach the screen as the user wrote them, never as a format.

#include "dicom/CDicomHeader.h"
#include "fuzz/OffscreenGui.h"
#include "document/OverlayText.h"
#include "services/MCDetailLines.h"
#include "services/Profile.h"
#include "shell/MCLayoutFile.h"
#include "tests/common/CraftedFiles.h"

#include <QByteArray>
#include <QKeySequence>
#include <QRect>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace
{
// A CT data set whose values hold the characters a format would act on.
const CDicomHeader& Header()
{
    static CDicomHeader* header = [] {
        crafted::Stream s;
        s.Element(0x0008, 0x0020, "DA", "20240131")
            .Element(0x0008, 0x0030, "TM", "101530.5")
            .Element(0x0008, 0x0060, "CS", "CT")
            .Element(0x0008, 0x0070, "LO", "%s%n%1 {}")
            .Element(0x0008, 0x0080, "LO", "Hospital %2 %%")
            .Element(0x0008, 0x0090, "PN", "Doe^%1")
            .Element(0x0008, 0x1090, "LO", "Model\\%d")
            .Element(0x0010, 0x0010, "PN", "Name^%n")
            .Element(0x0018, 0x0050, "DS", "1.25")
            .Element(0x0018, 0x0060, "DS", "120")
            .Element(0x0018, 0x1151, "IS", "%1")
            .Element(0x0020, 0x0013, "IS", "7")
            .US(0x0028, 0x0010, 64)
            .US(0x0028, 0x0011, 64);
        auto* h = new CDicomHeader;
        // A header that does not load would leave every detail line empty: nothing to check.
        if (!h->LoadFromMemory(crafted::Part10(crafted::kExplicitLE, s.bytes), CDicomHeader::LoadMode::File))
            std::abort();
        return h;
    }();
    return *header;
}

void CheckSection(const MCLayoutSection& section)
{
    if ((!section.hasCommandBars && !section.commandBars.isEmpty())
        || (!section.hasDockingPane && !section.dockingPane.isEmpty())
        || (!section.hasShortcuts && !section.shortcuts.empty()))
        __builtin_trap();
    for (const auto& [id, keys] : section.shortcuts)
    {
        if (id <= 0)
            __builtin_trap();
        // As the main window applies a rebound key.
        (void)QKeySequence(keys).toString(QKeySequence::NativeText);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    StartOffscreenGui(argc, argv);
    (void)Header();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const std::optional<MCLayoutFile> layout = MCLayoutFile::Parse(bytes))
    {
        if (layout->normal)
            CheckSection(*layout->normal);
        if (layout->fullScreen)
            CheckSection(*layout->fullScreen);
    }

    // Up to 13 lines of the bytes are the stored values "1".."13" of the CT section.
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    const QString section = detaillines::SectionName(QStringLiteral("CT"));
    for (int n = 1; n <= 13; ++n)
        WriteProfileString(section, QString::number(n), n <= lines.size() ? lines[n - 1] : QString());
    const MCDetailsBlock block = detaillines::Load(QStringLiteral("CT"));
    const MCDetailsBlock stored = detaillines::ReadSection(section);
    for (size_t i = 0; i < block.size(); ++i)
    {
        const MCDetailLine& line = stored[i];
        // A stored line writes back to the same line.
        if (!line.IsEmpty() && detaillines::Parse(detaillines::Format(line)) != line)
            __builtin_trap();
        if (line.prefix.contains(QLatin1Char('|')))
            __builtin_trap();
    }
    const OverlayTextLayout layout = LayoutOverlayText(Header(), 0, 40, 400, QRect(0, 0, 512, 512), 1.0);
    for (const MCDetailLine& line : block)
    {
        const QString text = DetailLineText(Header(), line);
        if (text.isEmpty())
            continue;
        // A line without an element is its suffix alone, a fixed text.
        const bool fixed = line.group == 0 && line.element == 0;
        if ((fixed && text != line.suffix) || !text.startsWith(fixed ? QString() : line.prefix)
            || !text.endsWith(line.suffix))
        {
            std::fprintf(stderr, "detail line [%s|%d|%d|%s] shows [%s]\n", qPrintable(line.prefix), line.group,
                         line.element, qPrintable(line.suffix), qPrintable(text));
            __builtin_trap();
        }
        const bool placed = std::any_of(layout.items.begin(), layout.items.end(),
                                        [&](const OverlayTextItem& item) { return item.text == text; });
        if (!layout.items.empty() && !placed)
            __builtin_trap();
    }
    return 0;
}
