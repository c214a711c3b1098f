#pragma once
// The memory figure of a file as an open for a document weighs it read whole: the file opened on
// demand with its frames listed, or the header's figure when that open fails for anything but its
// weight; 0 when not even the header reads.
#include "imaging/CDicomFile.h"

#include <QString>

#include <cstdint>

inline uint64_t WholeReadFigure(const QString& path)
{
    CDicomFile header;
    header.SetFramesListed(true);
    if (!header.ReadHeader(path))
        return 0;
    CDicomFile whole;
    whole.SetFramesListed(true);
    if (whole.OpenLazy(path, false) || whole.GetOpenRefusal().contains(QStringLiteral("would take")))
        return whole.GetWeighedEstimate();
    return header.GetWeighedEstimate();
}
