#pragma once

// The document layer's texts, keyed by their string-table ids (0: a text without id).
namespace docstr
{
inline constexpr int kMemoryAllocationError = 33771;  // "Memory allocation error    "
inline constexpr int kSeriesEmpty = 33780;            // "The series is empty    "
inline constexpr int kFilesNotFound = 33788;          // "DICOM file(s) not found.    "
inline constexpr int kOpenFileOf = 33796;             // "Open File %d from %d Files"
inline constexpr int kSomeFilesNotFound = 33798;      // "%d file(s) not found    "
inline constexpr int kCreateImages = 33831;           // "Create Images..."

inline const char* const kMemoryAllocationErrorText = "Memory allocation error    ";
inline const char* const kSeriesEmptyText = "The series is empty    ";
inline const char* const kFilesNotFoundText = "DICOM file(s) not found.    ";
inline const char* const kOpenFileOfText = "Open File %1 from %2 Files";
inline const char* const kSomeFilesNotFoundText = "%1 file(s) not found    ";
inline const char* const kCreateImagesText = "Create Images...";
inline const char* const kReadFrameOfText = "Open Frame %1 from %2 Frames";
inline const char* const kUnknownFileFormatText = "Unknown file format    ";
inline const char* const kNotEnoughMemoryText = "There is not enough memory    ";
}
