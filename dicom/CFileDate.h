#pragma once

#include <QString>
#include <cstdint>

// A date and time of day with six fixed text styles, used to show a file's modification date and
// the date of a printed page.
class CFileDate
{
public:
    int16_t year = 0;    // full year, e.g. 2013
    uint8_t month = 0;   // 1..12
    uint8_t day = 0;     // 1..31
    uint8_t hour = 0;    // 0..23
    uint8_t minute = 0;  // 0..59
    uint8_t second = 0;  // 0..60 (60 for a leap second)

    // Fills the record from the file's modification time in local time. Returns false, and leaves the
    // record unchanged, when the file's status cannot be read or the time cannot be converted.
    bool ReadModificationTime(const QString& path);

    // Fills the record from the current local time.
    bool SetToNow();

    // Styles, separator "/": 0 yyyy/mm/dd, 1 mm/dd/yyyy, 2 mm/dd/yy, 3 dd/mm/yyyy, 4 dd/mm/yy,
    // 5 yyyy/mm/dd hh:mm:ss. Any other style gives an empty text.
    QString Format(int style) const;

private:
    bool SetFromTime(int64_t secondsSince1970);
};
