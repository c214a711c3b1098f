// Writes a DICOMDIR for a folder of DICOM files with the viewer's own writer.
// Usage: make-dicomdir [--stable-uid] <folder>
//
// --stable-uid: the file's Media Storage SOP Instance UID is derived from the images it lists
// instead of drawn at random, so that the same images always give the same bytes (the sample disc).

#include "dicom/CDicomDir.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/NewUID.h"

#include <QCryptographicHash>
#include <QString>

#include <cstdio>
#include <cstring>

namespace
{
// Gives the DICOMDIR's Media Storage SOP Instance UID a value under "2.25." taken from a hash of
// the file IDs and instance UIDs its records list, then writes the file again (lengths and record
// offsets follow the new value).
bool StabiliseInstanceUID(const QString& path)
{
    CDicomHeader dicomdir;
    if (!dicomdir.ReadDicomDir(path))
        return false;
    const CDicomTag* records = dicomdir.FindTag(0x0004, 0x1220);
    if (!records)
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const auto& item : records->GetChildren())
        for (const auto& element : item->GetChildren())
            if (element->GetGroup() == 0x0004 && (element->GetElement() == 0x1500 || element->GetElement() == 0x1511)) {
                hash.addData(element->GetValueView());
                hash.addData(QByteArrayView("\n"));
            }
    // The first 128 bits of the hash as a decimal number.
    const QByteArray digest = hash.result();
    uint64_t hi = 0, lo = 0;
    for (int i = 0; i < 8; ++i) {
        hi = (hi << 8) | uint8_t(digest[i]);
        lo = (lo << 8) | uint8_t(digest[8 + i]);
    }
    const QByteArray uid = "2.25." + Decimal128(hi, lo);
    const CDicomTag element(0x0002, 0x0003, uint32_t(uid.size()), uid.constData());
    if (!dicomdir.SetTag(&element) || !SetDirectoryRecordOffsets(dicomdir))
        return false;
    return dicomdir.WriteFile(path);
}
}

int main(int argc, char** argv)
{
    bool stable = false;
    int first = 1;
    if (argc == 3 && std::strcmp(argv[1], "--stable-uid") == 0) {
        stable = true;
        first = 2;
    }
    if (argc - first != 1) {
        std::fprintf(stderr, "usage: %s [--stable-uid] <folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[first]);
    CDicomDir dir;
    dir.ImportFolder(folder, true, QString());
    if (dir.GetPatientCount() == 0) {
        std::fprintf(stderr, "no DICOM images found in %s\n", argv[first]);
        return 1;
    }
    if (!dir.Write()) {
        std::fprintf(stderr, "could not write %sDICOMDIR\n", qPrintable(dir.GetRootFolder()));
        return 1;
    }
    if (stable && !StabiliseInstanceUID(dir.GetRootFolder() + QStringLiteral("DICOMDIR"))) {
        std::fprintf(stderr, "could not fix the instance UID of %sDICOMDIR\n", qPrintable(dir.GetRootFolder()));
        return 1;
    }
    std::printf("%sDICOMDIR written (%zu patients)\n", qPrintable(dir.GetRootFolder()), dir.GetPatientCount());
    return 0;
}
