#include "dicom/NewUID.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>

namespace
{
// Each thread draws from its own engine, seeded once from the operating system's entropy.
std::mt19937_64& Engine()
{
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    return engine;
}

}

QByteArray NewUID()
{
    std::mt19937_64& engine = Engine();
    uint64_t hi = engine();
    uint64_t lo = engine();
    // Mark the value as a random (version 4, variant 1) UUID, as the "2.25." root expects.
    hi = (hi & ~uint64_t(0xF000)) | uint64_t(0x4000);
    lo = (lo & ~(uint64_t(0xC) << 60)) | (uint64_t(0x8) << 60);
    return QByteArray("2.25.") + Decimal128(hi, lo);
}

void NewUID(char* buffer)
{
    if (!buffer)
        return;
    const QByteArray uid = NewUID();
    const size_t length = std::min<size_t>(size_t(uid.size()), kMaxUIDLength);
    std::memcpy(buffer, uid.constData(), length);
    buffer[length] = '\0';
}

QByteArray Decimal128(uint64_t hi, uint64_t lo)
{
    // Repeated division of the 128-bit value, held as four 32-bit limbs, by 10.
    std::array<uint32_t, 4> limbs = {uint32_t(hi >> 32), uint32_t(hi), uint32_t(lo >> 32), uint32_t(lo)};
    char digits[40];
    int count = 0;
    bool nonZero = true;
    while (nonZero) {
        uint64_t remainder = 0;
        nonZero = false;
        for (uint32_t& limb : limbs) {
            const uint64_t current = (remainder << 32) | limb;
            limb = uint32_t(current / 10);
            remainder = current % 10;
            if (limb != 0)
                nonZero = true;
        }
        digits[count++] = char('0' + remainder);
    }
    QByteArray text;
    text.reserve(count);
    while (count > 0)
        text.append(digits[--count]);
    return text;
}
