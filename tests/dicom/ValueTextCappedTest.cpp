// The capped value text: the same text as the full one, cut where a list shows it, with the work
// bounded by what is shown rather than by the size of the value.
#include "common/InMemoryElements.h"
#include "dicom/CDicomTag.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testdata::Element;
using testdata::Pack;

// Builds `count` copies of `value` in host byte order; the 64 MiB float array below is made this
// way.
template <typename T>
QByteArray Repeated(T value, size_t count)
{
    QByteArray bytes;
    // One allocation up front: for 16,777,216 floats that is 64 MiB, so appending never has to
    // grow the buffer.
    bytes.reserve(qsizetype(count * sizeof(T)));
    for (size_t i = 0; i < count; ++i)
        bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
    return bytes;
}

// For every form of value, a prefix of n characters must equal the first n characters of the full
// text, even when n is beyond the text's end.
TEST(ValueTextCapped, PrefixIsTheStartOfTheFullTextForEveryForm)
{
    struct Case
    {
        const char* vr;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"US", Pack<uint16_t>({0, 1, 65535, 300, 7})},
        {"SS", Pack<int16_t>({-1, 32767, -32768})},
        {"UL", Pack<uint32_t>({4294967295u, 0, 12})},
        {"SL", Pack<int32_t>({-2147483647 - 1, 5})},
        {"FL", Pack<float>({0.5f, -1.25f, 3.0e10f})},
        {"FD", Pack<double>({0.1, -2.5e-7, 12345.678})},
        {"LO", QByteArray("SOME TEXT\\OTHER ")},
        {"AT", Pack<uint16_t>({0x0010, 0x0020})},
        {"OB", QByteArray("\x01\x02", 2)},
        {"SQ", QByteArray()},
    };
    for (const Case& c : cases)
    {
        const auto tag = Element(0x0011, 0x1000, c.vr, c.bytes);
        const QString full = tag->GetValueText(QStringLiteral("ISO_IR 100"));
        // For an empty full text, full.size() - 1 is -1, which the check below skips; full.size()
        // + 10 asks for more than exists and must give the whole text.
        for (qsizetype n : {qsizetype(0), qsizetype(1), qsizetype(4), full.size() - 1, full.size(), full.size() + 10})
        {
            if (n < 0)
                continue;
            EXPECT_EQ(tag->GetValueTextPrefix(QStringLiteral("ISO_IR 100"), n), full.left(n)) << c.vr << " n=" << n;
        }
        // Each of these texts is far shorter than the cap, so the capped text is the full one
        // unchanged.
        EXPECT_EQ(tag->GetValueTextCapped(QStringLiteral("ISO_IR 100")), full) << c.vr;
    }
}

// The boundary of the cap: a text of 8191 characters is kept whole, one of 8192 is cut.
TEST(ValueTextCapped, TextsFromEightThousandOneHundredNinetyTwoCharactersAreCut)
{
    // 2048 values "10": 2048 * 3 - 1 = 8191 characters ("10 \10 \...10 ").
    const auto shorter = Element(0x0028, 0x1101, "US", Repeated<uint16_t>(10, 2048));
    const QString whole = shorter->GetValueText(QString());
    ASSERT_EQ(whole.size(), 8191);
    EXPECT_EQ(shorter->GetValueTextCapped(QString()), whole);

    // 2731 values "7": 2731 * 3 - 1 = 8192 characters.
    const auto longer = Element(0x0028, 0x1101, "US", Repeated<uint16_t>(7, 2731));
    const QString full = longer->GetValueText(QString());
    ASSERT_EQ(full.size(), 8192);
    const QString capped = longer->GetValueTextCapped(QString());
    EXPECT_EQ(capped.size(), 8191);
    // The cut keeps 8188 characters and adds "...", so 8188 + 3 = 8191 characters in all.
    EXPECT_EQ(capped, full.left(8188) + QStringLiteral("..."));
}

TEST(ValueTextCapped, SixtyFourMebibyteFloatArrayFormatsOnlyWhatIsShown)
{
    // 64 MiB divided by 4 bytes a float gives 16,777,216 values.
    const size_t count = (size_t(64) << 20) / sizeof(float);
    const auto huge = Element(0x0042, 0x1000, "FL", Repeated<float>(1.5f, count));
    ASSERT_EQ(huge->GetValueView().size(), qsizetype(64) << 20);
    size_t formatted = 0;
    // The third argument reports how many values were formatted, so the work can be seen to stop
    // at the shown length rather than at the array's size.
    const QString capped = huge->GetValueTextPrefix(QString(), 8192, &formatted);
    // "1.500000 " plus a backslash: ten characters a number, so 820 numbers fill 8,192 characters.
    EXPECT_EQ(formatted, size_t(820));
    EXPECT_EQ(capped.size(), 8192);

    // The same first numbers as a small array formatted whole.
    const auto small = Element(0x0042, 0x1000, "FL", Repeated<float>(1.5f, 1000));
    const QString reference = small->GetValueText(QString());
    // 1000 values give 1000 * 10 - 1 = 9999 characters, more than the 8188 the capped text keeps,
    // so the reference covers the whole capped part.
    EXPECT_EQ(huge->GetValueTextCapped(QString()), reference.left(8188) + QStringLiteral("..."));
}

// A tag whose length is set but which has no value buffer.
TEST(ValueTextCapped, LengthWithoutBufferFormatsNothing)
{
    for (const char* vr : {"US", "FD", "OB", "LO"})
    {
        // The lengths include a huge one and the undefined length, and none of them is backed by
        // bytes.
        for (uint32_t length : {uint32_t(1000), uint32_t(0x80000000u), CDicomTag::UndefinedLength})
        {
            CDicomTag tag(0x0011, 0x1000);
            tag.SetVR(QString::fromLatin1(vr));
            tag.SetLength(length);
            ASSERT_EQ(tag.GetValue(), nullptr);
            // Preset to a nonzero value so the check below proves the call writes 0, not merely
            // that it leaves the value alone.
            size_t formatted = 99;
            const QString text = tag.GetValueTextPrefix(QString(), 8192, &formatted);
            EXPECT_EQ(formatted, 0u) << vr;
            EXPECT_LE(text.size(), 16) << vr;   // at most a placeholder such as "(Long Size Data)"
            EXPECT_EQ(tag.GetValueTextCapped(QString()), tag.GetValueText(QString())) << vr << " " << length;
        }
    }
}

} // namespace
