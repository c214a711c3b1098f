// New UIDs: syntax, length and uniqueness.

#include "dicom/NewUID.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cstring>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace
{
// A UID as the standard defines it: components of digits, no leading zero unless the component is 0.
bool IsValidUid(const QByteArray& uid)
{
    // Each component is either 0 or a run of digits starting with 1 to 9, and components are
    // joined by single dots.
    static const QRegularExpression syntax(QStringLiteral(R"(^(0|[1-9][0-9]*)(\.(0|[1-9][0-9]*))*$)"));
    // The standard limits a UID to 64 characters, and an empty UID is rejected.
    return uid.size() >= 1 && uid.size() <= 64 && syntax.match(QString::fromLatin1(uid)).hasMatch();
}
}

TEST(NewUID, SyntaxAndRoot)
{
    for (int i = 0; i < 1000; ++i) {
        const QByteArray uid = NewUID();
        ASSERT_TRUE(IsValidUid(uid)) << uid.constData();
        // The 2.25 root is followed by a decimal integer, so the UID needs no registered prefix.
        ASSERT_TRUE(uid.startsWith("2.25.")) << uid.constData();
        ASSERT_FALSE(uid.endsWith('.'));
        // The number after the root is a 128-bit value: at most 39 digits.
        ASSERT_LE(uid.size() - 5, 39);
    }
    EXPECT_TRUE(IsValidUid(kImplementationClassUID));
    EXPECT_TRUE(QByteArray(kImplementationClassUID).startsWith("2.25."));
    EXPECT_GE(std::strlen(kImplementationVersionName), 1u);
    EXPECT_LE(std::strlen(kImplementationVersionName), 16u);  // an SH value
}

TEST(NewUID, BufferForm)
{
    // Eight bytes beyond the longest UID and its terminator let the test notice any write past the
    // terminator.
    char buffer[kMaxUIDLength + 1 + 8];
    // Every byte starts as 'x', so any byte that is changed after the terminator shows up below.
    std::memset(buffer, 'x', sizeof(buffer));
    NewUID(buffer);
    const size_t length = std::strlen(buffer);
    ASSERT_LE(length, size_t(kMaxUIDLength));
    EXPECT_TRUE(IsValidUid(QByteArray(buffer, int(length))));
    // Nothing written past the terminator.
    for (size_t i = length + 1; i < sizeof(buffer); ++i)
        EXPECT_EQ(buffer[i], 'x');
}

TEST(NewUID, HundredThousandInARowAreDifferent)
{
    std::unordered_set<std::string> seen;
    // Reserving space first keeps rehashing out of the loop.
    seen.reserve(100000);
    for (int i = 0; i < 100000; ++i)
        ASSERT_TRUE(seen.insert(NewUID().toStdString()).second) << i;
}

TEST(NewUID, ThreadsDoNotRepeatEachOther)
{
    constexpr int kThreads = 4, kEach = 5000;
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i)
                made[t].push_back(NewUID().toStdString());
        });
    for (std::thread& thread : threads)
        thread.join();
    std::unordered_set<std::string> all;
    for (const auto& list : made)
        for (const std::string& uid : list)
            EXPECT_TRUE(all.insert(uid).second) << uid;
    // All 20000 UIDs from the four threads must be distinct.
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
}

TEST(NewUID, Decimal128MatchesArbitraryPrecision)
{
    // Expected texts from Python's integers.
    EXPECT_EQ(Decimal128(0, 0), QByteArray("0"));
    EXPECT_EQ(Decimal128(0, 7), QByteArray("7"));
    // The first argument is the high 64 bits: Decimal128(1, 0) is 2 to the power 64.
    EXPECT_EQ(Decimal128(1, 0), QByteArray("18446744073709551616"));
    EXPECT_EQ(Decimal128(UINT64_MAX, UINT64_MAX), QByteArray("340282366920938463463374607431768211455"));
    EXPECT_EQ(Decimal128(0x0123456789ABCDEFull, 0xFEDCBA9876543210ull),
              QByteArray("1512366075204170947332355369683137040"));
}
