#pragma once

#include "services/ColorRef.h"

#include <QString>

#include <cstdint>

class CSettingsStore;

// A font as the options keep it: height in points, the weight chosen (400 normal, 700 bold), and
// a face of at most 31 characters (a longer stored face is cut).
struct MCFontRecord
{
    std::int32_t height = 12;
    std::int32_t weight = 400;
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strikeOut = 0;
    std::uint8_t charSet = 0;
    QString face = QStringLiteral("Verdana");

    static constexpr int kMaxFaceLength = 31;
};

// The user's preferences, section "UserOptions" of the settings store. One object per run: the
// constructor reads every value, the destructor writes every value back (in the same order), so
// changes made during a run reach the store only on an orderly exit. Users read and write the
// fields in place.
class MCUserOptions
{
public:
    static constexpr int kValueCount = 84;

    // Defaults only; attached to no store, so nothing is written.
    MCUserOptions();
    // Reads the values from the store and writes them back to it when destroyed. The store must
    // outlive the object.
    explicit MCUserOptions(CSettingsStore* store);
    ~MCUserOptions();

    MCUserOptions(const MCUserOptions&) = delete;
    MCUserOptions& operator=(const MCUserOptions&) = delete;

    // Writes all values to the attached store; the destructor calls it.
    void WriteAll() const;

    QString GetSeriesTemplateFile() const { return seriesTemplateFile; }
    QString GetPrintHeaderText() const { return header; }
    QString GetPrintFooterText() const { return footer; }

    const QString& GetSection() const { return m_section; }

    // The values as their uses take them. The store may hold anything; a value outside what its
    // use can draw is brought to the nearest end here, where it is read, while the field keeps the
    // stored value so that it is written back as it was.
    static constexpr std::int32_t kMaxFontHeight = 1000;
    static constexpr std::int32_t kMaxLineWidth = 100;
    std::int32_t AnnotationFontHeight() const;   // "AnnoHeight", 1..kMaxFontHeight
    std::int32_t MeasurementFontHeight() const;  // "MeasHeight", 1..kMaxFontHeight
    std::int32_t NewLineWidth() const;           // "LineWidth", 1..kMaxLineWidth

    // The values, in reading order (the memory order differs only in that the two video values
    // come before the fonts and "Apply Palettes To All" follows "Zoom Policy"; nothing depends on it).
    std::int32_t autoClose = 0;              // "AutoClose"
    std::int32_t anonExports = 1;            // "AnonExports"
    COLORREF dAnnoColor = 0xFFFF;            // "DAnnoColor": text, arrow and corner-text colour
    COLORREF dDistColor = 0xFF;              // "DDistColor"
    COLORREF dAngleColor = 0xFF;             // "DAngleColor"
    QString style = QStringLiteral("blue");  // "Style"
    COLORREF docBgColor2 = 0x505050;         // "DocBgColor2": background of the image view
    bool defAnnotations = false;             // "DefAnnotations"
    bool rulersOn = false;                   // "RulersOn"
    MCFontRecord annoFont;                   // "AnnoHeight" .. "AnnoCharFont"
    MCFontRecord measFont;                   // "MeasHeight" .. "MeasCharFont"
    std::int32_t lineWidth = 1;              // "LineWidth"
    bool useVfw = false;                     // "UseVfw"
    std::int32_t videoSource = 0;            // "VideoSource"
    std::int32_t fontSizeType = 1;           // "FontSizeType": 0 absolute, 1 relative to image width
    std::int32_t fontSizeFactor = 40;        // "FontSizeFactor": 12..48
    bool openStudyDlg = false;               // "OpenStudyDlg"
    bool upsideDown = false;                 // "UpsideDown"
    std::int32_t middleScroll = 2;           // "MiddleScroll"
    std::int32_t rightTool1 = 4;             // "RightTool1"
    std::int32_t middleTool1 = 1;            // "MiddleTool1"
    std::int32_t middleScroll1 = 2;          // "MiddleScroll1"
    std::int32_t rightTool2 = 4;             // "RightTool2"
    std::int32_t middleTool2 = 0;            // "MiddleTool2"
    std::int32_t middleScroll2 = 2;          // "MiddleScroll2"
    std::int32_t rightTool3 = 0;             // "RightTool3"
    std::int32_t middleTool3 = 1;            // "MiddleTool3"
    std::int32_t middleScroll3 = 2;          // "MiddleScroll3"
    bool singleInstance = true;              // "SingleInstance"
    bool closeOldFiles = false;              // "CloseOldFiles"
    bool useSeriesTemplate = false;          // "UseSeriesTemplate"
    QString seriesTemplateFile;              // "SeriesTemplateFile"
    // Kept only, like the paraxial pair: nothing reads the next three; each is written back as read.
    bool useDefaultWindow = false;           // "UseDefaultWindow"
    std::int32_t defaultLevel = 0;           // "DefaultLevel"
    std::int32_t defaultWindow = 0;          // "DefaultWindow"
    std::int32_t defaultFitPolicy = 0;       // "DefaultFitPolicy"
    std::int32_t defaultRotation = 0;        // "DefaultRotation"
    bool showDefaultAnnotations = false;     // "ShowDefaultAnnotations"
    std::int32_t defaultFlipping = 0;        // "DefaultFlipping"
    std::int32_t extraWin1Type = 0;          // "ExtraWin1 Type"
    bool showExtraWindow1 = false;           // "Show ExtraWindow1"
    std::int32_t extraWin2Type = 1;          // "ExtraWin2 Type"
    bool showExtraWindow2 = false;           // "Show ExtraWindow2"
    std::int32_t extraWin3Type = 3;          // "ExtraWin3 Type"
    bool showExtraWindow3 = false;           // "Show ExtraWindow3"
    std::int32_t extraWin4Type = 3;          // "ExtraWin4 Type"
    bool showExtraWindow4 = false;           // "Show ExtraWindow4"
    bool applyProcessingToAll = false;       // "Apply Processing To All"
    bool applyWindowToAll = true;            // "Apply Window To All"
    bool applyAnnotationsToAll = false;      // "Apply Annotations To All"
    bool applyZoomToAll = true;              // "Apply Zoom To All"
    bool applyPalettesToAll = true;          // "Apply Palettes To All"
    bool showAnnotationsInUS = false;        // "Show Annotations In US"
    bool useExtDictionary = false;           // "UseExtDictionary"
    QString extDictionaryFile;               // "ExtDictionaryFile"
    std::int32_t zoomPolicy = 2;             // "Zoom Policy" (taken as stored)
    std::int32_t paraxialDistance = 4;       // "Paraxial Distance" (kept only)
    std::int32_t paraxialLength = 100;       // "Paraxial Length" (kept only)
    bool printHeader = false;                // "Print Header"
    QString header;                          // "Header"
    bool printFooter = false;                // "Print Footer"
    QString footer;                          // "Footer"
    bool printHeaderDate = false;            // "Print Header Date"
    bool printHeaderPageNum = false;         // "Print Header PageNum"
    bool printFooterDate = false;            // "Print Footer Date"
    bool printFooterPageNum = false;         // "Print Footer PageNum"
    bool useAsynchronousCStore = false;      // "Use Asynchronous CStore"
    bool useAsynchronousCMove = false;       // "Use Asynchronous CMove"
    std::int32_t mouseSensitivity = 50;      // "Mouse Sensitivity"
    std::int32_t videoDriver = 0;            // "Video Driver"
    QString dbFolder;                        // "DB Folder"
    QString netFolder;                       // "Net Folder"

private:
    // Hands every value with its name to the reader or the writer, in reading order.
    template <typename Io>
    void Exchange(Io& io);

    CSettingsStore* m_store = nullptr;
    QString m_section = QStringLiteral("UserOptions");
};

// The options of this run. Until the program (or a test) installs its own object, a default
// object attached to no store answers.
MCUserOptions& GetUserOptions();
// Installs the object GetUserOptions answers with (not owned; null returns to the default
// object); returns the previously installed one.
MCUserOptions* SetUserOptions(MCUserOptions* options);
