// The stored form of the overlay detail lines, their defaults and the tag-number parser.
#include "services/MCDetailLines.h"
#include "services/MCWindowRange.h"
#include "services/CalculatorFinder.h"
#include "services/Profile.h"

#include "common/ScopedServices.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>

TEST(DetailLines, StoredTextsParse)
{
    const struct
    {
        const char* stored;
        MCDetailLine expected;
    } cases[] = {
        {"|24|80| mm", {{}, 0x0018, 0x0050, QStringLiteral(" mm")}},
        {"kV: |24|96|", {QStringLiteral("kV: "), 0x0018, 0x0060, {}}},
        {"|-2|57005|", {{}, 0xFFFE, 0xDEAD, {}}},
        {"a|16|16|b|c|d", {QStringLiteral("a"), 0x0010, 0x0010, QStringLiteral("b|c|d")}},
        {"|0|0|Fixed", {{}, 0, 0, QStringLiteral("Fixed")}},
        {"Dropped|0|0|", {}},
        {"no bar", {}},
        {"one|bar", {}},
        {"two|bars|", {}},
        {"||16|x", {}},
        {"|16||x", {}},
        {"|0x10|16|", {}},
        {"|16.5|16|", {}},
        {"|65536|16|", {}},
        {"|-32769|16|", {}},
        {"|1 6|16|", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detaillines::Parse(QString::fromUtf8(c.stored)), c.expected) << c.stored;
}

TEST(DetailLines, WrittenFormRoundTripsWithSignedNumbers)
{
    const struct
    {
        MCDetailLine line;
        const char* stored;
    } cases[] = {
        {{{}, 0x0018, 0x0050, QStringLiteral(" mm")}, "|24|80| mm"},
        {{QStringLiteral("G: "), 0xFFFE, 0x8000, {}}, "G: |-2|-32768|"},
        {{}, "|0|0|"},
        // A "|" in the prefix would move the fields; it is dropped.
        {{QStringLiteral("a|b"), 0x0010, 0x0020, QStringLiteral("s|t")}, "ab|16|32|s|t"},
        // Texts that look like format markers stay as they are.
        {{QStringLiteral("%1 %2"), 0x0003, 0x0000, QStringLiteral("%3|%4")}, "%1 %2|3|0|%3|%4"},
    };
    for (const auto& c : cases) {
        const QString text = detaillines::Format(c.line);
        EXPECT_EQ(text, QString::fromUtf8(c.stored));
        MCDetailLine expected = c.line;
        expected.prefix.remove(u'|');
        if (expected.IsEmpty())
            expected = {};
        EXPECT_EQ(detaillines::Parse(text), expected) << c.stored;
    }
}

TEST(DetailLines, SectionsAndDefaults)
{
    ScopedServices services;
    // No section: CT shows ten lines, US four.
    const MCDetailsBlock ct = detaillines::Load("CT");
    EXPECT_EQ(std::count_if(ct.begin(), ct.end(), [](const MCDetailLine& l) { return l.IsUsed(); }), 10);
    EXPECT_EQ(ct[6], (MCDetailLine{{}, 0x0018, 0x0050, QStringLiteral(" mm")}));
    const MCDetailsBlock us = detaillines::Load("US");
    EXPECT_EQ(std::count_if(us.begin(), us.end(), [](const MCDetailLine& l) { return l.IsUsed(); }), 4);
    EXPECT_EQ(us[3], (MCDetailLine{{}, 0x0008, 0x1090, {}}));
    const MCDetailsBlock mr = detaillines::Defaults("MR");
    EXPECT_EQ(mr[6], (MCDetailLine{{}, 0x0018, 0x0087, QStringLiteral(" T")}));
    EXPECT_EQ(mr[9], (MCDetailLine{QStringLiteral("DFOV: "), 0x0018, 0x1100, QStringLiteral(" mm")}));
    // The section names are compared exactly: "ct" is another modality.
    EXPECT_EQ(detaillines::Defaults("ct"), detaillines::Defaults("US"));

    // Writing stores all 13 values; line 7 of the CT defaults as "|24|80| mm".
    detaillines::WriteSection("CTDetails", ct);
    EXPECT_EQ(GetProfileString("CTDetails", "7"), QStringLiteral("|24|80| mm"));
    EXPECT_EQ(GetProfileString("CTDetails", "13"), QStringLiteral("|0|0|"));
    EXPECT_EQ(detaillines::ReadSection("CTDetails"), ct);

    // A section of only empty lines has no used line: the defaults again.
    detaillines::WriteSection("MRDetails", MCDetailsBlock{});
    EXPECT_EQ(detaillines::Load("MR"), mr);
    // One used line replaces the whole default block.
    MCDetailsBlock one{};
    one[4] = {QStringLiteral("Pos: "), 0x0020, 0x0032, {}};
    detaillines::WriteSection("MRDetails", one);
    EXPECT_EQ(detaillines::Load("MR"), one);
    EXPECT_EQ(detaillines::ReadSection(QString()), MCDetailsBlock{});
}

// A file's Modality names the section of its detail lines: whatever separators it holds, the lines
// are written to that one section of the settings file and read back from it, and no other section
// (the user options here) is touched.
TEST(DetailLines, ModalityStaysInItsOwnSection)
{
    ScopedServices services;
    QTemporaryDir dir;
    MCDetailsBlock block{};
    block[0] = {QStringLiteral("Mine: "), 0x0010, 0x0010, {}};
    int n = 0;
    for (const char* modality : {"CT/../UserOptions", "UserOptions/", "UserOptions\\", "..\\CT", "/", "\\", "A/B\\C"}) {
        SCOPED_TRACE(modality);
        const QString ini = dir.path() + QStringLiteral("/settings%1.ini").arg(++n);
        const std::unique_ptr<CSettingsStore> file = CSettingsStore::CreateFileStore(ini);
        CSettingsStore* previous = SetProfileStore(file.get());
        file->SetInt(QStringLiteral("UserOptions"), QStringLiteral("LineWidth"), 3);
        const QString section = detaillines::SectionName(QString::fromUtf8(modality));
        EXPECT_FALSE(section.contains(u'/') || section.contains(u'\\')) << section.toStdString();
        detaillines::WriteSection(section, block);
        ASSERT_TRUE(file->Flush());
        EXPECT_EQ(detaillines::Load(QString::fromUtf8(modality)), block);
        SetProfileStore(previous);
        const QSettings settings(ini, QSettings::IniFormat);
        QStringList groups = settings.childGroups();
        groups.sort();
        QStringList want{section, QStringLiteral("UserOptions")};
        want.sort();
        EXPECT_EQ(groups, want);
        EXPECT_EQ(settings.value(QStringLiteral("UserOptions/LineWidth")).toInt(), 3);
        EXPECT_EQ(settings.allKeys().size(), 14);
    }
}

TEST(WindowRange, OrderedClampAndLocaleIndependentParse)
{
    const MCWindowRange r = MCWindowRange::Ordered(200, -100);
    EXPECT_EQ(r.minimum, -100);
    EXPECT_EQ(r.maximum, 200);
    // Under a decimal-comma locale with grouping, typed numbers read the same.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const struct
    {
        const char* text;
        std::optional<int32_t> expected;
    } cases[] = {
        {"40", 40},   {" -50 ", -50}, {"+7", 7},     {"500", 200},  {"-101", -100},
        {"99999999999999999999", 200},  {"-99999999999999999999", -100},
        {"1.000", std::nullopt}, {"1,5", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt}, {"x1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseWindowValue(QString::fromUtf8(c.text), r), c.expected) << c.text;
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(CalculatorFinder, FirstCandidateOnThePath)
{
    QTemporaryDir a, b;
    auto makeExecutable = [](const QString& path, bool executable) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                    : QFile::ReadOwner | QFile::WriteOwner);
    };
    const QString path = a.path() + ":" + b.path();
    EXPECT_EQ(FindCalculator(path), QString());
    makeExecutable(b.filePath("xcalc"), true);
    EXPECT_EQ(FindCalculator(path), b.filePath("xcalc"));
    // An earlier candidate wins over a later one in any folder; a plain file is no program.
    makeExecutable(b.filePath("kcalc"), true);
    makeExecutable(a.filePath("gnome-calculator"), false);
    EXPECT_EQ(FindCalculator(path), b.filePath("kcalc"));
    EXPECT_EQ(FindCalculator(QString()), QString());
}
