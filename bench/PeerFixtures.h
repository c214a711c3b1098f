/*
 * Generates the synthetic CT files the peer benchmarks read, and the small helpers they share.
 * WriteCt writes the header from CtHeader, which builds the preamble, meta group and dataset from
 * Element, Header, Put16 and Put32. It then appends one CtPixels frame per frame, seeded from
 * instance and frame so a benchmark can regenerate the exact expected samples. SeriesSize and
 * MultiFrameCount scale the inputs through Small; ParallelFor spreads indexed work over threads;
 * ReadBytes is the plain-read floor; ToStd converts Qt paths for C APIs.
 */
#pragma once
// Inputs shared by the peer benchmarks: CT-like explicit VR little endian files written byte by
// byte (a realistic header of about seventy elements with one nested sequence, then 16-bit pixel
// data), plain timing helpers and the thread pool used for "all cores".
//
// ORLINVIEW_BENCH_SMALL=1 in the environment shrinks every series and the multi-frame file
// (for a quick check that everything runs).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace peer
{
inline bool Small()
{
    // Unset, empty or exactly "0" means full size; any other value, such as "1" or even "00",
    // selects the small inputs.
    const char* value = std::getenv("ORLINVIEW_BENCH_SMALL");
    return value && *value && std::string(value) != "0";
}

// Runs a program with arguments, its output discarded; true when it exited with 0.
inline bool RunQuiet(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Files per generated series and frames in the multi-frame file.
inline int SeriesSize() { return Small() ? 40 : 500; }
inline int MultiFrameCount() { return Small() ? 20 : 200; }
// hardware_concurrency may report 0 when unknown; the floor of 1 keeps thread counts positive.
inline int AllCores() { return int(std::max(1u, std::thread::hardware_concurrency())); }

// Little-endian: 0x1234 appends the bytes 34 then 12.
inline void Put16(QByteArray& b, uint16_t v) { b.append(char(v & 0xFF)).append(char(v >> 8)); }
// Low half first: 0x00012345 appends 45 23 01 00.
inline void Put32(QByteArray& b, uint32_t v)
{
    Put16(b, uint16_t(v & 0xFFFF));
    Put16(b, uint16_t(v >> 16));
}

// Compares only the first two characters. The listed VRs get the 12-byte header with a 32-bit
// length; all others get 8 bytes and a 16-bit length.
inline bool LongForm(const char* vr)
{
    static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* l : kLong)
        if (vr[0] == l[0] && vr[1] == l[1])
            return true;
    return false;
}

// Element header only; used directly for pixel data and undefined-length sequences.
inline void Header(QByteArray& b, uint16_t g, uint16_t e, const char* vr, uint32_t length)
{
    Put16(b, g);
    Put16(b, e);
    b.append(vr, 2);
    // Long form: two reserved zero bytes, then the 32-bit length. Short form keeps only the low 16
    // bits of length.
    if (LongForm(vr)) {
        Put16(b, 0);
        Put32(b, length);
    } else {
        Put16(b, uint16_t(length));
    }
}

// value is taken by copy, so the padding below never alters the caller's bytes.
inline void Element(QByteArray& b, uint16_t g, uint16_t e, const char* vr, QByteArray value)
{
    if (value.size() % 2)
        value.append(vr[0] == 'U' && vr[1] == 'I' ? '\0' : (vr[0] == 'O' || vr[0] == 'U') ? '\0' : ' ');
    Header(b, g, e, vr, uint32_t(value.size()));
    b.append(value);
}

// One unsigned 16-bit value as its two little-endian bytes, for US elements.
inline QByteArray US(uint16_t v)
{
    QByteArray b;
    Put16(b, v);
    return b;
}

// Up to 10 significant digits in %g style, so -116.25 is written as "-116.25".
inline QByteArray Num(double v) { return QByteArray::number(v, 'g', 10); }

// The defaults describe one 512 x 512 slice, which is what a brace-initialized {} argument passes.
struct CtGeometry
{
    int rows = 512;
    int columns = 512;
    int frames = 1;   // above 1 writes Number of Frames
};

// Everything from the preamble up to and including the Pixel Data element header.
inline QByteArray CtHeader(int instance, const CtGeometry& geometry, uint64_t pixelBytes)
{
    // Every file shares the study and series UIDs. Only the SOP instance UID varies: instance 0
    // ends in ".1.1" and instance 4 in ".1.5".
    const QByteArray study = "2.25.91782647386521003310492781203945";
    const QByteArray series = study + ".1";
    const QByteArray sop = series + "." + QByteArray::number(instance + 1);
    // A file with more than one frame gets a different SOP Class UID, used both in the meta group
    // and in the dataset.
    const QByteArray sopClass = geometry.frames > 1 ? "1.2.840.10008.5.1.4.1.1.2.1" : "1.2.840.10008.5.1.4.1.1.2";

    // The meta elements are built apart first, because the group length written ahead of them must
    // equal their total size.
    QByteArray meta;
    Element(meta, 0x0002, 0x0001, "OB", QByteArray("\x00\x01", 2));
    Element(meta, 0x0002, 0x0002, "UI", sopClass);
    Element(meta, 0x0002, 0x0003, "UI", sop);
    Element(meta, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
    Element(meta, 0x0002, 0x0012, "UI", "2.25.33117429318474361049961239417612893");
    Element(meta, 0x0002, 0x0013, "SH", "BENCH");

    // 128 zero bytes of preamble, then the four-byte DICM prefix.
    QByteArray out(128, '\0');
    out.append("DICM");
    QByteArray groupLength;
    Put32(groupLength, uint32_t(meta.size()));
    // The group length is itself outside the count: its value is meta.size() only.
    Element(out, 0x0002, 0x0000, "UL", groupLength);
    out.append(meta);

    // One slice every 1.25 mm from -120: instance 0 is at -120 and instance 3 at -116.25. The same
    // z goes into the position and slice location elements.
    const double z = -120.0 + 1.25 * instance;
    Element(out, 0x0008, 0x0005, "CS", "ISO_IR 100");
    Element(out, 0x0008, 0x0008, "CS", "ORIGINAL\\PRIMARY\\AXIAL");
    Element(out, 0x0008, 0x0012, "DA", "20240315");
    Element(out, 0x0008, 0x0013, "TM", "101502.123");
    Element(out, 0x0008, 0x0016, "UI", sopClass);
    Element(out, 0x0008, 0x0018, "UI", sop);
    Element(out, 0x0008, 0x0020, "DA", "20240315");
    Element(out, 0x0008, 0x0021, "DA", "20240315");
    Element(out, 0x0008, 0x0022, "DA", "20240315");
    Element(out, 0x0008, 0x0023, "DA", "20240315");
    Element(out, 0x0008, 0x0030, "TM", "100812");
    Element(out, 0x0008, 0x0031, "TM", "101230");
    Element(out, 0x0008, 0x0032, "TM", "101301.512");
    Element(out, 0x0008, 0x0033, "TM", "101301.512");
    Element(out, 0x0008, 0x0050, "SH", "A20240315001");
    Element(out, 0x0008, 0x0060, "CS", "CT");
    Element(out, 0x0008, 0x0070, "LO", "Bench Medical Systems");
    Element(out, 0x0008, 0x0080, "LO", "General Hospital");
    Element(out, 0x0008, 0x0090, "PN", "Referrer^Robert");
    Element(out, 0x0008, 0x1010, "SH", "CTSCAN01");
    Element(out, 0x0008, 0x1030, "LO", "CT CHEST WITH CONTRAST");
    // An undefined-length sequence with one undefined-length item, as scanners write them.
    Header(out, 0x0008, 0x1032, "SQ", 0xFFFFFFFFu);
    Put16(out, 0xFFFE);
    Put16(out, 0xE000);
    Put32(out, 0xFFFFFFFFu);
    Element(out, 0x0008, 0x0100, "SH", "CTCHESTC");
    Element(out, 0x0008, 0x0102, "SH", "99LOCAL");
    Element(out, 0x0008, 0x0104, "LO", "CT chest with contrast");
    Put16(out, 0xFFFE);
    Put16(out, 0xE00D);
    Put32(out, 0);
    Put16(out, 0xFFFE);
    Put16(out, 0xE0DD);
    Put32(out, 0);
    Element(out, 0x0008, 0x103E, "LO", "Axial 1.25mm");
    Element(out, 0x0008, 0x1090, "LO", "Bench CT 64");
    Element(out, 0x0010, 0x0010, "PN", "Doe^Jane");
    Element(out, 0x0010, 0x0020, "LO", "PID0001234");
    Element(out, 0x0010, 0x0030, "DA", "19640521");
    Element(out, 0x0010, 0x0040, "CS", "F");
    Element(out, 0x0010, 0x1010, "AS", "059Y");
    Element(out, 0x0018, 0x0015, "CS", "CHEST");
    Element(out, 0x0018, 0x0022, "CS", "HELICAL MODE");
    Element(out, 0x0018, 0x0050, "DS", "1.25");
    Element(out, 0x0018, 0x0060, "DS", "120");
    Element(out, 0x0018, 0x0088, "DS", "1.25");
    Element(out, 0x0018, 0x0090, "DS", "500");
    Element(out, 0x0018, 0x1020, "LO", "SW 4.2.1");
    Element(out, 0x0018, 0x1030, "LO", "Chest routine");
    Element(out, 0x0018, 0x1100, "DS", "360");
    Element(out, 0x0018, 0x1120, "DS", "0");
    Element(out, 0x0018, 0x1130, "DS", "150");
    Element(out, 0x0018, 0x1140, "CS", "CW");
    Element(out, 0x0018, 0x1150, "IS", "800");
    Element(out, 0x0018, 0x1151, "IS", "250");
    Element(out, 0x0018, 0x1152, "IS", "200");
    Element(out, 0x0018, 0x1160, "SH", "BODY FILTER");
    Element(out, 0x0018, 0x1210, "SH", "STANDARD");
    Element(out, 0x0018, 0x5100, "CS", "FFS");
    Element(out, 0x0020, 0x000D, "UI", study);
    Element(out, 0x0020, 0x000E, "UI", series);
    Element(out, 0x0020, 0x0010, "SH", "1");
    Element(out, 0x0020, 0x0011, "IS", "3");
    Element(out, 0x0020, 0x0012, "IS", "1");
    Element(out, 0x0020, 0x0013, "IS", QByteArray::number(instance + 1));
    Element(out, 0x0020, 0x0032, "DS", "-250\\-250\\" + Num(z));
    Element(out, 0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0");
    Element(out, 0x0020, 0x0052, "UI", study + ".9");
    Element(out, 0x0020, 0x1040, "LO", "");
    Element(out, 0x0020, 0x1041, "DS", Num(z));
    // Samples per pixel and the geometry below are binary US values, not text.
    Element(out, 0x0028, 0x0002, "US", US(1));
    Element(out, 0x0028, 0x0004, "CS", "MONOCHROME2");
    // Number of Frames appears only for frames above 1, so single-slice files lack it entirely.
    if (geometry.frames > 1)
        Element(out, 0x0028, 0x0008, "IS", QByteArray::number(geometry.frames));
    Element(out, 0x0028, 0x0010, "US", US(uint16_t(geometry.rows)));
    Element(out, 0x0028, 0x0011, "US", US(uint16_t(geometry.columns)));
    Element(out, 0x0028, 0x0030, "DS", "0.9765625\\0.9765625");
    // 16 bits allocated, 12 stored, high bit 11, unsigned. This matches the 0x0FFF mask in
    // CtPixels.
    Element(out, 0x0028, 0x0100, "US", US(16));
    Element(out, 0x0028, 0x0101, "US", US(12));
    Element(out, 0x0028, 0x0102, "US", US(11));
    Element(out, 0x0028, 0x0103, "US", US(0));
    Element(out, 0x0028, 0x1050, "DS", "40");
    Element(out, 0x0028, 0x1051, "DS", "400");
    // With slope 1, a stored 1000 rescales to -24 in the HU units named below.
    Element(out, 0x0028, 0x1052, "DS", "-1024");
    Element(out, 0x0028, 0x1053, "DS", "1");
    Element(out, 0x0028, 0x1054, "LO", "HU");
    // Only the header is written here. WriteCt must follow it with exactly pixelBytes bytes of
    // samples.
    Header(out, 0x7FE0, 0x0010, "OW", uint32_t(pixelBytes));
    return out;
}

// One CT-like slice: air around a round body with soft tissue, a brighter core and sensor noise,
// 12 bits stored. The noise keeps lossless JPEG from compressing it unrealistically well.
inline void CtPixels(QByteArray& out, int seed, int rows, int columns)
{
    // Appends after whatever out already holds, two bytes per sample.
    const qsizetype start = out.size();
    out.resize(start + qsizetype(rows) * columns * 2);
    auto* p = reinterpret_cast<uint8_t*>(out.data() + start);
    // Seed-dependent start; seed 0 starts from 1.
    uint32_t noise = uint32_t(seed) * 2654435761u + 1u;
    const int cy = rows / 2;
    const int cx = columns / 2;
    // For 512 x 512: 512 * 2 / 5 = 204, so r2 = 41616. The body is a disc of radius 204 around
    // (256, 256), and the core test against r2 / 9 = 4624 gives radius 68.
    const int r2 = (std::min(rows, columns) * 2 / 5) * (std::min(rows, columns) * 2 / 5);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            // One linear congruential step per sample; the top five bits give n in 0..31.
            noise = noise * 1103515245u + 12345u;
            const int n = int(noise >> 27);   // 0..31
            const int d2 = (y - cy) * (y - cy) + (x - cx) * (x - cx);
            // Air is 24..31. The body is 1000 + (0..96) + n, so 1000..1127, and the core is 1400 +
            // (0..210) + n, so 1400..1641.
            int v = 24 + n / 4;
            if (d2 < r2)
                v = 1000 + ((x * 7 + y * 3 + seed * 5) % 97) + n;
            if (d2 < r2 / 9)
                v = 1400 + ((x + y + seed) % 211) + n;
            // Every value above is under 4096, so the 12-bit mask leaves it unchanged.
            const uint16_t s = uint16_t(v & 0x0FFF);
            *p++ = uint8_t(s & 0xFF);
            *p++ = uint8_t(s >> 8);
        }
    }
}

// Writes one CT file with the given number of frames; false when the file could not be written.
inline bool WriteCt(const QString& path, int instance, const CtGeometry& geometry)
{
    // 512 * 512 * 2 = 524288 bytes per frame; 200 frames make 104857600.
    const uint64_t frameBytes = uint64_t(geometry.rows) * uint64_t(geometry.columns) * 2u;
    const uint64_t pixelBytes = frameBytes * uint64_t(geometry.frames);
    // The length must fit the 32-bit field Header writes and stay below the undefined-length
    // value. 512 x 512 with 8192 frames (4 GiB) is refused here.
    if (pixelBytes >= 0xFFFFFFFEull)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (file.write(CtHeader(instance, geometry, pixelBytes)) < 0)
        return false;
    // One buffer reused for all frames. Frame f of instance i is seeded with i * 1000 + f, so
    // instance 3 frame 2 gets seed 3002.
    QByteArray frame;
    for (int f = 0; f < geometry.frames; ++f) {
        frame.clear();
        CtPixels(frame, instance * 1000 + f, geometry.rows, geometry.columns);
        if (file.write(frame) != frame.size())
            return false;
    }
    // Returns whether buffered data reached the file; QFile closes it when file goes out of scope.
    return file.flush();
}

// Runs work(i) for i in [0, count) on `threads` threads (the caller's thread is one of them).
inline void ParallelFor(int count, int threads, const std::function<void(int)>& work)
{
    // Indices are claimed by atomic post-increment, so each i in [0, count) runs exactly once, on
    // whichever thread takes it first.
    std::atomic<int> next{0};
    auto run = [&] {
        for (int i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> pool;
    // With threads of 1 or less no worker starts and the caller runs every index itself.
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(run);
    run();
    // Joining before return keeps next and work alive for as long as any thread uses them.
    for (std::thread& t : pool)
        t.join();
}

// A plain read of a file's first `limit` bytes into buffer (the whole file when limit is 0):
// the floor under any reader of the same bytes. Returns the bytes read.
inline uint64_t ReadBytes(const std::string& path, std::vector<char>& buffer, uint64_t limit = 0)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    uint64_t want = limit;
    // A limit of 0 means the whole file, sized by seeking to its end. A failed tell gives want =
    // 0, so nothing is read and 0 is returned.
    if (want == 0) {
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        want = size > 0 ? uint64_t(size) : 0;
    }
    // The buffer only grows, so repeated calls with the same buffer allocate once. Bytes past the
    // count returned are left over from earlier reads.
    if (buffer.size() < want)
        buffer.resize(want);
    // It may be less than want. A 10 KiB file read with a 16 KiB limit returns 10240, which
    // callers still count as a success.
    const uint64_t got = std::fread(buffer.data(), 1, want, f);
    std::fclose(f);
    return got;
}

inline std::vector<std::string> ToStd(const QStringList& list)
{
    // Paths are encoded with QFile::encodeName, the form the C file APIs of the peer libraries
    // expect, and kept at the same indexes as the list.
    std::vector<std::string> out;
    out.reserve(size_t(list.size()));
    for (const QString& s : list)
        out.push_back(QFile::encodeName(s).toStdString());
    return out;
}
} // namespace peer
