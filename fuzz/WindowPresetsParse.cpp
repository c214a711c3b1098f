// libFuzzer harness: the presets file and the stored detail lines from arbitrary bytes.

#include "shell/EditRules.h"
#include "services/MCDetailLines.h"
#include "services/MCWindowPresets.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::vector<MCWindowPreset> presets = windowpresets::Parse(bytes);
    // Never more records than the bytes hold, and what was read writes back as it was read.
    if (presets.empty() || (presets != windowpresets::BuiltIn() && presets.size() > (size - 24) / 264))
        __builtin_trap();
    if (windowpresets::Parse(windowpresets::Serialize(presets)) != presets)
        __builtin_trap();
    const MCDetailLine line = detaillines::Parse(QString::fromUtf8(bytes));
    if (!line.IsEmpty() && detaillines::Parse(detaillines::Format(line)).group != line.group)
        __builtin_trap();
    (void)ParseTagNumber(QString::fromLatin1(bytes));
    return 0;
}
