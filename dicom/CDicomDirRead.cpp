// Reading a DICOMDIR file into the directory tree.

#include "dicom/CDicomDir.h"

#include "dicom/CDicomDirFileID.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CharacterSet.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace
{
enum class RecordType { Other, Patient, Study, Series, Image };

// The Directory Record Type: the value up to its length or a NUL; one trailing blank allowed.
RecordType TypeOf(const CDicomHeader& record)
{
    const CDicomTag* tag = record.FindTag(0x0004, 0x1430);
    if (!tag || tag->GetLength() == 0 || !tag->GetValue())
        return RecordType::Other;
    QByteArray text(reinterpret_cast<const char*>(tag->GetValue()), qsizetype(tag->GetValueView().size()));
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    if (text.endsWith(' '))
        text.chop(1);
    text = text.toUpper();
    if (text == "PATIENT")
        return RecordType::Patient;
    if (text == "STUDY")
        return RecordType::Study;
    if (text == "SERIES")
        return RecordType::Series;
    if (text == "IMAGE")
        return RecordType::Image;
    return RecordType::Other;
}

// An offset element (UL, little endian after reading); 0 when absent or short.
uint32_t OffsetOf(const CDicomHeader& record, uint16_t element)
{
    const CDicomTag* tag = record.FindTag(0x0004, element);
    if (!tag || !tag->GetValue() || tag->GetValueView().size() < 4)
        return 0;
    const uint8_t* v = tag->GetValue();
    return uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24;
}

uint32_t KeyOf(const CDicomTag& tag)
{
    return (uint32_t(tag.GetGroup()) << 16) | tag.GetElement();
}

// Copies a record's elements in tag order; a repeated tag keeps the contents of its last
// occurrence. Elements already in order (the usual case) are appended one after the other; any
// other order is sorted once, so a record of many elements never costs a search per element.
// Done by hand so that a Specific Character Set never re-encodes values already taken.
void AddRecordElements(CDicomHeader& record, const CDicomTagList& elements)
{
    auto append = [&record](const CDicomTag& element) {
        std::unique_ptr<CDicomTag> copy = std::make_unique<CDicomTag>(element);
        copy->SetParent(nullptr);
        record.AppendTag(std::move(copy));
    };
    bool ordered = true;
    for (size_t i = 1; i < elements.size() && ordered; ++i)
        ordered = KeyOf(*elements[i - 1]) < KeyOf(*elements[i]);
    if (ordered)
    {
        for (const auto& element : elements)
            append(*element);
        return;
    }
    std::vector<const CDicomTag*> sorted;
    sorted.reserve(elements.size());
    for (const auto& element : elements)
        sorted.push_back(element.get());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CDicomTag* a, const CDicomTag* b) { return KeyOf(*a) < KeyOf(*b); });
    for (size_t i = 0; i < sorted.size(); ++i)
        if (i + 1 == sorted.size() || KeyOf(*sorted[i]) != KeyOf(*sorted[i + 1]))
            append(*sorted[i]);
}
}  // namespace

void CDicomDir::Load(const QString& folder, const QString& fileName)
{
    Clear();
    SetRootFolder(folder);
    CDicomHeader header;
    if (header.ReadDicomDir(m_rootFolder + fileName))
        LoadFromHeader(header, folder);
}

void CDicomDir::LoadFromHeader(const CDicomHeader& header, const QString& folder)
{
    Clear();
    SetRootFolder(folder);
    if (const CDicomTag* first = header.FindTag(0x0004, 0x1200); first && first->GetValueView().size() >= 4)
        m_firstRecordOffset = OffsetOf(header, 0x1200);
    const CDicomTag* sequence = header.FindTag(0x0004, 0x1220);
    if (sequence)
    {
        for (const auto& item : sequence->GetChildren())
        {
            if (item->GetChildCount() == 0)
                continue;
            auto record = std::make_shared<CDicomHeader>();
            AddRecordElements(*record, item->GetChildren());
            const uint32_t valuePosition = item->GetValuePosition();
            m_recordOffsets.push_back(valuePosition >= 8 ? uint64_t(valuePosition) - 8 : 0);
            m_records.push_back(std::move(record));
        }
    }
    BuildTree();
}

std::vector<size_t> CDicomDir::OrderFromOffsets(std::vector<size_t>& parents) const
{
    parents.clear();
    if (m_firstRecordOffset == 0 || m_recordOffsets.size() != m_records.size())
        return {};
    QHash<uint64_t, size_t> at;
    for (size_t i = 0; i < m_recordOffsets.size(); ++i)
    {
        if (m_recordOffsets[i] == 0 || at.contains(m_recordOffsets[i]))
            return {};
        at.insert(m_recordOffsets[i], i);
    }
    // Depth first: a record, the entity below it, then its next record.
    std::vector<size_t> order;
    std::vector<size_t> parentOf(m_records.size(), SIZE_MAX);
    std::vector<bool> seen(m_records.size(), false);
    std::vector<std::pair<uint64_t, size_t>> pending{{m_firstRecordOffset, SIZE_MAX}};
    while (!pending.empty())
    {
        const auto [offset, parent] = pending.back();
        pending.pop_back();
        if (offset == 0)
            continue;
        const auto found = at.constFind(offset);
        if (found == at.constEnd() || seen[*found])
            return {};
        const size_t index = *found;
        seen[index] = true;
        parentOf[index] = parent;
        order.push_back(index);
        pending.push_back({OffsetOf(*m_records[index], 0x1400), parent});
        pending.push_back({OffsetOf(*m_records[index], 0x1420), index});
    }
    // Only a tree that reaches every record replaces the sequence order.
    if (order.size() != m_records.size())
        return {};
    parents = std::move(parentOf);
    return order;
}

void CDicomDir::BuildTree()
{
    std::vector<size_t> parents;
    std::vector<size_t> order = OrderFromOffsets(parents);
    if (order.empty())
    {
        order.resize(m_records.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
    }
    CDicomDirFileID resolver(m_rootFolder);
    CDicomDirPatient* patient = nullptr;
    CDicomDirStudy* study = nullptr;
    CDicomDirSeries* series = nullptr;
    // The level each record stands for or belongs to, so that a record of another type finds the
    // level above it.
    std::vector<CDicomDirContent*> levelOf(m_records.size(), nullptr);
    for (size_t index : order)
    {
        const CDicomHeader& record = *m_records[index];
        switch (TypeOf(record))
        {
        case RecordType::Patient:
        {
            auto created = std::make_unique<CDicomDirPatient>(this, &record);
            created->SetPatientName(record.GetPatientName());
            created->SetPatientID(record.GetPatientID());
            patient = AddPatient(std::move(created));
            study = nullptr;
            series = nullptr;
            levelOf[index] = patient;
            break;
        }
        case RecordType::Study:
        {
            if (!patient)
                break;
            auto created = std::make_unique<CDicomDirStudy>(patient, &record);
            created->SetStudyDate(record.GetStudyDate());
            created->SetStudyID(record.GetStudyID());
            created->SetStudyInstanceUID(record.GetStudyInstanceUID());
            created->SetStudyDescription(record.GetStudyDescription());
            study = patient->AddStudy(std::move(created));
            series = nullptr;
            levelOf[index] = study;
            break;
        }
        case RecordType::Series:
        {
            if (!study)
                break;
            auto created = std::make_unique<CDicomDirSeries>(study, &record);
            created->SetSeriesInstanceUID(record.GetSeriesInstanceUID());
            created->SetSeriesNumber(record.GetSeriesNumber());
            created->SetFrameOfReferenceUID(record.GetFrameOfReferenceUID());
            created->SetSeriesDescription(record.GetSeriesDescription());
            created->SetModality(record.GetModality());
            series = created.get();
            study->AddSeries(std::move(created));
            levelOf[index] = series;
            break;
        }
        case RecordType::Image:
        {
            levelOf[index] = series;
            QString fileID;
            if (!series || !CDicomDirFileID::FromRecord(record, fileID))
                break;
            // A hostile ID resolves to nothing: the image is listed, its file is missing.
            series->AddImageSharingRecord(resolver.Resolve(fileID), 0, m_records[index]);
            break;
        }
        case RecordType::Other:
        {
            // Its parent's level when the offsets tell it, else the level read last.
            CDicomDirContent* level = nullptr;
            if (!parents.empty())
                level = parents[index] < levelOf.size() ? levelOf[parents[index]] : nullptr;
            else
                level = series ? static_cast<CDicomDirContent*>(series)
                               : study ? static_cast<CDicomDirContent*>(study) : patient;
            levelOf[index] = level;
            QString fileID;
            if (level && CDicomDirFileID::FromRecord(record, fileID))
                level->AddOtherFile(resolver.Resolve(fileID), m_records[index]);
            break;
        }
        }
    }
}
