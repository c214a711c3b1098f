#pragma once
// Files named by a disc, a folder or the command line are opened only when they are regular files:
// a FIFO, a device or a socket could block the open or a read for good, or answer endlessly.

#include <QString>

class QFile;

// True when `path` (links followed) names a regular file.
bool IsRegularFile(const QString& path);

// Opens `file` for reading on `path` when `path` names a regular file; never waits on the open.
// Anything else leaves `file` closed and returns false.
bool OpenRegularFile(QFile& file, const QString& path);
