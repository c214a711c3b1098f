#include "shell/FileProblem.h"

#include "platform/RegularFile.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace
{
QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
}  // namespace

QString FileProblem(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("its name leads to no file on the disc");
    const QFileInfo info(path);
    if (!info.exists())
        return SystemReason(ENOENT);
    if (info.isDir())
        return SystemReason(EISDIR);
    // Never opened unless regular: a pipe or a device could block for good.
    if (!IsRegularFile(path))
        return QStringLiteral("it is no regular file");
    errno = 0;
    const int descriptor = OpenRegularFileDescriptor(path, nullptr);
    if (descriptor < 0)
        return SystemReason(errno != 0 ? errno : EIO);
    ::close(descriptor);
    return QString();
}
