// File dates: reading a modification time and the six text styles.

#include "dicom/CFileDate.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <utime.h>

namespace
{
// Builds a record field by field, narrowing the year to int16_t and the other fields to uint8_t;
// callers pass in-range values such as 2013, 3, 5, 14, 7, 9.
CFileDate MakeDate(int year, int month, int day, int hour, int minute, int second)
{
    CFileDate date;
    date.year = int16_t(year);
    date.month = uint8_t(month);
    date.day = uint8_t(day);
    date.hour = uint8_t(hour);
    date.minute = uint8_t(minute);
    date.second = uint8_t(second);
    return date;
}
}

TEST(CFileDate, Styles)
{
    const CFileDate march = MakeDate(2013, 3, 5, 14, 7, 9);
    const CFileDate early = MakeDate(2005, 1, 2, 3, 4, 5);
    // Styles 0 to 5 each have an expected text, and 6 and -1 must both give empty text; the early
    // date checks zero padding, so 2005-01-02 gives "01/02/05" in style 2.
    const struct
    {
        const CFileDate* date;
        int style;
        const char* text;
    } cases[] = {
        {&march, 0, "2013/03/05"},
        {&march, 1, "03/05/2013"},
        {&march, 2, "03/05/13"},
        {&march, 3, "05/03/2013"},
        {&march, 4, "05/03/13"},
        {&march, 5, "2013/03/05 14:07:09"},
        {&early, 2, "01/02/05"},
        {&early, 4, "02/01/05"},
        {&early, 5, "2005/01/02 03:04:05"},
        {&march, 6, ""},
        {&march, -1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.date->Format(c.style), QString::fromLatin1(c.text)) << c.style;
}

TEST(CFileDate, ReadsModificationTimeInLocalTime)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The accented name makes the write, the timestamp change and the read all go through a
    // non-ASCII path.
    const QString path = dir.filePath(QStringLiteral("f\u00e9.dcm"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();

    // 2013-03-05 14:07:09 local time, set with the C library and compared through Qt.
    const QDateTime when(QDate(2013, 3, 5), QTime(14, 7, 9), Qt::LocalTime);
    // Access and modification times get the same seconds since the epoch, so the read must convert
    // them back to local time to give 14:07:09.
    struct utimbuf times = {time_t(when.toSecsSinceEpoch()), time_t(when.toSecsSinceEpoch())};
    // encodeName gives the file-system bytes of the same path QFile created, so the C call changes
    // that file.
    ASSERT_EQ(utime(QFile::encodeName(path).constData(), &times), 0);

    CFileDate date;
    ASSERT_TRUE(date.ReadModificationTime(path));
    EXPECT_EQ(date.Format(5), QStringLiteral("2013/03/05 14:07:09"));
}

TEST(CFileDate, MissingFileLeavesTheRecordAlone)
{
    // The record starts with known values so a failed read, from a missing path or an empty one,
    // can be seen to leave them unchanged.
    CFileDate date = MakeDate(1999, 12, 31, 23, 59, 58);
    EXPECT_FALSE(date.ReadModificationTime(QStringLiteral("/nonexistent/folder/file.dcm")));
    EXPECT_FALSE(date.ReadModificationTime(QString()));
    EXPECT_EQ(date.Format(5), QStringLiteral("1999/12/31 23:59:58"));
}

TEST(CFileDate, Now)
{
    CFileDate date;
    ASSERT_TRUE(date.SetToNow());
    const QDateTime now = QDateTime::currentDateTime();
    // Allow for the date changing between the two reads.
    const QString expected = now.toString(QStringLiteral("yyyy/MM/dd"));
    // If midnight passes between SetToNow and currentDateTime, the earlier day is accepted too;
    // five seconds covers that gap.
    const QString before = now.addSecs(-5).toString(QStringLiteral("yyyy/MM/dd"));
    EXPECT_TRUE(date.Format(0) == expected || date.Format(0) == before) << date.Format(0).toStdString();
}
