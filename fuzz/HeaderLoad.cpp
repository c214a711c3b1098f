// libFuzzer harness: every load variant over the same bytes, from memory.

#include "dicom/CDicomHeader.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    static const CDicomHeader::LoadMode modes[] = {CDicomHeader::LoadMode::Header, CDicomHeader::LoadMode::File,
                                                   CDicomHeader::LoadMode::FirstFrame, CDicomHeader::LoadMode::DicomDir,
                                                   CDicomHeader::LoadMode::DataSet, CDicomHeader::LoadMode::Weigh};
    for (CDicomHeader::LoadMode mode : modes)
    {
        CDicomHeader header;
        if (header.LoadFromMemory(bytes, mode))
        {
            // A copy walks the whole tree again.
            CDicomHeader copy(header);
            (void)copy.GetTagCount();
        }
        else if (header.GetTagCount() != 0)
        {
            __builtin_trap();   // a failed load must leave an empty data set
        }
    }
    return 0;
}
