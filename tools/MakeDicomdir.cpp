// Writes a DICOMDIR for a folder of DICOM files with the viewer's own writer.
// Usage: make-dicomdir [--stable-uid] <folder>
//
// --stable-uid: the file's Media Storage SOP Instance UID is derived from the rest of the file
// instead of drawn at random, so that the same images always give the same bytes (the sample disc).

#include "dicom/CDicomDir.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QtEndian>

#include <cstdio>
#include <cstring>

namespace
{
// Replaces the value of (0002,0003) in a written file by a UID under "2.25." of the same length,
// taken from a hash of everything after it: lengths and record offsets stay as they are.
bool StabiliseInstanceUID(const QString& path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = in.readAll();
    in.close();
    qsizetype position = 132;
    if (bytes.size() < position || bytes.mid(128, 4) != "DICM")
        return false;
    while (position + 8 <= bytes.size()) {
        const uint16_t group = qFromLittleEndian<uint16_t>(bytes.constData() + position);
        const uint16_t element = qFromLittleEndian<uint16_t>(bytes.constData() + position + 2);
        if (group != 0x0002)
            return false;
        const QByteArray vr = bytes.mid(position + 4, 2);
        qsizetype header = 8;
        qsizetype length = qFromLittleEndian<uint16_t>(bytes.constData() + position + 6);
        if (vr == "OB" || vr == "OW" || vr == "UN" || vr == "SQ" || vr == "UT") {
            if (position + 12 > bytes.size())
                return false;
            header = 12;
            length = qsizetype(qFromLittleEndian<uint32_t>(bytes.constData() + position + 8));
        }
        const qsizetype value = position + header;
        if (length < 0 || value + length > bytes.size())
            return false;
        if (element == 0x0003) {
            qsizetype used = length;
            while (used > 0 && bytes[value + used - 1] == '\0')
                --used;
            // 2.25. and at least one digit; 128 bits have at most 39 decimal digits.
            const qsizetype digits = used - 5;
            if (digits < 1 || digits > 39)
                return false;
            const QByteArray hash = QCryptographicHash::hash(bytes.mid(value + length), QCryptographicHash::Sha256);
            QByteArray uid("2.25.1");
            for (qsizetype i = 1; i < digits; ++i)
                uid.append(char('0' + uint8_t(hash[i % hash.size()]) % 10));
            std::memcpy(bytes.data() + value, uid.constData(), size_t(uid.size()));
            QSaveFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                return false;
            return out.commit();
        }
        position = value + length;
    }
    return false;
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
