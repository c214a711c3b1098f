#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The bytes of a small system or settings file, at most limit of them: empty when it cannot be
// opened. The cap keeps a file that is not what it claims (a device, a huge file) from filling
// memory.
inline QByteArray ReadSmallFile(const QString& path, qint64 limit = qint64(1) << 20)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(limit);
}
