// Attribute accessors over pydicom's character-set files, checked against DCMTK's decoding.
#include "common/Patience.h"
#include "dicom/CDicomHeader.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

namespace {

// ToolMissing is kept apart from Failed, so the test can skip when dcmdump cannot be launched
// instead of failing.
enum class Reference { Read, Failed, ToolMissing };

// Patient name and study description as DCMTK's dcmdump converts them to UTF-8.
Reference ReferenceTexts(const QString& path, QString& name, QString& description)
{
    QProcess dump;
    // +U8 asks for UTF-8 output, and each +P limits printing to one tag, so only the two compared
    // elements appear.
    dump.start("dcmdump", {"-q", "+U8", "+P", "0010,0010", "+P", "0008,1030", path});
    // Only FailedToStart counts as a missing tool. A start timeout or any other error is a
    // failure.
    if (!dump.waitForStarted(patience::kProcessMs))
        return dump.error() == QProcess::FailedToStart ? Reference::ToolMissing : Reference::Failed;
    // A crash, a timeout or a nonzero exit code each count as a failure.
    if (!dump.waitForFinished(patience::kProcessMs) || dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0)
        return Reference::Failed;
    // Cleared first, so an element missing from the output compares as an empty string.
    name.clear();
    description.clear();
    for (const QString& line : QString::fromUtf8(dump.readAllStandardOutput()).split('\n')) {
        const qsizetype open = line.indexOf('[');
        const qsizetype close = line.lastIndexOf(']');
        if (open < 0 || close < open)
            continue;
        // For "(0010,0010) PN [Doe^J]", open is 15 and close is 21, so mid(16, 5) gives "Doe^J".
        // Taking the last ']' keeps any brackets inside the value.
        const QString value = line.mid(open + 1, close - open - 1);
        if (line.startsWith("(0010,0010)"))
            name = value;
        else if (line.startsWith("(0008,1030)"))
            description = value;
    }
    return Reference::Read;
}

} // namespace

TEST(TagArrayCharsetFiles, AccessorsMatchDcmdump)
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
        const Reference reference = ReferenceTexts(path, name, description);
        // The test skips only when the tool is missing at the first file. A later missing tool
        // fails at the assertion below.
        if (reference == Reference::ToolMissing && compared == 0)
            GTEST_SKIP() << "dcmdump is not available";
        ASSERT_EQ(reference, Reference::Read) << file << ": dcmdump failed on it";
        CDicomHeader header;
        ASSERT_TRUE(header.ReadHeader(path)) << file;
        // The reference is trimmed but the accessor's result is not, so the accessor must return
        // the value without padding.
        EXPECT_EQ(header.GetPatientName().toStdString(), name.trimmed().toStdString()) << file;
        EXPECT_EQ(header.GetStudyDescription().toStdString(), description.trimmed().toStdString()) << file;
        ++compared;
    }
    // Confirms that every listed file was compared.
    EXPECT_EQ(compared, int(std::size(files)));
}
