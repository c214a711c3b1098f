#pragma once
// What a grey DICOM file's frames take as the viewer keeps them, from dcmdump's values: the bytes
// of every sample its frames hold. The memory figures the windows show are that and a little
// for each frame (its image object and its row in the list of frames) and for each file's other
// elements and their values.

#include "common/Dcmdump.h"

#include <QString>

#include <cstdint>
#include <string>

namespace keptpixels
{
// Rows x columns x bytes a sample x frames; 0 when dcmdump does not tell them.
inline std::uint64_t KeptBytes(const QString& path)
{
    const auto number = [&path](uint16_t element, std::uint64_t absent) -> std::uint64_t {
        const std::string value = dcmdump::DumpValue(path, 0x0028, element);
        if (value == "(absent)")
            return absent;
        try {
            return std::stoull(value);
        } catch (...) {
            return 0;
        }
    };
    return number(0x0010, 0) * number(0x0011, 0) * (number(0x0100, 0) / 8) * number(0x0008, 1);
}

// Whether `megabytes` (a figure as shown, to hundredths) is the files' kept bytes and at most
// `perFrame` bytes more for each of their frames, each frame a file of its own with at most
// `perFile` bytes of elements (the sample discs' files hold a few dozen small ones).
inline bool FigureKeeps(double megabytes, std::uint64_t kept, std::uint64_t frames, std::uint64_t perFrame = 4096,
                        std::uint64_t perFile = 64 * 1024)
{
    const double low = double(kept) / 1048576.0 - 0.005;
    const double high = double(kept + frames * (perFrame + perFile)) / 1048576.0 + 0.005;
    return kept > 0 && megabytes >= low && megabytes <= high;
}
} // namespace keptpixels
