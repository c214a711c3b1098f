/*
 * Turns a DICOMDIR model into a flat list of tree nodes. Each node holds its label, an icon
 * number, the index of its parent node and an item with the model indices of its patient, study,
 * series and image. The Find functions go the other way: they walk those indices back down the
 * model and check each one against its parent's count. Nodes are added parents first, so a
 * parent's index is always lower than its children's.
 */
#include "shell/MCDicomDirNodes.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"

#include <algorithm>
#include <cstdint>

namespace
{
// The folder part of the first image's file name, with its separator; empty without one.
QString SeriesFolder(const CDicomDirSeries& series)
{
    // Example: "A/B/IM1" gives "A/B/". A name without a '/' or a null first image gives an empty
    // folder, and the series label then has no folder part.
    if (series.GetImageCount() == 0 || series.GetImage(0) == nullptr)
        return QString();
    const QString name = series.GetImageFileName(0);
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : name.left(slash + 1);
}

int Index(size_t i)
{
    // Clamps a model index to what an int holds; every index above INT32_MAX becomes INT32_MAX.
    return static_cast<int>(std::min<size_t>(i, INT32_MAX));
}
} // namespace

std::vector<MCDicomDirNode> BuildDicomDirNodes(const CDicomDir& model, bool showImages)
{
    std::vector<MCDicomDirNode> nodes;
    // Returns the new node's position, which later nodes take as their parent; every node starts
    // collapsed.
    const auto add = [&nodes](QString text, int icon, int parent, MCDicomDirItem item) {
        nodes.push_back(MCDicomDirNode{std::move(text), icon, parent, item, false});
        return static_cast<int>(nodes.size() - 1);
    };
    // The root is node 0, with parent -1 and icon 0; patients, studies, series and images take
    // icons 1 to 4.
    const int root = add(model.GetPatientCount() > 0 ? QStringLiteral("DICOMDIR") : QStringLiteral("DICOMDIR (empty)"),
                         0, -1, MCDicomDirItem{});
    nodes[root].expanded = true;
    const QString rootFolder = AppendBackslash(model.GetRootFolder());

    // The shown numbers count only non-null entries, so a skipped null patient leaves no gap,
    // while the item keeps the model index p that the Find functions need.
    int patientNumber = 0;
    for (size_t p = 0; p < model.GetPatientCount(); ++p) {
        const CDicomDirPatient* patient = model.GetPatient(p);
        if (patient == nullptr)
            continue;
        ++patientNumber;
        const int patientNode = add(QString::asprintf("%s %d: ", "Patient", patientNumber) + patient->GetPatientName(),
                                    1, root, MCDicomDirItem{MCDicomDirItem::kPatient, Index(p), 0, 0, 0});
        int studyNumber = 0;
        for (size_t s = 0; s < patient->GetStudyCount(); ++s) {
            const CDicomDirStudy* study = patient->GetStudy(s);
            if (study == nullptr)
                continue;
            ++studyNumber;
            const QString studyText = QString::asprintf("%s %d: ", "Study", studyNumber) + study->GetStudyDescription()
                                      + QStringLiteral(" (") + study->GetStudyDate() + QStringLiteral(", ")
                                      + rootFolder + QStringLiteral(")");
            const int studyNode =
                add(studyText, 2, patientNode, MCDicomDirItem{MCDicomDirItem::kStudy, Index(p), Index(s), 0, 0});
            int seriesNumber = 0;
            for (size_t r = 0; r < study->GetSeriesCount(); ++r) {
                const CDicomDirSeries* series = study->GetSeries(r);
                if (series == nullptr)
                    continue;
                ++seriesNumber;
                const QString folder = SeriesFolder(*series);
                QString text = QString::asprintf("%s %d: ", "Series", seriesNumber) + series->GetSeriesDescription()
                               + QStringLiteral(" (") + series->GetModality()
                               + QString::asprintf(", %d", Index(series->GetImageCount()));
                if (!folder.isEmpty())
                    text += QStringLiteral(", ") + folder;
                text += QStringLiteral(")");
                const int seriesNode = add(text, 3, studyNode,
                                           MCDicomDirItem{MCDicomDirItem::kSeries, Index(p), Index(s), Index(r), 0});
                // Without showImages the tree stops at series, whose label still gives the image
                // count.
                if (!showImages)
                    continue;
                for (size_t i = 0; i < series->GetImageCount(); ++i) {
                    if (series->GetImage(i) == nullptr)
                        continue;
                    // Images are labelled by their model index i, not by a running count, so a
                    // skipped null image leaves a gap in the numbers.
                    add(QString::asprintf("%s %d: ", "Image", Index(i)) + series->GetImageFileName(i), 4, seriesNode,
                        MCDicomDirItem{MCDicomDirItem::kImage, Index(p), Index(s), Index(r), Index(i)});
                }
            }
        }
    }
    return nodes;
}

CDicomDirPatient* FindPatient(const CDicomDir& model, const MCDicomDirItem& item)
{
    // Each Find step checks its own index against its parent's count and answers null when it is
    // negative or too large; indices of deeper levels are ignored.
    if (item.patient < 0 || size_t(item.patient) >= model.GetPatientCount())
        return nullptr;
    return model.GetPatient(size_t(item.patient));
}

CDicomDirStudy* FindStudy(const CDicomDir& model, const MCDicomDirItem& item)
{
    const CDicomDirPatient* patient = FindPatient(model, item);
    if (patient == nullptr || item.study < 0 || size_t(item.study) >= patient->GetStudyCount())
        return nullptr;
    return patient->GetStudy(size_t(item.study));
}

CDicomDirSeries* FindSeries(const CDicomDir& model, const MCDicomDirItem& item)
{
    const CDicomDirStudy* study = FindStudy(model, item);
    if (study == nullptr || item.series < 0 || size_t(item.series) >= study->GetSeriesCount())
        return nullptr;
    return study->GetSeries(size_t(item.series));
}

CDicomDirImage* FindImage(const CDicomDir& model, const MCDicomDirItem& item)
{
    const CDicomDirSeries* series = FindSeries(model, item);
    if (series == nullptr || item.image < 0 || size_t(item.image) >= series->GetImageCount())
        return nullptr;
    return series->GetImage(size_t(item.image));
}

const CDicomDirContent* FindLevelObject(const CDicomDir& model, const MCDicomDirItem& item)
{
    // Any level other than these four gives null.
    switch (item.level) {
    case MCDicomDirItem::kPatient: return FindPatient(model, item);
    case MCDicomDirItem::kStudy: return FindStudy(model, item);
    case MCDicomDirItem::kSeries: return FindSeries(model, item);
    case MCDicomDirItem::kImage: return FindImage(model, item);
    default: return nullptr;
    }
}

const CDicomHeader* FindItemRecord(const CDicomDir& model, const MCDicomDirItem& item)
{
    // Null when the item's level or indices find no object.
    const CDicomDirContent* object = FindLevelObject(model, item);
    return object ? object->GetRecord() : nullptr;
}
