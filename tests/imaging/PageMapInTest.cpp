// Fresh memory mapped in ahead of its writer (platform/MapInPages.h, MapInMemory, PagesAhead, the
// header reader's large values): every page that holds part of the block comes in, no page beside
// it, its bytes stay as they were, and the kernel is never asked to map pages in for the program
// (MADV_POPULATE_*), which clears them with the process's memory map held while the window's
// thread waits to allocate.

#include "dicom/CDicomHeader.h"
#include "imaging/LargeImage.h"
#include "imaging/PixelMemoryPages.h"
#include "platform/MapInPages.h"

#include "common/CraftedFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const std::size_t kPage = std::size_t(sysconf(_SC_PAGESIZE));
constexpr std::size_t kMiB = std::size_t(1) << 20;

// A fresh private mapping on small pages only (a large page would bring its neighbours in too).
struct FreshMemory
{
    explicit FreshMemory(std::size_t bytes) : size(bytes)
    {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            base = static_cast<unsigned char*>(p);
            madvise(p, bytes, MADV_NOHUGEPAGE);
        }
    }
    ~FreshMemory()
    {
        if (base)
            munmap(base, size);
    }
    // Whether each page is in memory now.
    std::vector<bool> Resident() const
    {
        std::vector<unsigned char> v((size + kPage - 1) / kPage);
        std::vector<bool> in(v.size(), false);
        if (mincore(base, size, v.data()) == 0)
            for (std::size_t i = 0; i < v.size(); ++i)
                in[i] = (v[i] & 1) != 0;
        return in;
    }
    unsigned char* base = nullptr;
    std::size_t size;
};

struct Case
{
    const char* name;
    std::size_t offset;  // of the block in the mapping
    std::size_t bytes;
};

// Single bytes, blocks within a page and across pages, on and off page bounds; below and above the
// size mapped in on several threads, starting on and off a 2 MiB bound.
const Case kCases[] = {
    {"one byte mid-page", 3 * 4096 + 100, 1},
    {"inside a page", 4096 + 10, 1000},
    {"across a page bound", 2 * 4096 - 1, 2},
    {"whole pages", 8 * 4096, 5 * 4096},
    {"unaligned both ends", 4096 + 7, 9 * 4096 + 11},
    {"5 MiB, one thread", 12345, 5 * kMiB + 321},
    {"40 MiB, several threads, off 2 MiB bounds", kMiB + 4096 * 3 + 5, 40 * kMiB + 77},
    {"33 MiB, several threads, on a 2 MiB bound", 2 * kMiB, 33 * kMiB},
};

// Exactly the pages holding part of the block are in memory, and bytes written there before are kept.
void ExpectMappedIn(const Case& c, const std::function<void(void*, std::size_t)>& mapIn)
{
    SCOPED_TRACE(c.name);
    const std::size_t total = (c.offset + c.bytes + 3 * kMiB) / (2 * kMiB) * (2 * kMiB) + 2 * kMiB;
    FreshMemory memory(total);
    ASSERT_NE(memory.base, nullptr);
    unsigned char* block = memory.base + c.offset;
    // Bytes the block already holds at its ends and middle.
    std::map<std::size_t, unsigned char> marks{{0, 0xA1}, {c.bytes / 2, 0xB2}, {c.bytes - 1, 0xC3}};
    for (const auto& [at, value] : marks)
        block[at] = value;
    mapIn(block, c.bytes);
    const std::vector<bool> in = memory.Resident();
    const std::size_t first = c.offset / kPage, last = (c.offset + c.bytes - 1) / kPage;
    std::size_t missing = 0, beside = 0;
    for (std::size_t p = 0; p < in.size(); ++p) {
        if (p >= first && p <= last)
            missing += in[p] ? 0 : 1;
        else
            beside += in[p] ? 1 : 0;
    }
    EXPECT_EQ(missing, 0u) << "pages of the block left out";
    EXPECT_EQ(beside, 0u) << "pages beside the block brought in";
    for (const auto& [at, value] : marks)
        EXPECT_EQ(block[at], value) << "byte " << at;
}

TEST(PageMapIn, EveryPageOfTheBlockComesInAndNothingBeside)
{
    for (const Case& c : kCases) {
        ExpectMappedIn(c, [](void* m, std::size_t n) { MapInMemory(m, n); });
        ExpectMappedIn(c, [](void* m, std::size_t n) { MapInPagesHere(m, n); });
        // Blocks of 16 MiB and more are mapped in before their writer; smaller ones are left to it.
        if (c.bytes >= 16 * kMiB)
            ExpectMappedIn(c, [](void* m, std::size_t n) { const PagesAhead pages(m, n); });
    }
}

// In a child whose system calls are filtered: any madvise asking the kernel to populate pages ends
// it with SIGSYS. The child maps blocks in every way the program does and reads a file with a large
// value (read straight into its own buffer); exit code 0 when all of it came through whole.
int MapInUnderFilter(const QString& dicomPath, const QByteArray& value)
{
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return 10;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_madvise, 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 22 /* MADV_POPULATE_READ */, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 23 /* MADV_POPULATE_WRITE */, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0)
        return 11;
    FreshMemory memory(48 * kMiB);
    if (!memory.base)
        return 12;
    MapInMemory(memory.base + 5, 40 * kMiB);
    { const PagesAhead pages(memory.base + 41 * kMiB, 7 * kMiB - 1); }
    CDicomHeader header;
    if (!header.ReadFile(dicomPath))
        return 13;
    const auto* tag = header.FindTag(0x0009, 0x1001);
    if (tag == nullptr || !(tag->GetValueView() == QByteArrayView(value)))
        return 14;
    return 0;
}

TEST(PageMapIn, NeverAsksTheKernelToPopulatePages)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A value of 3 MiB: read from the file straight into its own buffer, a piece at a time.
    QByteArray value(int(3 * kMiB), Qt::Uninitialized);
    for (int i = 0; i < value.size(); ++i)
        value[i] = char((i * 131 + (i >> 12)) & 0xFF);
    crafted::Stream s;
    s.Element(0x0008, 0x0060, "CS", "OT").Element(0x0009, 0x0010, "LO", "PLACED").Element(0x0009, 0x1001, "OB", value);
    const QString path = dir.filePath("large-value.dcm");
    const QByteArray bytes = crafted::Part10(crafted::kExplicitLE, s.bytes);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), qint64(bytes.size()));
    file.close();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(MapInUnderFilter(path, value));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 10 || WEXITSTATUS(status) == 11))
        GTEST_SKIP() << "system calls cannot be filtered here";
    ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << "the kernel was asked to populate pages";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1x: the filter, 12: no memory, 13: not read, 14: the value read wrong";
}
} // namespace
