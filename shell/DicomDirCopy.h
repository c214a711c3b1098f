#pragma once

// "Copy to folder...": the files behind a patient, study, series or image of a DICOMDIR model
// (those of its IMAGE records and of its records of other types) are copied into a folder the
// user picks, under the names their File IDs give, and a new DICOMDIR is written there. Never
// deletes a file, never writes outside the chosen folder, and reports success only for a complete
// copy with its DICOMDIR.

#include "shell/MCDicomDirNodes.h"

#include <QString>

#include <functional>

class CDicomDir;
class CDicomDirImage;
class CDicomHeader;

namespace copystrings
{
inline constexpr int kSelectFolder = 33799;        // "Select Folder"
inline constexpr int kSameFolder = 33787;          // "The source and the destination are the same    "
inline constexpr int kPatientNotFound = 33772;
inline constexpr int kStudyNotFound = 33773;
inline constexpr int kSeriesNotFound = 33774;
inline constexpr int kFileNameNull = 33775;
inline constexpr int kPatientCopied = 33776;
inline constexpr int kStudyCopied = 33777;
inline constexpr int kSeriesCopied = 33778;
inline constexpr int kSomeNotCopied = 33779;
inline constexpr int kFileCopied = 33790;
inline constexpr int kFileNotCopied = 33791;
inline constexpr int kReplaceFile = 33792;
inline constexpr int kNothingCopied = 0;           // a text of ours, without a string of its own
inline constexpr int kNoFileCopied = -1;           // the same: every file of the selection failed
QString Text(int id);
}  // namespace copystrings

// What a tree item names (shell/MCDicomDirNodes.h); indices below its level are ignored.
using MCCopySelection = MCDicomDirItem;

enum class MCCopyOutcome
{
    Nothing,        // the root, or the folder chooser was cancelled
    SameFolder,     // 33787
    NotFound,       // 33772, 33773 or 33774
    Cancelled,      // progress Cancel or Cancel at the replace question: no message, no DICOMDIR
    NothingCopied,  // the selection names no file, or not one of its files was copied: said, no DICOMDIR
    Copied,         // every file copied and the DICOMDIR written (33776..33778), or one image (33790)
    Skipped,        // one image: No at the replace question
    Incomplete,     // 33779, or 33791 / 33775 for one image
};

// Builds the folder's DICOMDIR from its files and subfolders: 1 written, 0 the write failed,
// -2 no DICOM file found. Uses the series template when the options ask for it.
int CreateDicomdirForFolder(const QString& folder);
using DicomdirFolderWriter = std::function<int(const QString& folder)>;

// The image's name under a destination folder ("/" separated): the components of its record's
// Referenced File ID with a trailing ";1" dropped, or of its file name when it has no record.
// Empty when the image names no usable file.
QString CopyDestinationName(const CDicomDirImage& image);
// The same for any record (may be null) with its file name in the tree.
QString CopyDestinationName(const CDicomHeader* record, const QString& fileName);

// Copies source to destination through a temporary file in the destination's folder, renamed into
// place once complete (an existing destination is replaced only then); the result is writable by
// the user. False, with the destination as it was, on any failure; reason (when given) then says why
// in the system's words.
bool CopyFileReplacing(const QString& source, const QString& destination, QString* reason = nullptr);

// The whole command: asks for the folder (chooser id 33799), copies with progress and questions,
// writes the DICOMDIR (through writer, CreateDicomdirForFolder when empty) and reports by message
// box. sourceFolder is the folder the model's file names are relative to.
MCCopyOutcome CopySelectionToFolder(const CDicomDir& model, const QString& sourceFolder,
                                    const MCCopySelection& selection, const DicomdirFolderWriter& writer = {});
