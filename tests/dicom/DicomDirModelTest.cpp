// Directory tree model: series and image order, selection, deep copies.

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirImage.h"
#include "dicom/CDicomDirOrder.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "dicom/CDicomHeader.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// Joins the series descriptions in the study's current order, so a whole ordering can be checked
// against one comma-separated string.
QString SeriesOrder(const CDicomDirStudy& study)
{
    QStringList names;
    for (size_t i = 0; i < study.GetSeriesCount(); ++i)
        names << study.GetSeries(i)->GetSeriesDescription();
    return names.join(",");
}

// Builds a series whose parent is the study and hands over ownership; the study decides where the
// new series goes, so the call order shapes the tie order seen below.
void AddSeries(CDicomDirStudy& study, const QString& number, const QString& name)
{
    auto series = std::make_unique<CDicomDirSeries>(&study, nullptr);
    series->SetSeriesNumber(number);
    series->SetSeriesDescription(name);
    study.AddSeries(std::move(series));
}
}  // namespace

// The fast insertion against the plain exchange sort run after every append.
TEST(DicomDirModel, InsertionMatchesExchangeSortWithTies)
{
    // The fixed seed makes all 300 rounds repeat exactly, so a failing round and step can be
    // reproduced.
    std::mt19937 random(1234);
    for (int round = 0; round < 300; ++round)
    {
        const int count = int(random() % 40) + 1;
        // With range r the keys run from -1 to r-2; range 1 makes every key equal.
        const int range = int(random() % 6) + 1;  // few distinct keys: many ties
        std::vector<std::pair<int, int>> fast;
        std::vector<std::pair<int, int>> slow;
        const auto key = [](const std::pair<int, int>& p) { return p.first; };
        for (int i = 0; i < count; ++i)
        {
            // The second member is the insertion step, which tells equal keys apart, so the
            // comparison catches any difference in tie order.
            const std::pair<int, int> item{int(random() % unsigned(range)) - 1, i};
            InsertInExchangeOrder(fast, item, key);
            slow.push_back(item);
            // Reference: after each append, a full exchange sort swaps any later smaller item with
            // the current one. Swapping non-adjacent items can reorder equal keys, and the
            // insertion must reproduce that exact order.
            for (size_t a = 0; a < slow.size(); ++a)
                for (size_t b = a + 1; b < slow.size(); ++b)
                    if (slow[b].first < slow[a].first)
                        std::swap(slow[a], slow[b]);
            ASSERT_EQ(fast, slow) << "round " << round << " step " << i;
        }
    }
}

TEST(DicomDirModel, SeriesNumberOrder)
{
    CDicomDirStudy study(nullptr, nullptr);
    AddSeries(study, "10", "ten");
    AddSeries(study, "9", "nine");
    AddSeries(study, "", "empty");
    AddSeries(study, "abc", "abc");
    // Empty and "abc" numbers sort below 9 and keep their insertion order.
    EXPECT_EQ(SeriesOrder(study), "empty,abc,nine,ten");
    AddSeries(study, " -1", "minus");
    // Trace with empty and abc sharing one key between -1 and 9: [empty,abc,nine,ten,minus] first
    // swaps minus with empty, giving [minus,abc,nine,ten,empty]. Empty then swaps with nine, and
    // nine with ten, which is why abc now comes before empty.
    EXPECT_EQ(SeriesOrder(study), "minus,abc,empty,nine,ten");

    CDicomDirStudy other(nullptr, nullptr);
    for (const auto& [number, name] : std::vector<std::pair<QString, QString>>{{"1", "1"}, {"2", "A"}, {"2", "B"}, {"3", "3"}, {"0", "0"}})
        AddSeries(other, number, name);
    // Trace of the last sort: 0 swaps with 1 at the front, then 1 swaps back past A, then A swaps
    // past 3, giving 0,1,B,A,3. The two series numbered 2 end up reversed.
    EXPECT_EQ(SeriesOrder(other), "0,1,B,A,3");

    // A number changed after insertion: the next insertion still sorts the whole list.
    other.GetSeries(0)->SetSeriesNumber("9");
    AddSeries(other, "5", "5");
    // The renumbered first series (now 9) moves to the end only because adding 5 re-sorts the
    // whole list.
    EXPECT_EQ(SeriesOrder(other), "1,B,A,3,5,0");
    AddSeries(other, "99999999999", "huge");
    // A number too large for 32 bits still sorts after every other series.
    EXPECT_EQ(other.GetSeries(other.GetSeriesCount() - 1)->GetSeriesDescription(), "huge");
    other.AddSeries(nullptr);
    // A null series is ignored, so the count stays at the seven added before it.
    EXPECT_EQ(other.GetSeriesCount(), 7u);
}

TEST(DicomDirModel, SelectionAndCopies)
{
    CDicomDir dir;
    dir.SetRootFolder("/data/disc");
    // The root folder is stored with a trailing slash added.
    EXPECT_EQ(dir.GetRootFolder(), "/data/disc/");
    auto patient = std::make_unique<CDicomDirPatient>(&dir, nullptr);
    patient->SetPatientName("Doe^John");
    auto study = std::make_unique<CDicomDirStudy>(patient.get(), nullptr);
    study->SetStudyDescription("Chest");
    auto full = std::make_unique<CDicomDirSeries>(study.get(), nullptr);
    full->SetSeriesNumber("1");
    CDicomHeader record;
    record.AppendTag(std::make_unique<CDicomTag>(0x0004, 0x1500, 4, "A\\B "));
    // File name "A/B", instance number 7 and a record; the record is copied into the image, as the
    // pointer checks below show.
    full->AddImage("A/B", 7, &record);
    full->GetImage(0)->SetImageType("ORIGINAL");
    auto empty = std::make_unique<CDicomDirSeries>(study.get(), nullptr);
    empty->SetSeriesNumber("2");
    study->AddSeries(std::move(full));
    study->AddSeries(std::move(empty));
    patient->AddStudy(std::move(study));
    dir.AddPatient(std::move(patient));

    const CDicomDirSeries* first = dir.GetPatient(0)->GetStudy(0)->GetSeries(0);
    EXPECT_EQ(first->GetPatientName(), "Doe^John");
    EXPECT_EQ(first->GetStudyDescription(), "Chest");
    EXPECT_EQ(first->GetImage(0)->GetFullPath(), "/data/disc/A/B");
    EXPECT_EQ(first->GetImageFileName(1), "");
    // Out-of-range image indexes give an empty name and an empty type rather than failing.
    EXPECT_EQ(first->GetImageType(5), "");

    EXPECT_TRUE(dir.SelectSeries(0, 0, 0));
    // Selection is refused for a series without images, for a missing patient and for an index
    // past the end, and the earlier selection stays.
    EXPECT_FALSE(dir.SelectSeries(0, 0, 1));  // no images
    EXPECT_FALSE(dir.SelectSeries(1, 0, 0));
    EXPECT_FALSE(dir.SelectSeries(0, 0, 0xFFFFFFFF));
    EXPECT_EQ(dir.GetSelectedSeries(), first);

    CDicomDir copy;
    copy.CopyFrom(dir);
    // The copy keeps the selected series index and the root folder.
    EXPECT_EQ(copy.GetSelectedSeriesIndex(), 0u);
    EXPECT_EQ(copy.GetRootFolder(), "/data/disc/");
    const CDicomDirSeries* copied = copy.GetPatient(0)->GetStudy(0)->GetSeries(0);
    EXPECT_EQ(copy.GetPatient(0)->GetRecord(), nullptr);
    // Patient and series were built by hand, so neither they nor their copies have a directory
    // record.
    EXPECT_EQ(copied->GetRecord(), nullptr);
    // The image's record was copied once when it was added; the copy of the tree shares it.
    ASSERT_NE(first->GetImage(0)->GetRecord(), nullptr);
    EXPECT_NE(first->GetImage(0)->GetRecord(), &record);
    EXPECT_EQ(copied->GetImage(0)->GetRecord(), first->GetImage(0)->GetRecord());
    EXPECT_EQ(copied->GetImage(0)->GetRecord()->FindTag(0x0004, 0x1500)->GetValueView(), QByteArrayView("A\\B "));
    EXPECT_EQ(copied->GetImageType(0), "");
    EXPECT_EQ(copied->GetImage(0)->GetInstanceNumber(), 7u);
    EXPECT_EQ(copied->GetImageFileName(0), "A/B");

    // Changing the source's tree or its caller's record leaves the copy as it was.
    record.RemoveAllTags();
    dir.GetPatient(0)->GetStudy(0)->GetSeries(0)->SetImageType("DERIVED", 0);
    // Clear drops the patients and the selection but keeps the root folder.
    dir.Clear();
    EXPECT_EQ(dir.GetPatientCount(), 0u);
    EXPECT_EQ(dir.GetSelectedSeries(), nullptr);
    EXPECT_EQ(dir.GetRootFolder(), "/data/disc/");
    ASSERT_NE(copied->GetImage(0)->GetRecord()->FindTag(0x0004, 0x1500), nullptr);
    EXPECT_EQ(copied->GetImage(0)->GetRecord()->FindTag(0x0004, 0x1500)->GetValueView(), QByteArrayView("A\\B "));
    EXPECT_EQ(copied->GetImageType(0), "");
}
