// Tag numbers, the tag editor's typing rules and the slider edit's checks and popup maths.

#include "shell/EditRules.h"

#include <gtest/gtest.h>

namespace
{
// What the tag editor holds after each character of `keys` is typed at the end.
QString Type(const QString& keys)
{
    // Each key is normalised first and then kept only if TagEditAccepts allows it after the
    // current text, so a refused key is dropped and typing goes on. For example, "1234h5" becomes
    // "1234H": 'h' is normalised to 'H' and the '5' after it is refused.
    QString text;
    for (QChar c : keys) {
        const QChar n = NormaliseTagChar(c);
        if (TagEditAccepts(text, n))
            text += n;
    }
    return text;
}
} // namespace

TEST(EditRules, ParseTagNumberTakesOnlyWholeForms)
{
    // A result of -1 means rejection. Accepted forms are up to four hex digits ("0010" gives 16),
    // "0x" with exactly four digits, and four digits followed by an upper-case 'H' ("1234H" gives
    // 4660). Short prefixed or suffixed forms, lower-case 'h', "0X", spaces and signs are all
    // refused.
    const std::pair<const char*, int> cases[] = {
        {"", -1}, {"7", 7}, {"0010", 16}, {"0x0010", 16}, {"0x10", -1}, {"0x", -1}, {"FFFF", 65535},
        {"ffff", 65535}, {"1234H", 4660}, {"0x1234", 4660}, {"12H", -1}, {"12345", -1}, {"0x12345", -1},
        {"10000H", -1}, {"12 ", -1}, {" 12", -1}, {"1G", -1}, {"-1", -1}, {"+1", -1}, {"0x001G", -1},
        {"1234h", -1}, {"0X0010", -1}, {"G1", -1}, {"1x1234", -1},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseTagNumber(QString::fromLatin1(text)), expected) << '"' << text << '"';
}

TEST(EditRules, TypingInTheTagEditor)
{
    // Examples: "0X12ab" shows 'X' lowered and hex letters raised. In "00x1" the 'x' is refused
    // after two zeros, and in "12h" an 'H' is refused before four digits.
    const std::pair<const char*, const char*> cases[] = {
        {"0x1234", "0x1234"}, {"0x12345", "0x1234"}, {"1234h", "1234H"}, {"1234h5", "1234H"},
        {"12h", "12"}, {"x1", "1"}, {"1x", "1"}, {"0X12ab", "0x12AB"}, {"12345", "1234"},
        {"00x1", "001"}, {"g1z2", "12"}, {"abcd", "ABCD"},
    };
    for (const auto& [keys, expected] : cases)
        EXPECT_EQ(Type(QString::fromLatin1(keys)), QString::fromLatin1(expected)) << keys;
    // What can be typed is what a paste may leave; other text is refused whole.
    for (const char* text : {"", "0", "0x", "0x12", "1234H", "ABCD", "ab"})
        EXPECT_TRUE(IsTagTextIntermediate(QString::fromLatin1(text))) << text;
    for (const char* text : {"12345", "x", "0x12345", "12H", "1234HH", "hello", "0010\n"})
        EXPECT_FALSE(IsTagTextIntermediate(QString::fromLatin1(text))) << text;
}

TEST(EditRules, SliderTextCheck)
{
    struct Case
    {
        const char* text;
        int minimum, maximum, result;
    };
    // The cases fall into four results. 0 is a number in range, even with surrounding spaces or a
    // '+'. 1 is out of range, including a value too large for an int. 2 is no number at all,
    // covering letters, an empty text and an inner space. 3 is a sign on its own.
    const Case cases[] = {
        {"12", 0, 100, 0}, {" 12  ", 0, 100, 0}, {"+5", 0, 100, 0}, {"-1", 0, 100, 1}, {"101", 0, 100, 1},
        {"12a", 0, 100, 2}, {"a", 0, 100, 2}, {"", 0, 100, 2}, {"+", 0, 100, 3}, {"-", 0, 100, 3},
        {"0", 0, 0, 0}, {"99999999999999999999", 0, 100, 1}, {"1 2", 0, 100, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValidateSliderText(QString::fromLatin1(c.text), c.minimum, c.maximum), c.result) << c.text;
    // The leading digits 12 are clamped to the maximum 10. Text with no leading number ("x") gives
    // the minimum 3.
    EXPECT_EQ(SliderLeadingValue(QStringLiteral("12abc"), 0, 10), 10);
    EXPECT_EQ(SliderLeadingValue(QStringLiteral("x"), 3, 10), 3);
    EXPECT_EQ(SliderLeadingValue(QStringLiteral("-4"), -10, 10), -4);
}

TEST(EditRules, SliderPopupMaths)
{
    // Thumb offsets and values along the 100-pixel track that starts at x = 12.
    EXPECT_EQ(SliderThumbOffset(0, 0, 0), 0);
    // Offset = (value - min) / (max - min) * 100. Here (5-0)/10 and (7-3)/(11-3) both give 50, and
    // an empty range gives 0.
    EXPECT_EQ(SliderThumbOffset(5, 0, 10), 50);
    EXPECT_EQ(SliderThumbOffset(7, 3, 11), 50);
    // Value = min + (x - 12) / 100 * (max - min), clamped to the range. For example, x 62 on 0..10
    // gives 5, and x 61 gives 4.9, truncated to 4. Pointer positions past either end give the
    // limits, and min == max always gives min.
    const std::tuple<int, int, int, int> pointer[] = {
        // x, min, max, value
        {0, 0, 10, 0}, {12, 0, 10, 0}, {62, 0, 10, 5}, {112, 0, 10, 10}, {500, 0, 10, 10},
        {61, 0, 10, 4}, {62, 0, 0, 0}, {300, 0, 0, 0}, {62, 20, 40, 30}, {62, -10, 10, 0},
    };
    for (const auto& [x, minimum, maximum, value] : pointer)
        EXPECT_EQ(SliderValueAtPointer(x, minimum, maximum), value) << x << " " << minimum << ".." << maximum;
    // Steps are clamped at the range ends: 9 + 4 gives 10 and 2 - 4 gives 0.
    EXPECT_EQ(SliderStep(5, 0, 10, 1, true), 6);
    EXPECT_EQ(SliderStep(10, 0, 10, 1, true), 10);
    EXPECT_EQ(SliderStep(0, 0, 10, 1, false), 0);
    EXPECT_EQ(SliderStep(9, 0, 10, 4, true), 10);
    EXPECT_EQ(SliderStep(2, 0, 10, 4, false), 0);
}
