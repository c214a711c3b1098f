#pragma once

// Why a file did not open, in words for standard error and message boxes, and the one sentence
// each route says it in. A reason is a clause that begins in lower case and ends without a full
// stop ("its 100 x 100 picture would take ..."), so that every route can put it after its own
// words.

#include <QString>

#include <utility>
#include <vector>

// Empty when `path` names a regular file that can be opened for reading; otherwise the reason:
// the system's words for a missing or unreadable file, or that it is a folder or no regular file.
// An empty path is a name that leads nowhere on the disc.
QString FileProblem(const QString& path);

// The reason for a file none of the readers took, and for a folder or disc whose series all hold
// nothing to show.
QString NotReadableReason();
QString NothingToShowReason();

// A reason as the sentences below take it: its first word in lower case unless it is an
// abbreviation ("JPEG"), no full stop or blank at its end.
QString AsReasonClause(const QString& reason);

// The command line's sentence: "x.gif" did not open: <reason>
QString DidNotOpenText(const QString& name, const QString& reason);

// File > Open, the recent files, a drop and the browser: Could not open file: "x.gif", then a
// blank line and the reason (left out when there is none).
QString CouldNotOpenText(const QString& path, const QString& reason);

// One message for several files of one selection or drop: each file's sentence on a line of its
// own, in order. A file that did not open says so by its path and reason ("did not open"); the
// other entries are whole sentences of their own (a DICOM file whose pixels cannot be shown).
struct OpenProblem
{
    QString path;    // set: the file did not open, for `reason`
    QString reason;
    QString said;    // otherwise: the sentence said of the file
};
QString SeveralOpenProblemsText(const std::vector<OpenProblem>& problems);

class CDicomDir;

// The files of a folder opened as a series (its own files, not its subfolders') that joined none
// of the series `imported` found in it, in name order, each with the reason it did not open: the
// files a folder open reads as DICOM files by their names, pictures and files that cannot be
// read. Other files (notes, a desktop's hidden files) are no part of the folder's images.
std::vector<OpenProblem> FolderFilesLeftOut(const CDicomDir& imported);

// Why a folder opened as a series did not open: it held no DICOM series, or none of its DICOM
// files opened (each of those then named on its own line).
QString FolderWithoutSeriesReason();
QString FolderNothingOpenedReason();
