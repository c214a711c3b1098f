#pragma once

// Small multi-frame files for the loading tests: a native cine written here, its JPEG 2000 and RLE
// copies made by GDCM's gdcmconv, and a copy with one frame's stream wiped so that it fails.

#include "common/CraftedFiles.h"
#include "common/Patience.h"
#include "document/AbandonedWork.h"
#include "document/FrameDecodePool.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace multiframe
{
// The stored value of pixel (x, y) of frame k: each frame has its own range (so the window of
// the last frame differs from the first's), every pixel of a frame differs from its neighbours'.
inline std::uint16_t Value(int k, int x, int y, int side)
{
    return std::uint16_t((100 + 37 * k + x * 7 + y * (side + 3) + (x * y) % 11) & 0x0FFF);
}

struct CineShape
{
    int frames = 40;
    int side = 64;
    // Pixel Aspect Ratio written when set ("2\1": rows twice as high as wide).
    QByteArray aspect;
};

// A native multi-frame file of 12-of-16-bit grey frames (XA-like, no window in the header).
inline QByteArray NativeCine(const CineShape& shape)
{
    crafted::Stream s;
    s.Element(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.12.1")
        .Element(0x0008, 0x0018, "UI", "2.25.4242424242")
        .Element(0x0008, 0x0060, "CS", "XA")
        .Element(0x0010, 0x0010, "PN", "Cine^Frames")
        .Element(0x0010, 0x0020, "LO", "CINE1")
        .Element(0x0020, 0x000D, "UI", "2.25.4242424243")
        .Element(0x0020, 0x000E, "UI", "2.25.4242424244")
        .Element(0x0020, 0x0013, "IS", "1")
        .US(0x0028, 0x0002, 1)
        .Element(0x0028, 0x0004, "CS", "MONOCHROME2")
        .Element(0x0028, 0x0008, "IS", QByteArray::number(shape.frames))
        .US(0x0028, 0x0010, std::uint16_t(shape.side))
        .US(0x0028, 0x0011, std::uint16_t(shape.side));
    if (!shape.aspect.isEmpty())
        s.Element(0x0028, 0x0034, "IS", shape.aspect);
    s.US(0x0028, 0x0100, 16).US(0x0028, 0x0101, 12).US(0x0028, 0x0102, 11).US(0x0028, 0x0103, 0);
    QByteArray pixels;
    pixels.reserve(shape.frames * shape.side * shape.side * 2);
    for (int k = 0; k < shape.frames; ++k)
        for (int y = 0; y < shape.side; ++y)
            for (int x = 0; x < shape.side; ++x) {
                const std::uint16_t v = Value(k, x, y, shape.side);
                pixels.append(char(v & 0xFF)).append(char(v >> 8));
            }
    s.Header(0x7FE0, 0x0010, "OW", std::uint32_t(pixels.size())).Raw(pixels);
    return crafted::Part10(crafted::kExplicitLE, s.bytes, "1.2.840.10008.5.1.4.1.1.12.1");
}

// A small native cine of a series of its own: NativeCine's instance and series UIDs with their last
// digit made `digit`.
inline QByteArray NativeCineOfItsOwnSeries(char digit, const CineShape& shape = {2, 16, {}})
{
    QByteArray bytes = NativeCine(shape);
    for (const char* uid : {"2.25.4242424242", "2.25.4242424244"}) {
        QByteArray changed(uid);
        changed.back() = digit;
        bytes.replace(QByteArray(uid), changed);
    }
    return bytes;
}

// A native multi-frame file of 8-bit RGB frames, interleaved (US-like, a colour cine); the sample c
// of pixel (x, y) of frame k is ColourValue(k, x, y, c).
inline std::uint8_t ColourValue(int k, int x, int y, int c)
{
    return std::uint8_t((11 * k + 3 * x + 5 * y + 85 * c + (x * y) % 7) & 0xFF);
}

inline QByteArray NativeColourCine(int frames, int side)
{
    crafted::Stream s;
    s.Element(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.3.1")
        .Element(0x0008, 0x0018, "UI", "2.25.4242424252")
        .Element(0x0008, 0x0060, "CS", "US")
        .Element(0x0010, 0x0010, "PN", "Cine^Colour")
        .Element(0x0010, 0x0020, "LO", "CINE2")
        .Element(0x0020, 0x000D, "UI", "2.25.4242424253")
        .Element(0x0020, 0x000E, "UI", "2.25.4242424254")
        .Element(0x0020, 0x0013, "IS", "1")
        .US(0x0028, 0x0002, 3)
        .Element(0x0028, 0x0004, "CS", "RGB")
        .US(0x0028, 0x0006, 0)
        .Element(0x0028, 0x0008, "IS", QByteArray::number(frames))
        .US(0x0028, 0x0010, std::uint16_t(side))
        .US(0x0028, 0x0011, std::uint16_t(side))
        .US(0x0028, 0x0100, 8)
        .US(0x0028, 0x0101, 8)
        .US(0x0028, 0x0102, 7)
        .US(0x0028, 0x0103, 0);
    QByteArray pixels;
    pixels.reserve(frames * side * side * 3);
    for (int k = 0; k < frames; ++k)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                for (int c = 0; c < 3; ++c)
                    pixels.append(char(ColourValue(k, x, y, c)));
    s.Header(0x7FE0, 0x0010, "OB", std::uint32_t(pixels.size())).Raw(pixels);
    return crafted::Part10(crafted::kExplicitLE, s.bytes, "1.2.840.10008.5.1.4.1.1.3.1");
}

inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// gdcmconv with the given switch (--j2k, --rle, --raw) from one file to another.
inline bool Gdcmconv(const QString& option, const QString& from, const QString& to)
{
    QProcess p;
    p.start(QStringLiteral("gdcmconv"), {option, from, to});
    return p.waitForFinished(patience::kProcessMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Where each fragment of the encapsulated pixel data lies in the file (offset, length), the offset
// table's item left out; empty when the file holds none.
inline std::vector<std::pair<qsizetype, qsizetype>> Fragments(const QByteArray& file)
{
    std::vector<std::pair<qsizetype, qsizetype>> out;
    const QByteArray tag("\xE0\x7F\x10\x00OB\0\0\xFF\xFF\xFF\xFF", 12);
    qsizetype at = file.lastIndexOf(tag);
    if (at < 0)
        return out;
    at += tag.size();
    bool first = true;
    while (at + 8 <= file.size()) {
        const auto u16 = [&](qsizetype p) { return std::uint16_t(std::uint8_t(file[p]) | (std::uint8_t(file[p + 1]) << 8)); };
        const std::uint32_t length = std::uint32_t(u16(at + 4)) | (std::uint32_t(u16(at + 6)) << 16);
        if (u16(at) != 0xFFFE || u16(at + 2) != 0xE000)
            break;
        if (!first)
            out.emplace_back(at + 8, qsizetype(length));
        first = false;
        at += 8 + qsizetype(length);
    }
    return out;
}

// The file with frame k's fragment overwritten with zeros (one fragment a frame): that frame's
// stream is no stream any more, the others are untouched.
inline std::optional<QByteArray> WithFrameWiped(QByteArray file, int k)
{
    const auto fragments = Fragments(file);
    if (k < 0 || std::size_t(k) >= fragments.size())
        return std::nullopt;
    const auto [offset, length] = fragments[std::size_t(k)];
    std::fill(file.begin() + offset, file.begin() + offset + length, '\0');
    return file;
}

// Counts every decode per frame; frames from holdFrom on wait until Release or until HoldFrom lets
// them go, so that a test can act while they are held. A hold that outlasts patience::kEventMs
// fails the test and lets every frame go, so a broken load ends on a named failure, not a hang.
class DecodeCounter
{
public:
    explicit DecodeCounter(std::size_t frames, std::uint32_t holdFrom = UINT32_MAX)
        : m_counts(frames), m_holdFrom(holdFrom)
    {
        FrameDecodePool::SetDecodeHook([this](std::uint32_t index) {
            if (index < m_counts.size())
                ++m_counts[index];
            ++m_total;
            std::unique_lock lock(m_mutex);
            m_decoders.emplace_back(std::this_thread::get_id(), index);
            const auto held = [&] { return index >= m_holdFrom && index < m_holdTo; };
            if (held()) {
                ++m_holding;
                if (!m_released.wait_for(lock, std::chrono::milliseconds(patience::kEventMs),
                                         [&] { return m_release || !held(); })) {
                    m_timedOut = true;
                    m_release = true;
                    m_released.notify_all();
                }
                --m_holding;
            }
        });
    }
    ~DecodeCounter()
    {
        Release();
        // A cancelled load's frames may still be in the hook, on threads of their own.
        EXPECT_TRUE(AbandonedWork::WaitAll(std::chrono::milliseconds(patience::kEventMs)));
        FrameDecodePool::SetDecodeHook({});
        EXPECT_FALSE(m_timedOut) << "held frames were never let go";
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_release = true;
        m_released.notify_all();
    }
    // Frames below holdFrom go on; those from it on stay held.
    void HoldFrom(std::uint32_t holdFrom)
    {
        std::lock_guard lock(m_mutex);
        m_holdFrom = holdFrom;
        m_holdTo = UINT32_MAX;
        m_released.notify_all();
    }
    // Only frame index is held: the frames behind it decode meanwhile.
    void HoldOnly(std::uint32_t index)
    {
        std::lock_guard lock(m_mutex);
        m_holdFrom = index;
        m_holdTo = index + 1;
        m_released.notify_all();
    }
    int Count(std::size_t index) const { return m_counts[index].load(); }
    // Decodes waiting for Release now.
    int Holding()
    {
        std::lock_guard lock(m_mutex);
        return m_holding;
    }
    int Total() const { return m_total.load(); }
    // The most frames from `from` on that one thread decoded: a load given up while each of its
    // threads was held on such a frame leaves 1 (the threads end the frame they hold and take
    // no other), whatever the machine's speed.
    int MostOnOneThread(std::uint32_t from)
    {
        std::lock_guard lock(m_mutex);
        std::map<std::thread::id, int> counts;
        int most = 0;
        for (const auto& [thread, index] : m_decoders)
            if (index >= from)
                most = std::max(most, ++counts[thread]);
        return most;
    }

private:
    std::vector<std::atomic<int>> m_counts;
    std::atomic<int> m_total{0};
    std::uint32_t m_holdFrom;  // guarded by m_mutex, as m_holdTo
    std::uint32_t m_holdTo = UINT32_MAX;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
    bool m_timedOut = false;  // guarded by m_mutex
    int m_holding = 0;
    std::vector<std::pair<std::thread::id, std::uint32_t>> m_decoders;  // guarded by m_mutex
};

} // namespace multiframe
