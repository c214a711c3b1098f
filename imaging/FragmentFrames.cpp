#include "imaging/FragmentFrames.h"

#include "dicom/CDicomTag.h"

#include <algorithm>

namespace
{
uint64_t LE(const char* p, int bytes)
{
    uint64_t v = 0;
    for (int b = bytes - 1; b >= 0; --b)
        v = (v << 8) | uint8_t(p[b]);
    return v;
}

QByteArrayView FragmentBytes(const CDicomTag& pixel, size_t k)
{
    const CDicomTag* f = pixel.GetChild(k + 1);
    if (f == nullptr || f->GetValue() == nullptr)
        return {};
    return f->GetValueView();
}

uint64_t FragmentLength(const CDicomTag& pixel, size_t k)
{
    const CDicomTag* f = pixel.GetChild(k + 1);
    return f == nullptr || f->GetLength() == CDicomTag::UndefinedLength ? 0 : f->GetLength();
}

bool OpensStream(QByteArrayView v)
{
    auto at = [&](qsizetype i) { return uint8_t(v[i]); };
    if (v.size() >= 2 && at(0) == 0xFF && at(1) == 0xD8)
        return true;  // JPEG SOI
    if (v.size() >= 4 && at(0) == 0xFF && at(1) == 0x4F && at(2) == 0xFF && at(3) == 0x51)
        return true;  // JPEG 2000 SOC followed by SIZ
    static const uint8_t jp2[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
    return v.size() >= 8 && std::equal(jp2, jp2 + 8, reinterpret_cast<const uint8_t*>(v.data()));
}

// EOI and EOC are the same two bytes; one zero byte may pad the fragment to even length.
bool ClosesStream(QByteArrayView v)
{
    qsizetype n = v.size();
    if (n > 0 && v[n - 1] == '\0')
        --n;
    return n >= 2 && uint8_t(v[n - 2]) == 0xFF && uint8_t(v[n - 1]) == 0xD9;
}

// Index of the fragment whose item starts at offset (measured from the first fragment's item
// tag), or -1.
int64_t FragmentAt(const std::vector<uint64_t>& starts, uint64_t offset)
{
    auto it = std::lower_bound(starts.begin(), starts.end() - 1, offset);
    if (it == starts.end() - 1 || *it != offset)
        return -1;
    return it - starts.begin();
}

// First fragment of each frame from a table of offsets; empty when any entry misses a fragment
// start, the first is not the first fragment, or they do not increase.
std::vector<size_t> FirstsFromOffsets(const std::vector<uint64_t>& starts, const std::vector<uint64_t>& offsets)
{
    std::vector<size_t> firsts;
    firsts.reserve(offsets.size());
    for (uint64_t offset : offsets) {
        const int64_t k = FragmentAt(starts, offset);
        if (k < 0 || (firsts.empty() && k != 0) || (!firsts.empty() && size_t(k) <= firsts.back()))
            return {};
        firsts.push_back(size_t(k));
    }
    return firsts;
}

std::vector<FragmentRange> RangesFromFirsts(const std::vector<size_t>& firsts, uint64_t frames, size_t fragments)
{
    std::vector<FragmentRange> ranges;
    ranges.reserve(size_t(frames));
    for (size_t i = 0; i < frames; ++i)
        ranges.emplace_back(firsts[i], i + 1 < firsts.size() ? firsts[i + 1] : fragments);
    return ranges;
}
}

std::vector<FragmentRange> MapFragmentsToFrames(const CDicomTag& pixel, uint64_t declaredFrames,
                                                QByteArrayView extendedOffsets, QByteArrayView extendedLengths,
                                                bool* guessed)
{
    if (guessed)
        *guessed = false;
    const size_t children = pixel.GetChildCount();
    if (children < 2 || declaredFrames == 0)
        return {};
    const size_t fragments = children - 1;
    if (declaredFrames == 1)
        return {{0, fragments}};

    // Start of each fragment item, relative to the first fragment's item tag. From the lengths:
    // a preview read leaves the values of later fragments in the file.
    std::vector<uint64_t> starts(fragments + 1, 0);
    for (size_t k = 0; k < fragments; ++k)
        starts[k + 1] = starts[k] + 8 + FragmentLength(pixel, k);

    // Basic Offset Table: frames past its entries are not present.
    const CDicomTag* table = pixel.GetChild(0);
    const QByteArrayView bot = table && table->GetValue() ? table->GetValueView() : QByteArrayView();
    if (bot.size() >= 4) {
        const uint64_t entries = std::min<uint64_t>(uint64_t(bot.size()) / 4, fragments);
        std::vector<uint64_t> offsets;
        offsets.reserve(size_t(entries));
        for (uint64_t i = 0; i < entries; ++i)
            offsets.push_back(LE(bot.data() + 4 * i, 4));
        const std::vector<size_t> firsts = FirstsFromOffsets(starts, offsets);
        if (!firsts.empty())
            return RangesFromFirsts(firsts, std::min<uint64_t>(declaredFrames, firsts.size()), fragments);
    }

    // Extended Offset Table: offsets as above, and each length must be what its fragments hold
    // (one byte less when the stream was padded to even length).
    if (extendedOffsets.size() >= 8 && extendedOffsets.size() % 8 == 0
        && extendedLengths.size() == extendedOffsets.size()) {
        const uint64_t entries = std::min<uint64_t>(uint64_t(extendedOffsets.size()) / 8, fragments);
        std::vector<uint64_t> offsets;
        offsets.reserve(size_t(entries));
        for (uint64_t i = 0; i < entries; ++i)
            offsets.push_back(LE(extendedOffsets.data() + 8 * i, 8));
        const std::vector<size_t> firsts = FirstsFromOffsets(starts, offsets);
        if (!firsts.empty()) {
            const uint64_t frames = std::min<uint64_t>(declaredFrames, firsts.size());
            std::vector<FragmentRange> ranges = RangesFromFirsts(firsts, frames, fragments);
            bool lengthsHold = true;
            for (size_t i = 0; i < ranges.size() && lengthsHold; ++i) {
                const uint64_t held = starts[ranges[i].second] - starts[ranges[i].first]
                    - 8 * uint64_t(ranges[i].second - ranges[i].first);
                const uint64_t length = LE(extendedLengths.data() + 8 * i, 8);
                lengthsHold = length == held || (held > 0 && length == held - 1);
            }
            if (lengthsHold)
                return ranges;
        }
    }

    std::vector<FragmentRange> ranges;
    if (fragments > declaredFrames && OpensStream(FragmentBytes(pixel, 0))) {
        std::vector<size_t> firsts{0};
        for (size_t k = 1; k < fragments && firsts.size() <= declaredFrames; ++k) {
            if (OpensStream(FragmentBytes(pixel, k)) && ClosesStream(FragmentBytes(pixel, k - 1)))
                firsts.push_back(k);
        }
        return RangesFromFirsts(firsts, std::min<uint64_t>(declaredFrames, firsts.size()), fragments);
    }
    // One fragment per frame, as far as fragments go.
    if (guessed)
        *guessed = fragments > declaredFrames;
    const size_t frames = size_t(std::min<uint64_t>(declaredFrames, fragments));
    ranges.reserve(frames);
    for (size_t k = 0; k < frames; ++k)
        ranges.emplace_back(k, k + 1);
    return ranges;
}
