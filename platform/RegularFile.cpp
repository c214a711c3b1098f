#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool IsRegularFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

int OpenRegularFileDescriptor(const QString& path, uint64_t* size)
{
    // The type is checked before the open (opening some devices has effects of its own) and again on
    // the descriptor, in case the name was replaced in between; the non-blocking open never waits
    // on a FIFO's writer.
    if (path.isEmpty())
        return -1;
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    int fd = -1;
    do
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    // Of the flags F_SETFL changes, the open set O_NONBLOCK alone: setting none clears it.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        return -1;
    }
    if (size)
        *size = uint64_t(status.st_size);
    return fd;
}

int RegularFileError(const QString& path)
{
    if (path.isEmpty())
        return ENOENT;
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return errno != 0 ? errno : EIO;
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    if (!S_ISREG(status.st_mode))
        return kNoRegularFile;
    errno = 0;
    const int fd = OpenRegularFileDescriptor(path, nullptr);
    if (fd < 0)
        return errno != 0 ? errno : EIO;
    ::close(fd);
    return 0;
}

QString RegularFileErrorText(int error)
{
    if (error == 0)
        return QString();
    if (error == kNoRegularFile)
        return QStringLiteral("it is no regular file");
    // The system's sentence begins in upper case; after a file's name it is a clause.
    QString text = QString::fromLocal8Bit(std::strerror(error));
    if (text.size() > 1 && text[0].isUpper() && text[1].isLower())
        text[0] = text[0].toLower();
    return text;
}

bool OpenRegularFile(QFile& file, const QString& path)
{
    const int fd = OpenRegularFileDescriptor(path, nullptr);
    if (fd < 0)
        return false;
    file.setFileName(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

std::optional<FileIdentity> RegularFileIdentity(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileIdentity{uint64_t(status.st_dev), uint64_t(status.st_ino)};
}
