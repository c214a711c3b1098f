#pragma once
// Files named by a disc, a folder or the command line are opened only when they are regular files:
// a FIFO, a device or a socket could block the open or a read for good, or answer endlessly.

#include <QString>

#include <cstdint>
#include <optional>

class QFile;

// True when `path` (links followed) names a regular file.
bool IsRegularFile(const QString& path);

// Why `path` cannot be opened for reading as a regular file, never waiting on the open: 0 when it
// can; the system's error otherwise (ENOENT, ELOOP for a loop of symbolic links, EACCES, ...),
// EISDIR for a folder, or kNoRegularFile for a FIFO, a device or a socket.
constexpr int kNoRegularFile = -1;
int RegularFileError(const QString& path);
// Those errors in words, as a clause to follow a file's name: "no such file or directory", "too
// many levels of symbolic links", "it is no regular file".
QString RegularFileErrorText(int error);

// Opens `path` for reading when it names a regular file, never waiting on the open: the descriptor
// (blocking, close-on-exec; the caller closes it) and, when `size` is given, the file's size.
// -1 for anything else.
int OpenRegularFileDescriptor(const QString& path, uint64_t* size);

// Opens `file` for reading on `path` when `path` names a regular file; never waits on the open.
// Anything else leaves `file` closed and returns false.
bool OpenRegularFile(QFile& file, const QString& path);

// What the file system knows a regular file by (links followed): its device and inode, the same
// for every name of it, hard links included. Nothing when `path` names no regular file.
struct FileIdentity
{
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> RegularFileIdentity(const QString& path);
