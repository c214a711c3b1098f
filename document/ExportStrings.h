#pragma once

#include "services/CommandTable.h"

// Texts of the clipboard and export commands, keyed by their string-table ids. The ids from
// 40000 are this program's own texts.
namespace exportstr
{
inline constexpr int kClipboardError = 33765;
inline const char* const kClipboardErrorText = "Clipboard error";
inline constexpr int kReplaceExisting = 40001;
inline const char* const kReplaceExistingText = "These files exist already:\n%1\nReplace them?";
inline constexpr int kWriteFailed = 40002;
inline const char* const kWriteFailedText = "These files could not be written:\n%1\n\n%2";
// The names after the first few, and the reasons the message gives.
inline const char* const kMoreFilesText = "and %1 more";
inline const char* const kNoFolderText = "The folder %1 does not exist.";
inline const char* const kNotAFolderText = "%1 is not a folder.";
inline const char* const kIsAFolderText = "%1 is a folder.";
inline const char* const kNoPermissionText = "You have no permission to write in the folder %1.";
inline const char* const kOutsideFolderText = "%1 would lie outside the chosen folder.";
inline const char* const kNotEncodedText = "The picture could not be encoded.";
inline const char* const kNoReasonText = "The system gave no reason.";
inline constexpr int kUnknownExtension = 40003;
inline const char* const kUnknownExtensionText = "%1 was not written: the extension names no picture format this program writes.";

inline const char* const kSettingsSection = "Settings";
inline const char* const kJpegFolderValue = "JPEG Export Directory";
inline const char* const kBmpFolderValue = "BMP Export Directory";

// Chooser ids.
inline constexpr int kExportJpegChooser = cmd::kExportJpeg;
inline constexpr int kExportBmpChooser = cmd::kExportBmp;
inline constexpr int kSaveAsImageChooser = cmd::kSaveAsImage;
}
