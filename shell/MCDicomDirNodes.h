#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class CDicomDir;
class CDicomDirContent;
class CDicomDirImage;
class CDicomDirPatient;
class CDicomDirSeries;
class CDicomDirStudy;
class CDicomHeader;

// What a DICOMDIR tree item stands for: its level (0 root, 1 patient, 2 study, 3 series, 4 image)
// and its indices in model order. Nothing points into the model, so a record can never outlive
// what it names; the level object is looked up again when needed.
struct MCDicomDirItem
{
    enum Level : std::int32_t
    {
        kRoot = 0,
        kPatient = 1,
        kStudy = 2,
        kSeries = 3,
        kImage = 4,
    };
    std::int32_t level = kRoot;
    std::int32_t patient = 0;
    std::int32_t study = 0;
    std::int32_t series = 0;
    std::int32_t image = 0;

    bool operator==(const MCDicomDirItem&) const = default;
};

// One item of the tree as built from a model: its text, icon (0 root to 4 image), its parent's
// position in the node list (-1 for the root) and its record.
struct MCDicomDirNode
{
    QString text;
    int icon = 0;
    int parent = -1;
    MCDicomDirItem item;
    bool expanded = false;
};

// Every item of a model, depth first, parents before children; only the root is expanded.
// Image items only with `showImages`.
std::vector<MCDicomDirNode> BuildDicomDirNodes(const CDicomDir& model, bool showImages);

// The patient, study, series or image an item names, or null (the root, or an index the model
// no longer holds).
const CDicomDirContent* FindLevelObject(const CDicomDir& model, const MCDicomDirItem& item);
// The entries an item's indices name at each level (whatever the item's own level), or null.
CDicomDirPatient* FindPatient(const CDicomDir& model, const MCDicomDirItem& item);
CDicomDirStudy* FindStudy(const CDicomDir& model, const MCDicomDirItem& item);
CDicomDirSeries* FindSeries(const CDicomDir& model, const MCDicomDirItem& item);
CDicomDirImage* FindImage(const CDicomDir& model, const MCDicomDirItem& item);
// Its directory record, or null.
const CDicomHeader* FindItemRecord(const CDicomDir& model, const MCDicomDirItem& item);
