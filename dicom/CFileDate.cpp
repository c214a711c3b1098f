/*
 * Fills the six date fields from a count of seconds through localtime_r, taking either a file's
 * stat modification time or the current clock. It also formats those fields as fixed-width text in
 * one of six styles. Each setter goes through SetFromTime, which writes no field unless every
 * conversion step succeeds.
 */
#include "dicom/CFileDate.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

bool CFileDate::SetFromTime(int64_t secondsSince1970)
{
    const time_t when = time_t(secondsSince1970);
    // time_t may be narrower than 64 bits; a value that changes on the round trip cannot be
    // represented.
    if (int64_t(when) != secondsSince1970)
        return false;
    struct tm local = {};
    if (!localtime_r(&when, &local))
        return false;
    const int fullYear = local.tm_year + 1900;
    // The year is stored in 16 bits, so a local year outside that range is refused.
    if (fullYear < INT16_MIN || fullYear > INT16_MAX)
        return false;
    year = int16_t(fullYear);
    month = uint8_t(local.tm_mon + 1);
    day = uint8_t(local.tm_mday);
    hour = uint8_t(local.tm_hour);
    minute = uint8_t(local.tm_min);
    second = uint8_t(local.tm_sec);
    return true;
}

bool CFileDate::ReadModificationTime(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat status = {};
    // stat needs the path in the local 8-bit file name encoding, which encodeName gives.
    const QByteArray nativePath = QFile::encodeName(path);
    if (::stat(nativePath.constData(), &status) != 0)
        return false;
    return SetFromTime(int64_t(status.st_mtime));
}

bool CFileDate::SetToNow()
{
    return SetFromTime(int64_t(std::time(nullptr)));
}

QString CFileDate::Format(int style) const
{
    char text[64];
    const char sep = '/';
    int length = -1;
    switch (style) {
    case 0:
        length = std::snprintf(text, sizeof(text), "%04d%c%02d%c%02d", int(year), sep, int(month), sep, int(day));
        break;
    case 1:
        length = std::snprintf(text, sizeof(text), "%02d%c%02d%c%04d", int(month), sep, int(day), sep, int(year));
        break;
    case 2:
        // Two-digit year: 2013 gives 13.
        length = std::snprintf(text, sizeof(text), "%02d%c%02d%c%02d", int(month), sep, int(day), sep, int(year) % 100);
        break;
    case 3:
        length = std::snprintf(text, sizeof(text), "%02d%c%02d%c%04d", int(day), sep, int(month), sep, int(year));
        break;
    case 4:
        length = std::snprintf(text, sizeof(text), "%02d%c%02d%c%02d", int(day), sep, int(month), sep, int(year) % 100);
        break;
    case 5:
        length = std::snprintf(text, sizeof(text), "%04d%c%02d%c%02d %02d:%02d:%02d", int(year), sep, int(month), sep,
                               int(day), int(hour), int(minute), int(second));
        break;
    default:
        return QString();
    }
    if (length < 0)
        return QString();
    // snprintf returns the length it would have written; the minimum keeps the copy within the
    // buffer.
    return QString::fromLatin1(text, std::min<int>(length, int(sizeof(text)) - 1));
}
