/*
 * Holds one study of the directory tree: four identifying texts, its series placed by parsed
 * Series Number, and its other files. During a folder import, AddFile copies the four texts from
 * the first file. After that it accepts only files whose joined key equals the study's, offers
 * each to the existing series in turn, and opens a new series when none takes it. GetKey and
 * MakeKey build the same joined text from a study and from a header, so the two can be compared
 * directly.
 */
#include "dicom/CDicomDirStudy.h"

#include "dicom/CDicomDirOrder.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomHeader.h"

namespace
{
QString JoinKey(const QString& a, const QString& b, const QString& c, const QString& d)
{
    // Decoded texts stop at the first NUL, so it cannot occur inside a part.
    const QChar separator(u'\0');
    // The separator keeps parts apart, so parts "AB","C" and "A","BC" give different keys.
    return a + separator + b + separator + c + separator + d;
}
}  // namespace

CDicomDirStudy::CDicomDirStudy(CDicomDirPatient* owner, const CDicomHeader* record)
    : CDicomDirContent(record), m_owner(owner)
{
}

CDicomDirStudy::~CDicomDirStudy()
{
    Clear();
}

void CDicomDirStudy::Clear()
{
    m_series.clear();
    m_otherFiles.clear();
    m_studyDate.clear();
    m_studyID.clear();
    m_studyInstanceUID.clear();
    m_studyDescription.clear();
}

CDicomDirSeries* CDicomDirStudy::GetSeries(size_t index) const
{
    return index < m_series.size() ? m_series[index].get() : nullptr;
}

QString CDicomDirStudy::GetRootFolder() const
{
    return m_owner ? m_owner->GetRootFolder() : QString();
}

QString CDicomDirStudy::GetPatientName() const
{
    return m_owner ? m_owner->GetPatientName() : QString();
}

void CDicomDirStudy::AddSeries(std::unique_ptr<CDicomDirSeries> series)
{
    if (!series)
        return;
    // The key passed is the parsed Series Number, not its text: " 007" and "7" both give 7, and a
    // number without digits gives 0.
    InsertInExchangeOrder(m_series, std::move(series),
                          [](const std::unique_ptr<CDicomDirSeries>& s) { return s->GetSeriesNumberValue(); });
}

void CDicomDirStudy::CopyFrom(const CDicomDirStudy& other)
{
    if (&other == this)
        return;
    Clear();
    m_studyDate = other.m_studyDate;
    m_studyID = other.m_studyID;
    m_studyInstanceUID = other.m_studyInstanceUID;
    m_studyDescription = other.m_studyDescription;
    m_otherFiles = other.m_otherFiles;
    for (const auto& source : other.m_series)
    {
        // Each copied series gets this study as owner, so its root folder and patient name come
        // from this tree. AddSeries then places it.
        auto series = std::make_unique<CDicomDirSeries>(this, nullptr);
        series->CopyFrom(*source);
        AddSeries(std::move(series));
    }
}

QString CDicomDirStudy::GetKey() const
{
    return JoinKey(m_studyDate, m_studyID, m_studyInstanceUID, m_studyDescription);
}

QString CDicomDirStudy::MakeKey(const CDicomHeader& header)
{
    return JoinKey(header.GetStudyDate(), header.GetStudyID(), header.GetStudyInstanceUID(),
                   header.GetStudyDescription());
}

bool CDicomDirStudy::TakesFile(const CDicomHeader& header) const
{
    // An empty study takes any file; otherwise all four texts must match.
    return m_series.empty() || GetKey() == MakeKey(header);
}

bool CDicomDirStudy::AddFile(const CDicomHeader& header, const QString& relativeName,
                             const CDicomHeader* seriesTemplate)
{
    if (m_series.empty())
    {
        m_studyDate = header.GetStudyDate();
        m_studyID = header.GetStudyID();
        m_studyInstanceUID = header.GetStudyInstanceUID();
        m_studyDescription = header.GetStudyDescription();
    }
    else if (!TakesFile(header))
    {
        return false;
    }
    const uint32_t instanceNumber = uint32_t(header.m_instanceNumber);
    // The first series whose AddFile accepts the file keeps it, so the order of m_series decides
    // among several that would.
    for (const auto& series : m_series)
        if (series->AddFile(header, relativeName, instanceNumber, seriesTemplate))
            return true;
    // No series matched. The new series is empty, so its AddFile takes the file without checks and
    // returns true.
    auto series = std::make_unique<CDicomDirSeries>(this, nullptr);
    series->AddFile(header, relativeName, instanceNumber, seriesTemplate);
    AddSeries(std::move(series));
    return true;
}
