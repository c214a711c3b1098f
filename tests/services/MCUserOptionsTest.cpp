// The user options: names, order, defaults and corrections of the 84 values, and the round trip
// through the settings store. The table below is written out from the option list, independently
// of the class.
#include "services/MCUserOptions.h"

#include "platform/CSettingsStore.h"
#include "services/MCAppState.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <climits>
#include <memory>
#include <optional>
#include <vector>

namespace
{
// Every option lives in this one section; LoggingStore logs names from it without a section
// prefix, so its logs compare directly with ExpectedOrder().
const QString kSection = QStringLiteral("UserOptions");

// Picks the store call an option goes through. Only Str reads and writes with GetString/SetString.
// Int, Bool and Byte all use GetInt/SetInt and differ only in the correction the tests expect:
// bools come back as 0 or 1, bytes keep their low byte.
enum Kind
{
    Int,
    Bool,
    Byte,
    Str,
};

// One row per option. intDefault applies to Int, Bool and Byte rows. stringDefault is set only on
// Str rows and is nullptr elsewhere.
struct Expected
{
    const char* name;
    Kind kind;
    int intDefault;
    const char* stringDefault;
};

// Row order is the order the tests expect for both reads and writes. Indexes matter too: the
// round-trip test finds SeriesTemplateFile at 43, Header at 71 and Footer at 73 through "text %1".
const std::vector<Expected> kTable = {
    {"AutoClose", Int, 0, nullptr},
    {"AnonExports", Int, 1, nullptr},
    {"DAnnoColor", Int, 0xFFFF, nullptr},
    {"DDistColor", Int, 0xFF, nullptr},
    {"DAngleColor", Int, 0xFF, nullptr},
    {"Style", Str, 0, "blue"},
    {"DocBgColor2", Int, 0x505050, nullptr},
    {"DefAnnotations", Bool, 0, nullptr},
    {"RulersOn", Bool, 0, nullptr},
    {"AnnoHeight", Int, 12, nullptr},
    {"AnnoWeight", Int, 400, nullptr},
    {"AnnoItalic", Byte, 0, nullptr},
    {"AnnoUnderline", Byte, 0, nullptr},
    {"AnnoStrikeOut", Byte, 0, nullptr},
    {"AnnoCharSet1", Byte, 0, nullptr},
    {"AnnoCharFont", Str, 0, "Verdana"},
    {"MeasHeight", Int, 12, nullptr},
    {"MeasWeight", Int, 400, nullptr},
    {"MeasItalic", Byte, 0, nullptr},
    {"MeasUnderline", Byte, 0, nullptr},
    {"MeasStrikeOut", Byte, 0, nullptr},
    {"MeasCharSet1", Byte, 0, nullptr},
    {"MeasCharFont", Str, 0, "Verdana"},
    {"LineWidth", Int, 1, nullptr},
    {"UseVfw", Bool, 0, nullptr},
    {"VideoSource", Int, 0, nullptr},
    {"FontSizeType", Int, 1, nullptr},
    {"FontSizeFactor", Int, 40, nullptr},
    {"OpenStudyDlg", Bool, 0, nullptr},
    {"UpsideDown", Bool, 0, nullptr},
    {"MiddleScroll", Int, 2, nullptr},
    {"RightTool1", Int, 4, nullptr},
    {"MiddleTool1", Int, 1, nullptr},
    {"MiddleScroll1", Int, 2, nullptr},
    {"RightTool2", Int, 4, nullptr},
    {"MiddleTool2", Int, 0, nullptr},
    {"MiddleScroll2", Int, 2, nullptr},
    {"RightTool3", Int, 0, nullptr},
    {"MiddleTool3", Int, 1, nullptr},
    {"MiddleScroll3", Int, 2, nullptr},
    {"SingleInstance", Bool, 1, nullptr},
    {"CloseOldFiles", Bool, 0, nullptr},
    {"UseSeriesTemplate", Bool, 0, nullptr},
    {"SeriesTemplateFile", Str, 0, ""},
    {"UseDefaultWindow", Bool, 0, nullptr},
    {"DefaultLevel", Int, 0, nullptr},
    {"DefaultWindow", Int, 0, nullptr},
    {"DefaultFitPolicy", Int, 0, nullptr},
    {"DefaultRotation", Int, 0, nullptr},
    {"ShowDefaultAnnotations", Bool, 0, nullptr},
    {"DefaultFlipping", Int, 0, nullptr},
    {"ExtraWin1 Type", Int, 0, nullptr},
    {"Show ExtraWindow1", Bool, 0, nullptr},
    {"ExtraWin2 Type", Int, 1, nullptr},
    {"Show ExtraWindow2", Bool, 0, nullptr},
    {"ExtraWin3 Type", Int, 3, nullptr},
    {"Show ExtraWindow3", Bool, 0, nullptr},
    {"ExtraWin4 Type", Int, 3, nullptr},
    {"Show ExtraWindow4", Bool, 0, nullptr},
    {"Apply Processing To All", Bool, 0, nullptr},
    {"Apply Window To All", Bool, 1, nullptr},
    {"Apply Annotations To All", Bool, 0, nullptr},
    {"Apply Zoom To All", Bool, 1, nullptr},
    {"Apply Palettes To All", Bool, 1, nullptr},
    {"Show Annotations In US", Bool, 0, nullptr},
    {"UseExtDictionary", Bool, 0, nullptr},
    {"ExtDictionaryFile", Str, 0, ""},
    {"Zoom Policy", Int, 2, nullptr},
    {"Paraxial Distance", Int, 4, nullptr},
    {"Paraxial Length", Int, 100, nullptr},
    {"Print Header", Bool, 0, nullptr},
    {"Header", Str, 0, ""},
    {"Print Footer", Bool, 0, nullptr},
    {"Footer", Str, 0, ""},
    {"Print Header Date", Bool, 0, nullptr},
    {"Print Header PageNum", Bool, 0, nullptr},
    {"Print Footer Date", Bool, 0, nullptr},
    {"Print Footer PageNum", Bool, 0, nullptr},
    {"Use Asynchronous CStore", Bool, 0, nullptr},
    {"Use Asynchronous CMove", Bool, 0, nullptr},
    {"Mouse Sensitivity", Int, 50, nullptr},
    {"Video Driver", Int, 0, nullptr},
    {"DB Folder", Str, 0, ""},
    {"Net Folder", Str, 0, ""},
};

// An in-memory store that logs the order of reads and writes ("i:Name", "s:Name").
class LoggingStore final : public CSettingsStore
{
public:
    // Logs the read before delegating, so the log keeps the exact call order even for keys the
    // inner store lacks.
    int GetInt(const QString& section, const QString& name, int defaultValue) const override
    {
        reads << Log('i', section, name);
        return m_inner->GetInt(section, name, defaultValue);
    }
    void SetInt(const QString& section, const QString& name, int value) override
    {
        writes << Log('i', section, name);
        m_inner->SetInt(section, name, value);
    }
    QString GetString(const QString& section, const QString& name, const QString& defaultValue) const override
    {
        reads << Log('s', section, name);
        return m_inner->GetString(section, name, defaultValue);
    }
    void SetString(const QString& section, const QString& name, const QString& value) override
    {
        writes << Log('s', section, name);
        m_inner->SetString(section, name, value);
    }
    // Contains and Remove are passed through unlogged, so the checks after the exit do not disturb
    // the write log.
    bool Contains(const QString& section, const QString& name) const override { return m_inner->Contains(section, name); }
    void Remove(const QString& section, const QString& name) override { m_inner->Remove(section, name); }
    // The inner store is in memory, so there is nothing to persist and a flush always succeeds.
    bool Flush() override { return true; }

    // Mutable because the Get methods are const and still have to record themselves.
    mutable QStringList reads;
    QStringList writes;

private:
    // Builds entries like "i:AutoClose" for kSection. A key from any other section keeps that
    // section in the entry, e.g. section "X", name "Y" gives "i:X/Y", so a stray access would not
    // match ExpectedOrder().
    static QString Log(char kind, const QString& section, const QString& name)
    {
        return QString(QLatin1Char(kind)) + QLatin1Char(':') + (section == kSection ? name : section + QLatin1Char('/') + name);
    }
    // Each LoggingStore owns its own memory store, so tests never share values.
    std::unique_ptr<CSettingsStore> m_inner = CSettingsStore::CreateMemoryStore();
};

// Yields "i:AutoClose", …, "s:Style", … in table order. Bool and Byte rows get 'i' because they go
// through GetInt.
QStringList ExpectedOrder()
{
    QStringList order;
    for (const Expected& e : kTable)
        order << QString(QLatin1Char(e.kind == Str ? 's' : 'i')) + QStringLiteral(":") + QLatin1String(e.name);
    return order;
}
} // namespace

TEST(MCUserOptions, EmptyStoreGivesTheDefaultsAndExitWritesAllValuesInReadOrder)
{
    // Guards the table itself, so the order checks below cover all 84 options.
    ASSERT_EQ(kTable.size(), 84u);
    LoggingStore store;
    {
        // Constructing the object reads every option once, in table order, with nothing stored, so
        // each field takes its default.
        MCUserOptions options(&store);
        EXPECT_EQ(store.reads, ExpectedOrder());
        // The constructor only reads; writing is left to destruction.
        EXPECT_TRUE(store.writes.isEmpty()) << "only an orderly exit writes";
        // Fields that the lower layers read, checked by name as well.
        EXPECT_EQ(options.dAnnoColor, 0xFFFFu);
        EXPECT_EQ(options.annoFont.face, QStringLiteral("Verdana"));
        EXPECT_EQ(options.fontSizeFactor, 40);
        EXPECT_TRUE(options.applyWindowToAll);
        EXPECT_FALSE(options.applyProcessingToAll);
        EXPECT_FALSE(options.showAnnotationsInUS);
        EXPECT_EQ(options.zoomPolicy, 2);
    }
    // Leaving the scope destroys the options, which writes all 84 values in the same order they
    // were read.
    EXPECT_EQ(store.writes, ExpectedOrder());
    for (const Expected& e : kTable)
    {
        const QString name = QLatin1String(e.name);
        // The sentinel defaults -12345 and "?" make a value that was never written show up as a
        // mismatch rather than as a default.
        ASSERT_TRUE(store.Contains(kSection, name)) << e.name;
        if (e.kind == Str)
            EXPECT_EQ(store.GetString(kSection, name, QStringLiteral("?")), QString::fromUtf8(e.stringDefault)) << e.name;
        else
            EXPECT_EQ(store.GetInt(kSection, name, -12345), e.intDefault) << e.name;
    }
}

TEST(MCUserOptions, CorrectionsOnReading)
{
    struct Case
    {
        const char* name;
        int stored;
        int written;  // what the exit writes back
    };
    // The expected corrections: FontSizeType outside {0,1} becomes 1; FontSizeFactor is kept only
    // in 12..48 and otherwise becomes 40 (11 and 49 both give 40); a byte keeps its low byte
    // (0x1FF → 0xFF, 0x100 → 0).
    const Case cases[] = {
        {"FontSizeType", 2, 1},
        {"FontSizeType", -1, 1},
        {"FontSizeType", 0, 0},
        {"FontSizeType", 1, 1},
        {"FontSizeFactor", 60, 40},
        {"FontSizeFactor", 11, 40},
        {"FontSizeFactor", 49, 40},
        {"FontSizeFactor", 12, 12},
        {"FontSizeFactor", 48, 48},
        {"Zoom Policy", 7, 7},            // no range check
        {"Apply Zoom To All", 5, 1},      // any non-zero bool reads as 1
        {"RulersOn", -3, 1},
        {"SingleInstance", 0, 0},
        {"AnnoItalic", 0x1FF, 0xFF},      // bytes keep the low byte
        {"MeasCharSet1", 0x100, 0},
        {"DAnnoColor", 0x00123456, 0x00123456},
        {"Mouse Sensitivity", -7, -7},
    };
    // Each case gets a fresh store, so one correction cannot leak into another.
    for (const Case& c : cases)
    {
        auto store = CSettingsStore::CreateMemoryStore();
        store->SetInt(kSection, QLatin1String(c.name), c.stored);
        {
            // Constructing and destroying the object is enough: the exit writes back the corrected
            // value, which is then read from the store.
            MCUserOptions options(store.get());
        }
        EXPECT_EQ(store->GetInt(kSection, QLatin1String(c.name), -999), c.written) << c.name << " stored " << c.stored;
    }

    // The second part checks that the same corrections already hold in the fields during the run,
    // not only in what the exit writes.
    auto store = CSettingsStore::CreateMemoryStore();
    store->SetInt(kSection, QStringLiteral("FontSizeFactor"), 60);
    store->SetInt(kSection, QStringLiteral("Apply Zoom To All"), 5);
    store->SetInt(kSection, QStringLiteral("AnnoItalic"), 0x1FF);
    store->SetString(kSection, QStringLiteral("AnnoCharFont"), QString(40, QLatin1Char('F')));
    MCUserOptions options(store.get());
    EXPECT_EQ(options.fontSizeFactor, 40);
    EXPECT_TRUE(options.applyZoomToAll);
    EXPECT_EQ(options.annoFont.italic, 0xFF);
    EXPECT_EQ(options.annoFont.face, QString(31, QLatin1Char('F')));
}

// Hostile stored sizes: each use takes a value inside what it can draw, and the store keeps what
// it held.
TEST(MCUserOptions, UsesTakeSizesInsideTheirRange)
{
    struct Case
    {
        int stored;
        int fontHeight;  // as the fonts take it
        int lineWidth;   // as new objects take it
    };
    // Font heights are taken in 1..1000 and line widths in 1..100. For example, 101 gives font
    // height 101 but line width 100, and INT_MIN gives 1 for both.
    const Case cases[] = {
        {INT_MIN, 1, 1}, {-40, 1, 1},   {0, 1, 1},     {1, 1, 1},         {12, 12, 12},
        {100, 100, 100}, {101, 101, 100}, {1000, 1000, 100}, {1001, 1000, 100}, {INT_MAX, 1000, 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        auto store = CSettingsStore::CreateMemoryStore();
        for (const char* name : {"AnnoHeight", "MeasHeight", "LineWidth"})
            store->SetInt(kSection, QLatin1String(name), c.stored);
        {
            MCUserOptions options(store.get());
            EXPECT_EQ(options.AnnotationFontHeight(), c.fontHeight);
            EXPECT_EQ(options.MeasurementFontHeight(), c.fontHeight);
            EXPECT_EQ(options.NewLineWidth(), c.lineWidth);
            // The tool fonts built from the options have to see the same clamped heights as the
            // accessors.
            MCAppState state;
            state.LoadToolFonts(options);
            EXPECT_EQ(state.annotationFont.height, c.fontHeight);
            EXPECT_EQ(state.measurementFont.height, c.fontHeight);
        }
        // After the exit the store still holds the raw value, even INT_MIN: the limits apply where
        // the value is used and are never written back.
        for (const char* name : {"AnnoHeight", "MeasHeight", "LineWidth"})
            EXPECT_EQ(store->GetInt(kSection, QLatin1String(name), -999), c.stored) << name;
    }
}

// Values nothing in the program uses, only kept: whatever text the settings file holds, a value
// reads as a 32-bit integer or as its default, and the exit writes that integer back as plain
// digits (a bool as 0 or 1).
TEST(MCUserOptions, KeptOnlyValuesSurviveHostileText)
{
    struct Option
    {
        // QSettings spells a space in an INI key as %20, so the raw file must use that form for
        // the value to be found under "Paraxial Distance".
        const char* key;  // as the INI file spells it
        const char* name;
        int defaultValue;
        bool isBool;
        // Points at the int field being checked. The one bool row has no int field, so it is
        // checked through useDefaultWindow instead.
        std::int32_t MCUserOptions::*field;
    };
    const Option options[] = {
        {"Paraxial%20Distance", "Paraxial Distance", 4, false, &MCUserOptions::paraxialDistance},
        {"Paraxial%20Length", "Paraxial Length", 100, false, &MCUserOptions::paraxialLength},
        {"DefaultLevel", "DefaultLevel", 0, false, &MCUserOptions::defaultLevel},
        {"DefaultWindow", "DefaultWindow", 0, false, &MCUserOptions::defaultWindow},
        {"UseDefaultWindow", "UseDefaultWindow", 0, true, nullptr},
    };
    struct Case
    {
        const char* text;                 // as stored in the file
        std::optional<std::int64_t> value;  // the integer it spells, if any
    };
    // Only plain decimal text within 32-bit range counts as a value. Hex, exponents, overflow,
    // format strings, lists and QSettings' "@Invalid()" form all fall back to the option's
    // default.
    const Case cases[] = {
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-1", -1},
        {"2147483648", std::nullopt},
        {"4294967297", std::nullopt},
        {"-99999999999999999999", std::nullopt},
        {"0x7fffffff", std::nullopt},
        {"1e9", std::nullopt},
        {"%s%s%n%x", std::nullopt},
        {"abc", std::nullopt},
        {"1, 2", std::nullopt},   // a list to the INI reader
        {"@Invalid()", std::nullopt},
        {"", std::nullopt},
    };
    // One file per case, so text from an earlier case cannot carry over.
    QTemporaryDir dir;
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const QString ini = dir.path() + QStringLiteral("/options%1.ini").arg(++n);
        {
            QFile file(ini);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The INI file is written as raw bytes, bypassing QSettings escaping, so the reader
            // sees exactly the hostile text.
            QByteArray text = "[UserOptions]\n";
            for (const Option& o : options)
                text += QByteArray(o.key) + '=' + c.text + '\n';
            file.write(text);
        }
        {
            const std::unique_ptr<CSettingsStore> store = CSettingsStore::CreateFileStore(ini);
            // The store and the options are destroyed together at the end of this block, so the
            // exit has written the file before it is reopened below.
            MCUserOptions read(store.get());
            for (const Option& o : options)
            {
                // Example: for "abc", Paraxial Length expects its default 100. For "-1", every row
                // expects -1, and the bool reads as true.
                const std::int64_t want = c.value.value_or(o.defaultValue);
                if (o.isBool)
                    EXPECT_EQ(read.useDefaultWindow, want != 0) << o.name;
                else
                    EXPECT_EQ(read.*o.field, want) << o.name;
            }
        }
        const QSettings written(ini, QSettings::IniFormat);
        for (const Option& o : options)
        {
            const std::int64_t want = c.value.value_or(o.defaultValue);
            const QString key = QStringLiteral("UserOptions/") + QLatin1String(o.name);
            // A bool is written back as 0 or 1, so stored "-1" comes back as "1". Any other value
            // comes back as plain decimal digits.
            EXPECT_EQ(written.value(key).toString(), QString::number(o.isBool ? (want != 0 ? 1 : 0) : want)) << o.name;
        }
    }
}

TEST(MCUserOptions, StoredValuesAndChangesOfTheRunAreKeptAcrossAWrite)
{
    // Every value stored with a non-default of its kind (legal after correction).
    auto store = CSettingsStore::CreateMemoryStore();
    // Chooses a non-default that survives the corrections. Bools invert their default. Bytes get
    // 1+i, at most 84 and so within a byte. FontSizeType gets 0, which is legal, and
    // FontSizeFactor gets 13, inside 12..48. Everything else gets 1000+7i.
    auto storedInt = [](const Expected& e, int i) {
        if (e.kind == Bool)
            return e.intDefault ? 0 : 1;
        if (e.kind == Byte)
            return 1 + i;
        if (QLatin1String(e.name) == QLatin1String("FontSizeType"))
            return 0;
        if (QLatin1String(e.name) == QLatin1String("FontSizeFactor"))
            return 13;
        return 1000 + i * 7;
    };
    for (int i = 0; i < int(kTable.size()); ++i)
    {
        const Expected& e = kTable[i];
        // Strings carry their index and a non-ASCII character, so a lost encoding or a swapped
        // slot fails the check.
        if (e.kind == Str)
            store->SetString(kSection, QLatin1String(e.name), QStringLiteral("text %1 \u00e9").arg(i));
        else
            store->SetInt(kSection, QLatin1String(e.name), storedInt(e, i));
    }
    {
        MCUserOptions options(store.get());
        EXPECT_EQ(options.GetSeriesTemplateFile(), QStringLiteral("text 43 \u00e9"));
        EXPECT_EQ(options.GetPrintHeaderText(), QStringLiteral("text 71 \u00e9"));
        EXPECT_EQ(options.GetPrintFooterText(), QStringLiteral("text 73 \u00e9"));
        EXPECT_EQ(options.fontSizeFactor, 13);
        EXPECT_EQ(options.fontSizeType, 0);
        // Store the run's changes: a factor the defaults page allows (read back as 40 next time).
        options.fontSizeFactor = 80;
        options.applyWindowToAll = true;
        options.zoomPolicy = 3;
    }
    // Values the run left alone must be written back exactly as stored; the three changed ones
    // must show the run's values.
    for (int i = 0; i < int(kTable.size()); ++i)
    {
        const Expected& e = kTable[i];
        const QString name = QLatin1String(e.name);
        if (e.kind == Str)
            EXPECT_EQ(store->GetString(kSection, name, QString()), QStringLiteral("text %1 \u00e9").arg(i)) << e.name;
        else if (name == QLatin1String("FontSizeFactor"))
            EXPECT_EQ(store->GetInt(kSection, name, 0), 80);
        else if (name == QLatin1String("Apply Window To All"))
            EXPECT_EQ(store->GetInt(kSection, name, 0), 1);
        else if (name == QLatin1String("Zoom Policy"))
            EXPECT_EQ(store->GetInt(kSection, name, 0), 3);
        else
            EXPECT_EQ(store->GetInt(kSection, name, -1), storedInt(e, i)) << e.name;
    }
    MCUserOptions next(store.get());
    EXPECT_EQ(next.fontSizeFactor, 40);
}

TEST(MCUserOptions, GlobalAccessAnswersWithTheInstalledObject)
{
    // With nothing installed, the global access answers with a fallback object that holds the
    // defaults, e.g. sensitivity 50.
    MCUserOptions& fallback = GetUserOptions();
    EXPECT_EQ(fallback.mouseSensitivity, 50);
    {
        auto store = CSettingsStore::CreateMemoryStore();
        store->SetInt(kSection, QStringLiteral("Mouse Sensitivity"), 77);
        MCUserOptions mine(store.get());
        // SetUserOptions returns the object it replaces, so the caller can restore it afterwards.
        MCUserOptions* previous = SetUserOptions(&mine);
        EXPECT_EQ(&GetUserOptions(), &mine);
        EXPECT_EQ(GetUserOptions().mouseSensitivity, 77);
        SetUserOptions(previous);
        EXPECT_EQ(&GetUserOptions(), &fallback);
        // Installs the object again so that its destruction at the end of the scope is what
        // uninstalls it.
        SetUserOptions(&mine);
    }
    // Destroying the installed object uninstalls it.
    EXPECT_EQ(&GetUserOptions(), &fallback);
}
