// libFuzzer harness: any bytes as a DICOM file, every frame decoded.
#include "fuzz/WorkBudget.h"
#include "imaging/CDicomFile.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CDicomFile file;
    if (!file.OpenFromMemory(bytes, false))
        return 0;
    // Frames beyond the budget that the file answers for are not asked for; those it does not
    // answer for are, and must be refused at once.
    if (file.DecodedWithinFile() && file.GetDecodedBytes() > kFuzzMaxDecodedBytes)
        return 0;
    // Bound the work per input: a few frames, each decoded twice (slot path and const path).
    const uint64_t frames = std::min<uint64_t>(file.GetFrameCount(), 4);
    for (uint32_t i = 0; i < frames; ++i)
        (void)file.DecodeFrameImage(i);
    file.DecodeAllFrames();
    return 0;
}
