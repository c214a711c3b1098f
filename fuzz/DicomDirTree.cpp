// libFuzzer harness: a DICOMDIR's records turned into the patient/study/series/image tree, and
// File IDs resolved against a real root folder. Whatever the records say, a resolved name stays
// inside the root: no empty, "." or ".." component, nothing absolute.

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirFileID.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "dicom/CDicomHeader.h"
#include "shell/MCDicomDirNodes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
// The root of a small disc: mixed-case names, an ISO 9660 version suffix, and a folder beside the
// root that a climbing File ID would reach.
QString& Root()
{
    static QString root;
    return root;
}

void Fail(const char* what, const QString& id, const QString& resolved)
{
    std::fprintf(stderr, "%s: id [%s] resolved [%s]\n", what, qPrintable(id), qPrintable(resolved));
    __builtin_trap();
}

// A resolved name is relative, made of plain components, and cleans to a path under the root.
void CheckInsideRoot(const QString& id, const QString& resolved)
{
    if (resolved.isEmpty())
        return;
    if (resolved.startsWith(QLatin1Char('/')) || resolved.contains(QLatin1Char('\\')))
        Fail("absolute or unsplit name", id, resolved);
    for (const QString& part : resolved.split(QLatin1Char('/')))
    {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") || part.contains(QChar(u'\0')))
            Fail("component leaves the root", id, resolved);
    }
    const QString full = QDir::cleanPath(Root() + QLatin1Char('/') + resolved);
    if (!full.startsWith(Root() + QLatin1Char('/')))
        Fail("path leaves the root", id, resolved);
}

void Touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    Root() = dir.path() + QStringLiteral("/disc");
    Touch(Root() + QStringLiteral("/DICOMDIR"));
    Touch(Root() + QStringLiteral("/DATA/S00001/I00001"));
    Touch(Root() + QStringLiteral("/DATA/S00001/I00002;1"));
    Touch(Root() + QStringLiteral("/data/s00002/i00001.;1"));
    Touch(Root() + QStringLiteral("/IMAGES/IM0"));
    Touch(dir.path() + QStringLiteral("/outside/SECRET"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    // The bytes as a DICOMDIR file.
    CDicomHeader header;
    if (header.LoadFromMemory(bytes, CDicomHeader::LoadMode::DicomDir))
    {
        CDicomDir tree;
        tree.LoadFromHeader(header, Root());
        for (size_t p = 0; p < tree.GetPatientCount(); ++p)
        {
            const CDicomDirPatient* patient = tree.GetPatient(p);
            for (size_t s = 0; s < patient->GetStudyCount(); ++s)
            {
                const CDicomDirStudy* study = patient->GetStudy(s);
                for (size_t r = 0; r < study->GetSeriesCount(); ++r)
                {
                    const CDicomDirSeries* series = study->GetSeries(r);
                    for (size_t i = 0; i < series->GetImageCount(); ++i)
                    {
                        QString id;
                        const CDicomDirImage* image = series->GetImage(i);
                        if (image->GetRecord())
                            CDicomDirFileID::FromRecord(*image->GetRecord(), id);
                        CheckInsideRoot(id, image->GetFileName());
                    }
                }
            }
        }
        // The tree pane's nodes: parents come first and every node names an object of the tree.
        const std::vector<MCDicomDirNode> nodes = BuildDicomDirNodes(tree, true);
        for (size_t n = 0; n < nodes.size(); ++n)
        {
            if (nodes[n].parent >= int(n) || (n > 0 && nodes[n].parent < 0))
                __builtin_trap();
            if (nodes[n].item.level != MCDicomDirItem::kRoot && FindLevelObject(tree, nodes[n].item) == nullptr)
                __builtin_trap();
        }
        // The selection only ever lands on a series the tree holds.
        if (tree.SelectSeries(0, 0, 0) != (tree.GetSelectedSeries() != nullptr))
            __builtin_trap();
    }

    // The bytes as a File ID itself, read both as the 8-bit default and as UTF-8.
    CDicomDirFileID resolver(Root());
    const QString latin = QString::fromLatin1(bytes);
    CheckInsideRoot(latin, resolver.Resolve(latin));
    const QString utf8 = QString::fromUtf8(bytes);
    CheckInsideRoot(utf8, resolver.Resolve(utf8));
    // Every ID that splits names a name that turns back into the same components.
    QStringList components;
    if (CDicomDirFileID::Split(latin, components))
    {
        const QString name = components.join(QLatin1Char('/'));
        if (CDicomDirFileID::FromFileName(name) != latin)
            __builtin_trap();
    }
    return 0;
}
