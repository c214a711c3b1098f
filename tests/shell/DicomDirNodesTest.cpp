// Tree items of a DICOMDIR: texts, levels and indices, against pydicom's reading of the same file.

#include "common/Patience.h"
#include "common/PythonReference.h"
#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "shell/MCDicomDirNodes.h"

#include <gtest/gtest.h>

#include <QDir>

namespace
{
// The trailing slash lets "DICOMDIR" be appended directly when the reference script is given the
// file path.
const QString kFolder = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/dicomdirtests/");

// pydicom lists the records depth first, series in Series Number order like our model, and
// prints each line as the tree shows it: "depth|icon|text".
const char* kScript = R"PY(
import sys
from pydicom.fileset import FileSet
fs = FileSet(sys.argv[1])
root = sys.argv[2]
def num(node):
    try:
        return int(str(node._record.get('SeriesNumber', '0')).strip() or 0)
    except Exception:
        return 0
def text(v):
    return '' if v is None else str(v).strip()
def fid(r):
    f = r.ReferencedFileID
    return '/'.join([f] if isinstance(f, str) else list(f))
patients = list(fs._tree.children)
print('0|0|' + ('DICOMDIR' if patients else 'DICOMDIR (empty)'))
for pn, p in enumerate(patients, 1):
    print('1|1|Patient %d: %s' % (pn, text(p._record.get('PatientName'))))
    for sn, s in enumerate(p.children, 1):
        r = s._record
        print('2|2|Study %d: %s (%s, %s)' % (sn, text(r.get('StudyDescription')), text(r.get('StudyDate')), root))
        series = sorted(s.children, key=num)
        for rn, se in enumerate(series, 1):
            r = se._record
            images = list(se.children)
            first = fid(images[0]._record) if images else ''
            folder = first[:first.rfind('/') + 1] if '/' in first else ''
            line = 'Series %d: %s (%s, %d' % (rn, text(r.get('SeriesDescription')), text(r.get('Modality')), len(images))
            print('3|3|' + line + (', ' + folder if folder else '') + ')')
            if sys.argv[3] == '1':
                for i, im in enumerate(images):
                    print('4|4|Image %d: %s' % (i, fid(im._record)))
)PY";

// Runs the script with three arguments: the DICOMDIR path, the root text that study lines end
// with, and "1" or "0" to add image lines. It returns an empty list on timeout or a non-zero exit,
// and the caller treats that as a failed assertion rather than as an empty tree. Empty lines are
// dropped, so the script's final newline adds no entry.
QStringList Reference(const QString& dicomdir, const QString& root, bool images)
{
    QProcess process;
    // Passing the arguments as a list means the script text and paths need no shell quoting.
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral("-c"), QString::fromUtf8(kScript), dicomdir, root, images ? "1" : "0"});
    // waitForFinished returns false on timeout, and that case takes the same empty result as a
    // failing script.
    if (!process.waitForFinished(patience::kProcessMs) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Renders our nodes in the script's "depth|icon|text" form. Depth is the number of parent hops
// until a negative index, so the root is 0. An image node that hangs from series, study, patient
// and then the root takes four hops and prints "4|4|...", like the script.
QStringList Ours(const std::vector<MCDicomDirNode>& nodes)
{
    QStringList lines;
    for (const MCDicomDirNode& node : nodes) {
        int depth = 0;
        // This loop only ends if every parent chain reaches a negative index.
        for (int p = node.parent; p >= 0; p = nodes[size_t(p)].parent)
            ++depth;
        lines << QStringLiteral("%1|%2|%3").arg(depth).arg(node.icon).arg(node.text);
    }
    return lines;
}
} // namespace

TEST(DicomDirNodes, TextsMatchPydicomWithAndWithoutImages)
{
    CDicomDir model;
    model.Load(kFolder, QStringLiteral("DICOMDIR"));
    ASSERT_GT(model.GetPatientCount(), 0u);
    // The model's root folder is passed through AppendBackslash and handed to the script, so the
    // study lines on both sides carry the same root text.
    const QString root = AppendBackslash(model.GetRootFolder());
    // Each mode builds its own node list; SCOPED_TRACE says which mode a failure came from.
    for (bool images : {false, true}) {
        SCOPED_TRACE(images ? "with images" : "without images");
        const QStringList expected = Reference(kFolder + "DICOMDIR", root, images);
        ASSERT_FALSE(expected.isEmpty());
        // Joining each side into one string shows the whole differing tree in a single failure
        // message.
        EXPECT_EQ(Ours(BuildDicomDirNodes(model, images)).join('\n').toStdString(), expected.join('\n').toStdString());
    }
}

TEST(DicomDirNodes, ItemsNameTheirEntriesAndOnlyTheRootIsExpanded)
{
    CDicomDir model;
    model.Load(kFolder, QStringLiteral("DICOMDIR"));
    const std::vector<MCDicomDirNode> nodes = BuildDicomDirNodes(model, true);
    ASSERT_FALSE(nodes.empty());
    EXPECT_TRUE(nodes[0].expanded);
    // The root item names no patient, study, series or image, so it maps to no level object.
    EXPECT_EQ(FindLevelObject(model, nodes[0].item), nullptr);
    for (size_t i = 1; i < nodes.size(); ++i) {
        const MCDicomDirNode& node = nodes[i];
        EXPECT_FALSE(node.expanded);
        // The icon equals the item's level, which is why the script prints the same number for
        // depth and icon.
        EXPECT_EQ(node.item.level, node.icon);
        // The parent's record is the item's own, cut to one level fewer.
        MCDicomDirItem up = node.item;
        // Example: for an image node, lowering the level by one takes it below kImage, so the
        // image index is zeroed, and the parent must hold the same remaining indices. The
        // following checks zero every index that lies under the new level.
        up.level -= 1;
        if (up.level < MCDicomDirItem::kImage)
            up.image = 0;
        if (up.level < MCDicomDirItem::kSeries)
            up.series = 0;
        if (up.level < MCDicomDirItem::kStudy)
            up.study = 0;
        if (up.level < MCDicomDirItem::kPatient)
            up.patient = 0;
        EXPECT_EQ(nodes[size_t(node.parent)].item, up) << node.text.toStdString();
        // This must hold before FindImage is used below, so the test stops here rather than
        // reading a missing entry.
        ASSERT_NE(FindLevelObject(model, node.item), nullptr);
        if (node.item.level == MCDicomDirItem::kImage) {
            // Image numbers start at 0, like the script's enumerate over images.
            EXPECT_EQ(node.text, QStringLiteral("Image %1: ").arg(node.item.image) + FindImage(model, node.item)->GetFileName());
        }
    }
    // An index the model does not hold names nothing.
    EXPECT_EQ(FindLevelObject(model, MCDicomDirItem{MCDicomDirItem::kSeries, 0, 0, 999, 0}), nullptr);
    // A negative index also yields nullptr rather than a fault, as does an out-of-range one for
    // FindItemRecord.
    EXPECT_EQ(FindLevelObject(model, MCDicomDirItem{MCDicomDirItem::kPatient, -1, 0, 0, 0}), nullptr);
    EXPECT_EQ(FindItemRecord(model, MCDicomDirItem{MCDicomDirItem::kStudy, 7, 0, 0, 0}), nullptr);
}

TEST(DicomDirNodes, EmptyModelAndImagesAtTheRoot)
{
    CDicomDir empty;
    // A root folder is set even though no patient is added, and the result is still the single
    // "(empty)" root node.
    empty.SetRootFolder(QStringLiteral("/media/cd"));
    const std::vector<MCDicomDirNode> none = BuildDicomDirNodes(empty, true);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].text, QStringLiteral("DICOMDIR (empty)"));

    // A series whose first image lies in the root folder has the short series line.
    CDicomDir model;
    model.SetRootFolder(QStringLiteral("/media/cd"));
    // Each child is built on its parent's raw pointer while the parent's unique_ptr still owns it,
    // and then moved into that parent, so the tree is assembled from the bottom up.
    auto patient = std::make_unique<CDicomDirPatient>(&model, nullptr);
    patient->SetPatientName(QStringLiteral("Doe^J"));
    auto study = std::make_unique<CDicomDirStudy>(patient.get(), nullptr);
    study->SetStudyDescription(QStringLiteral("Head"));
    study->SetStudyDate(QStringLiteral("20200101"));
    auto series = std::make_unique<CDicomDirSeries>(study.get(), nullptr);
    series->SetSeriesDescription(QStringLiteral("Axial"));
    series->SetModality(QStringLiteral("CT"));
    // These file names have no folder part, so the script's rule leaves the folder empty and the
    // series line ends after the image count.
    series->AddImage(QStringLiteral("IM1"), 1, nullptr);
    series->AddImage(QStringLiteral("IM2"), 2, nullptr);
    study->AddSeries(std::move(series));
    patient->AddStudy(std::move(study));
    model.AddPatient(std::move(patient));
    QStringList texts;
    for (const MCDicomDirNode& node : BuildDicomDirNodes(model, true))
        texts << node.text;
    // The study line shows the root with a slash added ("/media/cd/"), the series line shows
    // modality and count "(CT, 2)", and images are numbered from 0.
    EXPECT_EQ(texts, (QStringList{"DICOMDIR", "Patient 1: Doe^J", "Study 1: Head (20200101, /media/cd/)",
                                  "Series 1: Axial (CT, 2)", "Image 0: IM1", "Image 1: IM2"}));
}
