// The caption bar's line about a series, from headers written by pydicom.
#include "common/PydicomFixtures.h"
#include "dicom/CDicomHeader.h"
#include "view/CaptionText.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

TEST(CaptionText, FromTheSeriesHeader)
{
    // The temporary folder holds the generated headers and is deleted when the test ends.
    QTemporaryDir dir;
    // If the script fails, the test stops here. Case a has no study ID, case b has empty patient
    // fields, and case c has padded values.
    ASSERT_TRUE(pyfixture::Run(R"PY(
folder = sys.argv[1]
cases = [
    ('a', 'TEST^PATIENT^^^', 'M', '19700101', 'P1', None, '20200202'),
    ('b', '', '', '', '', 'S7', ''),
    ('c', '  ^Smith ', 'F', '', ' X9 ', ' 12 ', ''),
]
for name, patient, sex, birth, pid, study, date in cases:
    ds = base(2, 2, 8, 0)
    ds.PatientName = patient
    ds.PatientSex = sex
    ds.PatientBirthDate = birth
    ds.PatientID = pid
    if study is not None:
        ds.StudyID = study
    ds.StudyDate = date
    ds.PixelData = bytes(4)
    save(ds, folder + '/' + name + '.dcm')
)PY", {dir.path()}));
    // An empty name reads Anonymous. Empty sex, birth date or study date are left out, and a
    // missing ID shows as "--". Name parts are joined by spaces and trimmed, so "  ^Smith "
    // becomes "Smith".
    const struct
    {
        const char* file;
        std::uint32_t frames;
        const char* caption;
    } cases[] = {
        {"a", 24, "TEST PATIENT, M, 19700101, ID: P1   Study ID: --, 20200202, Frames: 24"},
        {"b", 1, "Anonymous, ID: --   Study ID: S7, Frames: 1"},
        {"c", 3, "Smith, F, ID: X9   Study ID: 12, Frames: 3"},
    };
    for (const auto& c : cases) {
        CDicomHeader header;
        // The caption needs a parsed header, so a read failure stops the test.
        ASSERT_TRUE(header.ReadHeader(dir.path() + "/" + c.file + ".dcm")) << c.file;
        EXPECT_EQ(BuildInfoBarCaption(&header, c.frames), QString::fromLatin1(c.caption)) << c.file;
    }
    // A null header gives the fixed text whatever the frame count.
    EXPECT_EQ(BuildInfoBarCaption(nullptr, 5), QStringLiteral("no series loaded"));
}
