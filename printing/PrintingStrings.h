#pragma once

// The printing texts, keyed by their string-table ids (0: a text without id).
namespace printstr
{
inline constexpr int kInstallPrinter = 33783;      // "Please install a printer first!      "
inline constexpr int kSelectFile = 33784;          // "Please select a file first!      "
inline constexpr int kCreatePreviewFailed = 33785; // "Failed to create print preview    "
inline constexpr int kSelectImage = 33786;         // "Please select an image first!      "

inline const char* const kInstallPrinterText = "Please install a printer first!      ";
inline const char* const kSelectFileText = "Please select a file first!      ";
inline const char* const kCreatePreviewFailedText = "Failed to create print preview    ";
inline const char* const kSelectImageText = "Please select an image first!      ";
// A printer choice that did not take; the previous printer stays.
inline const char* const kPrinterNotSelectedText = "The printer \"%1\" cannot be used; the previous printer stays selected.";
// The print job could not be written: the printer or PDF file, and why.
inline const char* const kPrintFailedText = "Cannot print to %1: %2";

// The entry of the printer list that prints into a PDF file.
inline const char* const kPdfPrinterName = "PDF file";
} // namespace printstr
