// Attribute accessors over pydicom's character-set files, checked against DCMTK's decoding.
#include "dicom/CDicomHeader.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

namespace {

// Patient name and study description as DCMTK's dcmdump converts them to UTF-8.
bool ReferenceTexts(const QString& path, QString& name, QString& description)
{
    QProcess dump;
    dump.start("dcmdump", {"-q", "+U8", "+P", "0010,0010", "+P", "0008,1030", path});
    if (!dump.waitForFinished(30000) || dump.exitCode() != 0)
        return false;
    name.clear();
    description.clear();
    for (const QString& line : QString::fromUtf8(dump.readAllStandardOutput()).split('\n')) {
        const qsizetype open = line.indexOf('[');
        const qsizetype close = line.lastIndexOf(']');
        if (open < 0 || close < open)
            continue;
        const QString value = line.mid(open + 1, close - open - 1);
        if (line.startsWith("(0010,0010)"))
            name = value;
        else if (line.startsWith("(0008,1030)"))
            description = value;
    }
    return true;
}

} // namespace

TEST(TagArrayCharsetFiles, AccessorsMatchPydicom)
{
    const QString folder = QStringLiteral(ORLINVIEW_PYDICOM_DATA) + "/charset_files/";
    // Single-byte sets, UTF-8, GB18030 and ISO 2022 Korean. The Japanese ISO 2022 files are left out:
    // dcmdump's converter refuses them ("Cannot open character encoding").
    const char* files[] = {"chrFren.dcm", "chrGerm.dcm", "chrGreek.dcm", "chrRuss.dcm", "chrArab.dcm",
                           "chrHbrw.dcm", "chrX1.dcm",   "chrX2.dcm",    "chrKoreanMulti.dcm"};
    int compared = 0;
    for (const char* file : files) {
        const QString path = folder + file;
        QString name, description;
        if (!ReferenceTexts(path, name, description))
            GTEST_SKIP() << "dcmdump is not available";
        CDicomHeader header;
        ASSERT_TRUE(header.ReadHeader(path)) << file;
        EXPECT_EQ(header.GetPatientName().toStdString(), name.trimmed().toStdString()) << file;
        EXPECT_EQ(header.GetStudyDescription().toStdString(), description.trimmed().toStdString()) << file;
        ++compared;
    }
    EXPECT_EQ(compared, int(std::size(files)));
}
