// Writes a DICOMDIR for a folder of DICOM files with the viewer's own writer.
// Usage: bench_MakeDicomdir <folder>

#include "dicom/CDicomDir.h"

#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    CDicomDir dir;
    dir.ImportFolder(QString::fromLocal8Bit(argv[1]), true, QString());
    if (dir.GetPatientCount() == 0)
    {
        std::fprintf(stderr, "no DICOM images found in %s\n", argv[1]);
        return 1;
    }
    if (!dir.Write())
    {
        std::fprintf(stderr, "could not write %sDICOMDIR\n", qPrintable(dir.GetRootFolder()));
        return 1;
    }
    std::printf("%sDICOMDIR written (%zu patients)\n", qPrintable(dir.GetRootFolder()), dir.GetPatientCount());
    return 0;
}
