/*
 * Reads and writes every user option through one field list, Exchange, which is visited by a
 * Reader in the constructor and by a Writer in WriteAll. This keeps names, types and order the
 * same in both directions. The Reader passes each field's current value as the fallback, so a
 * missing key keeps the member's default. Font records go through ExchangeFont under the prefixes
 * "Anno" and "Meas". GetUserOptions answers with the installed object, else with a default one
 * attached to no store.
 */
#include "services/MCUserOptions.h"

#include "platform/CSettingsStore.h"

#include <algorithm>

namespace
{
// Set by SetUserOptions; the destructor clears it when the installed object itself is destroyed.
MCUserOptions* g_installedOptions = nullptr;

// Reads each value with its current (default) value as the fallback.
class Reader
{
public:
    // Keeps references only, so the store and the section string must outlive the reader; the
    // constructor passes its own member.
    Reader(const CSettingsStore& store, const QString& section) : m_store(store), m_section(section) {}

    void Int(const char* name, std::int32_t& value) { value = Get(name, value); }
    void Color(const char* name, COLORREF& value) { value = static_cast<COLORREF>(Get(name, static_cast<int>(value))); }
    // Any non-zero stored integer reads as true, and the Writer writes it back as 1: a stored 5
    // becomes 1 at exit.
    void Bool(const char* name, bool& value) { value = Get(name, value ? 1 : 0) != 0; }
    // Only the low byte is kept: a stored 257 reads as 1 and is written back as 1.
    void Byte(const char* name, std::uint8_t& value) { value = static_cast<std::uint8_t>(Get(name, value) & 0xFF); }
    void String(const char* name, QString& value) { value = m_store.GetString(m_section, QLatin1String(name), value); }
    void Face(const char* name, QString& value)
    {
        String(name, value);
        // The shortened face is what the Writer stores later, so a longer stored face is shortened
        // in the store at exit.
        value.truncate(MCFontRecord::kMaxFaceLength);
    }

private:
    int Get(const char* name, int defaultValue) const { return m_store.GetInt(m_section, QLatin1String(name), defaultValue); }

    const CSettingsStore& m_store;
    const QString& m_section;
};

class Writer
{
public:
    // It has the same method names as Reader, taking const references, so one Exchange body
    // compiles for both.
    Writer(CSettingsStore& store, const QString& section) : m_store(store), m_section(section) {}

    void Int(const char* name, const std::int32_t& value) { Set(name, value); }
    void Color(const char* name, const COLORREF& value) { Set(name, static_cast<int>(value)); }
    void Bool(const char* name, const bool& value) { Set(name, value ? 1 : 0); }
    void Byte(const char* name, const std::uint8_t& value) { Set(name, value); }
    void String(const char* name, const QString& value) { m_store.SetString(m_section, QLatin1String(name), value); }
    void Face(const char* name, const QString& value) { String(name, value); }

private:
    void Set(const char* name, int value) { m_store.SetInt(m_section, QLatin1String(name), value); }

    CSettingsStore& m_store;
    const QString& m_section;
};

template <typename Io, typename Font>
void ExchangeFont(Io& io, const char* prefix, Font& font)
{
    // Each key is the prefix plus a fixed ending, for example "Anno" and "Height" give
    // "AnnoHeight". The temporary QByteArray lives until the call ends, so its constData stays
    // valid while the call uses it.
    const QByteArray p(prefix);
    io.Int((p + "Height").constData(), font.height);
    io.Int((p + "Weight").constData(), font.weight);
    io.Byte((p + "Italic").constData(), font.italic);
    io.Byte((p + "Underline").constData(), font.underline);
    io.Byte((p + "StrikeOut").constData(), font.strikeOut);
    io.Byte((p + "CharSet1").constData(), font.charSet);
    io.Face((p + "CharFont").constData(), font.face);
}
} // namespace

// The store is keyed by name, so the order here decides only the order in which values are read
// and written.
template <typename Io>
void MCUserOptions::Exchange(Io& io)
{
    io.Int("AutoClose", autoClose);
    io.Int("AnonExports", anonExports);
    io.Color("DAnnoColor", dAnnoColor);
    io.Color("DDistColor", dDistColor);
    io.Color("DAngleColor", dAngleColor);
    io.String("Style", style);
    io.Color("DocBgColor2", docBgColor2);
    io.Bool("DefAnnotations", defAnnotations);
    io.Bool("RulersOn", rulersOn);
    ExchangeFont(io, "Anno", annoFont);
    ExchangeFont(io, "Meas", measFont);
    io.Int("LineWidth", lineWidth);
    io.Bool("UseVfw", useVfw);
    io.Int("VideoSource", videoSource);
    io.Int("FontSizeType", fontSizeType);
    io.Int("FontSizeFactor", fontSizeFactor);
    io.Bool("OpenStudyDlg", openStudyDlg);
    io.Bool("UpsideDown", upsideDown);
    io.Int("MiddleScroll", middleScroll);
    io.Int("RightTool1", rightTool1);
    io.Int("MiddleTool1", middleTool1);
    io.Int("MiddleScroll1", middleScroll1);
    io.Int("RightTool2", rightTool2);
    io.Int("MiddleTool2", middleTool2);
    io.Int("MiddleScroll2", middleScroll2);
    io.Int("RightTool3", rightTool3);
    io.Int("MiddleTool3", middleTool3);
    io.Int("MiddleScroll3", middleScroll3);
    io.Bool("SingleInstance", singleInstance);
    io.Bool("CloseOldFiles", closeOldFiles);
    io.Bool("UseSeriesTemplate", useSeriesTemplate);
    io.String("SeriesTemplateFile", seriesTemplateFile);
    io.Bool("UseDefaultWindow", useDefaultWindow);
    io.Int("DefaultLevel", defaultLevel);
    io.Int("DefaultWindow", defaultWindow);
    io.Int("DefaultFitPolicy", defaultFitPolicy);
    io.Int("DefaultRotation", defaultRotation);
    io.Bool("ShowDefaultAnnotations", showDefaultAnnotations);
    io.Int("DefaultFlipping", defaultFlipping);
    io.Int("ExtraWin1 Type", extraWin1Type);
    io.Bool("Show ExtraWindow1", showExtraWindow1);
    io.Int("ExtraWin2 Type", extraWin2Type);
    io.Bool("Show ExtraWindow2", showExtraWindow2);
    io.Int("ExtraWin3 Type", extraWin3Type);
    io.Bool("Show ExtraWindow3", showExtraWindow3);
    io.Int("ExtraWin4 Type", extraWin4Type);
    io.Bool("Show ExtraWindow4", showExtraWindow4);
    io.Bool("Apply Processing To All", applyProcessingToAll);
    io.Bool("Apply Window To All", applyWindowToAll);
    io.Bool("Apply Annotations To All", applyAnnotationsToAll);
    io.Bool("Apply Zoom To All", applyZoomToAll);
    io.Bool("Apply Palettes To All", applyPalettesToAll);
    io.Bool("Show Annotations In US", showAnnotationsInUS);
    io.Bool("UseExtDictionary", useExtDictionary);
    io.String("ExtDictionaryFile", extDictionaryFile);
    io.Int("Zoom Policy", zoomPolicy);
    io.Int("Paraxial Distance", paraxialDistance);
    io.Int("Paraxial Length", paraxialLength);
    io.Bool("Print Header", printHeader);
    io.String("Header", header);
    io.Bool("Print Footer", printFooter);
    io.String("Footer", footer);
    io.Bool("Print Header Date", printHeaderDate);
    io.Bool("Print Header PageNum", printHeaderPageNum);
    io.Bool("Print Footer Date", printFooterDate);
    io.Bool("Print Footer PageNum", printFooterPageNum);
    io.Bool("Use Asynchronous CStore", useAsynchronousCStore);
    io.Bool("Use Asynchronous CMove", useAsynchronousCMove);
    io.Int("Mouse Sensitivity", mouseSensitivity);
    io.Int("Video Driver", videoDriver);
    io.String("DB Folder", dbFolder);
    io.String("Net Folder", netFolder);
}

MCUserOptions::MCUserOptions() = default;

// With a null store the object keeps its member defaults and, since m_store stays null, WriteAll
// will write nothing.
MCUserOptions::MCUserOptions(CSettingsStore* store) : m_store(store)
{
    if (!m_store)
        return;
    Reader reader(*m_store, m_section);
    Exchange(reader);
    // The only corrections: a size type other than 0 or 1 and a factor outside 12..48.
    if (fontSizeType != 0 && fontSizeType != 1)
        fontSizeType = 1;
    if (fontSizeFactor < 12 || fontSizeFactor > 48)
        fontSizeFactor = 40;
}

std::int32_t MCUserOptions::AnnotationFontHeight() const
{
    // For example, a stored height of 0 gives 1 and 5000 gives kMaxFontHeight; the field keeps 0
    // or 5000.
    return std::clamp(annoFont.height, 1, kMaxFontHeight);
}

std::int32_t MCUserOptions::MeasurementFontHeight() const
{
    return std::clamp(measFont.height, 1, kMaxFontHeight);
}

std::int32_t MCUserOptions::NewLineWidth() const
{
    return std::clamp(lineWidth, 1, kMaxLineWidth);
}

MCUserOptions::~MCUserOptions()
{
    // Uninstalled before writing so that GetUserOptions stops answering with an object being
    // destroyed.
    if (g_installedOptions == this)
        g_installedOptions = nullptr;
    // Every value is written, changed or not, including the two corrected in the constructor.
    WriteAll();
}

void MCUserOptions::WriteAll() const
{
    if (!m_store)
        return;
    Writer writer(*m_store, m_section);
    // Exchange only reads the fields when writing.
    const_cast<MCUserOptions*>(this)->Exchange(writer);
    // A failed write is not reported: the options simply keep their old stored values.
    m_store->Flush();
}

// This default object has no store, so reading it gives member defaults and destroying it writes
// nothing.
MCUserOptions& GetUserOptions()
{
    if (g_installedOptions)
        return *g_installedOptions;
    static MCUserOptions defaults;
    return defaults;
}

MCUserOptions* SetUserOptions(MCUserOptions* options)
{
    MCUserOptions* previous = g_installedOptions;
    g_installedOptions = options;
    return previous;
}
