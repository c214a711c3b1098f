#pragma once

// Why a file named by a disc cannot be read, in words for a message box.

#include <QString>

// Empty when `path` names a regular file that can be opened for reading; otherwise the reason:
// the system's words for a missing or unreadable file, or that it is a folder or no regular file.
// An empty path is a name that leads nowhere on the disc.
QString FileProblem(const QString& path);
