// The system information collector and the memory figure, read from fixture folders laid out like
// /proc, /sys and /etc; and once from the running system against the kernel's own answers.
#include "common/FakeSysRoot.h"
#include "common/Patience.h"
#include "services/CSysInfo.h"
#include "services/MemoryInfo.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/sysinfo.h>
#include <unistd.h>

namespace
{
// Meminfo figures are in kB, so each test multiplies them by KiB to compare bytes; MiB and GiB
// spell out the cgroup limits, for example 2 GiB for the written 2147483648.
constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t GiB = 1024 * MiB;

// Each Fixture is a fresh fake root, so files written for one case never reach another; the tests
// write only the files a case needs and leave the rest absent.
class Fixture : public FakeSysRoot
{
public:
    void StandardMemInfo()
    {
        // The shared meminfo baseline: MemAvailable (6000000 kB) caps every cgroup case, MemTotal
        // and MemAvailable give the memory load of 25, and CommitLimit and Committed_AS give the
        // virtual figures.
        Write(QStringLiteral("proc/meminfo"),
            "MemTotal:        8000000 kB\n"
            "MemFree:         1000000 kB\n"
            "MemAvailable:    6000000 kB\n"
            "Buffers:          100000 kB\n"
            "Cached:          2000000 kB\n"
            "SwapCached:            0 kB\n"
            "SwapTotal:       2000000 kB\n"
            "SwapFree:        1500000 kB\n"
            "CommitLimit:     6000000 kB\n"
            "Committed_AS:    2500000 kB\n");
    }
};

// Packs the four octets with the first one most significant, so Ip(192, 168, 1, 5) sorts below
// Ip(192, 168, 1, 77) and the first octet is address >> 24.
std::uint32_t Ip(int a, int b, int c, int d)
{
    return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}
} // namespace

TEST(MemoryInfo, AvailableMemoryIsBoundedByEveryCgroupLevel)
{
    struct Case
    {
        const char* what;
        std::function<void(Fixture&)> setUp;
        // std::nullopt means the figure is unknown; 0 is a real answer, as in the used-up group
        // below.
        std::optional<std::uint64_t> expected;
    };
    // 6000000 kB is 6144000000 bytes; no case may answer more than this, whatever its cgroup
    // allows.
    const std::uint64_t memAvailable = 6000000 * KiB;
    const Case cases[] = {
        {"no cgroup files", [](Fixture&) {}, memAvailable},
        {"v1 limit, page cache given back",
            [](Fixture& f) {
                // The memory controller's line gives the group /user/job, under the v1 memory
                // hierarchy; the cpu and unified lines do not decide the path.
                f.Write(QStringLiteral("proc/self/cgroup"), "5:cpu:/\n4:memory:/user/job\n0::/\n");
                // Limit 2 GiB and usage 1 GiB, less total_inactive_file (256 MiB) as reclaimable:
                // 2 GiB - 768 MiB = 1342177280 bytes. The cache and plain inactive_file lines must
                // not be taken instead.
                f.Write(QStringLiteral("sys/fs/cgroup/memory/user/job/memory.limit_in_bytes"), "2147483648\n");
                f.Write(QStringLiteral("sys/fs/cgroup/memory/user/job/memory.usage_in_bytes"), "1073741824\n");
                f.Write(QStringLiteral("sys/fs/cgroup/memory/user/job/memory.stat"), "cache 1\ninactive_file 7\ntotal_inactive_file 268435456\n");
                // The parent's limit, near 2^63, is far above the group's own, so this level does
                // not lower the answer.
                f.Write(QStringLiteral("sys/fs/cgroup/memory/user/memory.limit_in_bytes"), "9223372036854771712\n");
            },
            2 * GiB - (1 * GiB - 256 * MiB)},
        {"v1 parent tighter than the process's own group",
            [](Fixture& f) {
                // Memory is found inside a comma-separated controller list. The group allows 2 GiB
                // - 0, the parent 1 GiB - 512 MiB; the tighter parent wins with 512 MiB.
                f.Write(QStringLiteral("proc/self/cgroup"), "4:memory,hugetlb:/user/job\n");
                f.Write(QStringLiteral("sys/fs/cgroup/memory/user/job/memory.limit_in_bytes"), "2147483648\n");
                f.Write(QStringLiteral("sys/fs/cgroup/memory/user/job/memory.usage_in_bytes"), "0\n");
                f.Write(QStringLiteral("sys/fs/cgroup/memory/user/memory.limit_in_bytes"), "1073741824\n");
                f.Write(QStringLiteral("sys/fs/cgroup/memory/user/memory.usage_in_bytes"), "536870912\n");
            },
            512 * MiB},
        {"v2 limit",
            [](Fixture& f) {
                f.Write(QStringLiteral("proc/self/cgroup"), "0::/app.slice/viewer.scope\n");
                // Under v2, memory.max 1 GiB and memory.current 768 MiB less inactive_file 256 MiB
                // gives 1 GiB - 512 MiB = 512 MiB; the parent's "max" sets no limit at its level.
                f.Write(QStringLiteral("sys/fs/cgroup/app.slice/viewer.scope/memory.max"), "1073741824\n");
                f.Write(QStringLiteral("sys/fs/cgroup/app.slice/viewer.scope/memory.current"), "805306368\n");
                f.Write(QStringLiteral("sys/fs/cgroup/app.slice/viewer.scope/memory.stat"), "anon 1\ninactive_file 268435456\n");
                f.Write(QStringLiteral("sys/fs/cgroup/app.slice/memory.max"), "max\n");
            },
            1 * GiB - (768 * MiB - 256 * MiB)},
        {"v2 limit above MemAvailable",
            [](Fixture& f) {
                f.Write(QStringLiteral("proc/self/cgroup"), "0::/big\n");
                // A 100 GiB limit leaves more than MemAvailable, so the answer is the smaller
                // meminfo figure.
                f.Write(QStringLiteral("sys/fs/cgroup/big/memory.max"), "107374182400\n");
                f.Write(QStringLiteral("sys/fs/cgroup/big/memory.current"), "0\n");
            },
            memAvailable},
        {"group used up: a real zero",
            [](Fixture& f) {
                f.Write(QStringLiteral("proc/self/cgroup"), "0::/full\n");
                f.Write(QStringLiteral("sys/fs/cgroup/full/memory.max"), "1048576\n");
                // Usage (2 MiB) above the limit (1 MiB) must give 0, not a wrapped-around unsigned
                // difference.
                f.Write(QStringLiteral("sys/fs/cgroup/full/memory.current"), "2097152\n");
            },
            0},
        {"a path that climbs out of the hierarchy is ignored",
            [](Fixture& f) {
                // Followed literally, this path would leave sys/fs/cgroup for sys/fs or etc; a 1
                // MiB limit is planted in both places so that following it would show in the
                // result.
                f.Write(QStringLiteral("proc/self/cgroup"), "0::/../../etc\n");
                f.Write(QStringLiteral("sys/fs/memory.max"), "1048576\n");
                f.Write(QStringLiteral("etc/memory.max"), "1048576\n");
            },
            memAvailable},
        {"unreadable limit text",
            [](Fixture& f) {
                f.Write(QStringLiteral("proc/self/cgroup"), "0::/odd\n");
                // Text with trailing letters is not read as 12; the limit is dropped and
                // MemAvailable stands.
                f.Write(QStringLiteral("sys/fs/cgroup/odd/memory.max"), "12abc\n");
            },
            memAvailable},
    };
    for (const Case& c : cases)
    {
        Fixture f;
        f.StandardMemInfo();
        c.setUp(f);
        EXPECT_EQ(ReadAvailableMemoryBytes(f.Root()), c.expected) << c.what;
    }

    // Kernels without MemAvailable: free memory plus buffers and page cache.
    Fixture old;
    // No MemAvailable line: 1000000 + 100000 + 2000000 = 3100000 kB, free plus buffers plus cache.
    old.Write(QStringLiteral("proc/meminfo"), "MemTotal: 8000000 kB\nMemFree: 1000000 kB\nBuffers: 100000 kB\nCached: 2000000 kB\n");
    EXPECT_EQ(ReadAvailableMemoryBytes(old.Root()), (1000000 + 100000 + 2000000) * KiB);

    // Nothing readable: unknown, never 0.
    Fixture empty;
    EXPECT_EQ(ReadAvailableMemoryBytes(empty.Root()), std::nullopt);
    // A meminfo whose only figure is not a number is as good as none: still unknown.
    empty.Write(QStringLiteral("proc/meminfo"), "MemTotal: lots\n");
    EXPECT_EQ(ReadAvailableMemoryBytes(empty.Root()), std::nullopt);
}

TEST(CSysInfo, CollectsSystemProcessorAndMemoryFromTheFixture)
{
    Fixture f;
    f.StandardMemInfo();
    // PRETTY_NAME is expected over NAME as the system name.
    f.Write(QStringLiteral("etc/os-release"), "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    // The version numbers come from the kernel release: 6 and 1, and build 0 from the third number
    // before the dash.
    f.Write(QStringLiteral("proc/sys/kernel/osrelease"), "6.1.0-18-amd64\n");
    // Two processor blocks give a count of 2; the speed comes from the first block, 2893.202 cut
    // to 2893, not from the second's 2400.
    f.Write(QStringLiteral("proc/cpuinfo"),
        "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
        "model name\t: Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHz\nstepping\t: 4\ncpu MHz\t\t: 2893.202\n\n"
        "processor\t: 1\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
        "model name\t: Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHz\nstepping\t: 4\ncpu MHz\t\t: 2400.000\n\n");

    CSysInfo info(f.Root());
    // An empty address list: this test looks only at system, processor and memory figures.
    info.Collect({});
    EXPECT_EQ(info.GetWindowsName(), QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    EXPECT_EQ(info.GetMajorVersion(), 6);
    EXPECT_EQ(info.GetMinorVersion(), 1);
    EXPECT_EQ(info.GetBuildNumber(), 0);
    EXPECT_EQ(info.GetProcessorCount(), 2);
    EXPECT_EQ(info.GetProcessorMHz(), 2893);
    EXPECT_EQ(info.GetProcessorVendor(), QStringLiteral("GenuineIntel"));
    EXPECT_EQ(info.GetProcessorIdentifier(), QStringLiteral("Family 6 Model 85 Stepping 4"));
    EXPECT_EQ(info.GetProcessorName(), QStringLiteral("Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHz"));

    ASSERT_TRUE(info.HasMemoryFigures());
    EXPECT_EQ(info.GetTotalPhysical(), 8000000 * KiB);  // above 2^32: 64-bit all the way
    // 8192000000 / 1048576 = 7812.5, so whole mebibytes round down to 7812.
    EXPECT_EQ(info.GetTotalPhysical() / MiB, 7812u);
    EXPECT_EQ(info.GetAvailablePhysical(), 6000000 * KiB);
    EXPECT_EQ(info.GetTotalPageFile(), 2000000 * KiB);
    EXPECT_EQ(info.GetAvailablePageFile(), 1500000 * KiB);
    EXPECT_EQ(info.GetTotalVirtual(), 6000000 * KiB);
    // Total virtual is CommitLimit; available virtual is CommitLimit less Committed_AS, 3500000
    // kB.
    EXPECT_EQ(info.GetAvailableVirtual(), (6000000 - 2500000) * KiB);
    // (8000000 - 6000000) * 100 / 8000000 = 25: the share of physical memory not available.
    EXPECT_EQ(info.GetMemoryLoad(), 25u);
    EXPECT_EQ(info.GetInternetExplorerVersion(), (std::array<int, 4>{0, 0, 0, 0}));

    // Without readable figures the collector says so instead of showing 0 MB.
    Fixture empty;
    CSysInfo none(empty.Root());
    none.Collect({});
    EXPECT_FALSE(none.HasMemoryFigures());
    // With no os-release the name falls back to "Linux", and the processor speed is 0.
    EXPECT_EQ(none.GetWindowsName(), QStringLiteral("Linux"));
    EXPECT_EQ(none.GetProcessorMHz(), 0);
}

TEST(CSysInfo, AdaptersAddressesAndInterfaceTable)
{
    Fixture f;
    // The loopback interface is left out of the adapters; tun0 further down has no hardware
    // address, so it appears among the adapters but not in the interface table.
    f.Interface(QStringLiteral("lo"), 1, 772, "00:00:00:00:00:00", "unknown");
    f.Interface(QStringLiteral("eth0"), 2, 1, "52:54:00:12:34:56", "up", "100");
    f.Interface(QStringLiteral("wlan0"), 3, 1, "02:11:22:33:44:55", "dormant", "-1", true);
    f.Interface(QStringLiteral("fast0"), 5, 1, "0a:00:00:00:00:01", "up", "100000");
    f.Interface(QStringLiteral("tun0"), 6, 65534, "", "unknown");
    const std::vector<CSysInfo::InterfaceAddress> addresses = {
        {QStringLiteral("lo"), Ip(127, 0, 0, 1), Ip(255, 0, 0, 0)},
        {QStringLiteral("eth0"), Ip(192, 168, 1, 77), Ip(255, 255, 255, 0)},
        {QStringLiteral("eth0"), Ip(192, 168, 1, 5), Ip(255, 255, 255, 0)},
        {QStringLiteral("eth0"), Ip(0, 1, 2, 3), Ip(255, 0, 0, 0)},
        {QStringLiteral("wlan0"), Ip(10, 0, 0, 7), Ip(255, 0, 0, 0)},
        {QStringLiteral("tun0"), Ip(10, 8, 0, 1), Ip(255, 255, 255, 255)},
        {QStringLiteral("fast0"), Ip(172, 16, 0, 1), Ip(255, 255, 0, 0)},
    };
    CSysInfo info(f.Root());
    // Collect runs twice on one object; each round must find the same counts, so the lists are
    // rebuilt and not appended to.
    for (int round = 0; round < 2; ++round)  // collecting again gives the same lists, not longer ones
    {
        info.Collect(addresses);

        // Adapters: loopback left out, ordered by interface index, addresses in the system's order.
        ASSERT_EQ(info.GetAdapterCount(), 4);
        const QString names[] = {QStringLiteral("eth0"), QStringLiteral("wlan0"), QStringLiteral("fast0"), QStringLiteral("tun0")};
        const int indices[] = {2, 3, 5, 6};
        // eth0's "100" (Mb/s) is 100000000 b/s; wlan0's "-1" gives 0; fast0's "100000" is 10^11
        // b/s, above 32 bits, held at 4294967295; tun0 has no speed file, so 0.
        const std::uint32_t speeds[] = {100000000u, 0u, 4294967295u, 0u};
        // The states "up", "dormant" and "unknown" map to 5, 3 and 0 here, while the interface
        // table's operStatus gives 1 for up and 5 for dormant.
        const std::uint32_t states[] = {5, 3, 5, 0};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(info.GetAdapterDescription(i), names[i]);
            EXPECT_EQ(info.GetAdapterIndex(i), indices[i]);
            // Both start at 1 so that a reader which wrote nothing would not pass for a 0 answer.
            std::uint32_t speed = 1;
            std::uint32_t status = 1;
            ASSERT_TRUE(info.GetAdapterSpeedAndStatus(i, speed, status)) << i;
            EXPECT_EQ(speed, speeds[i]) << i;
            EXPECT_EQ(status, states[i]) << i;
        }
        ASSERT_EQ(info.GetAdapterAddressCount(0), 3);
        EXPECT_EQ(info.GetAdapterAddress(0, 0), QStringLiteral("192.168.1.77"));
        EXPECT_EQ(info.GetAdapterMask(0, 0), QStringLiteral("255.255.255.0"));
        EXPECT_EQ(info.GetAdapterAddress(0, 2), QStringLiteral("0.1.2.3"));

        // Address list: ascending, without 127.x and 0.x.
        const std::vector<std::uint32_t> expected = {Ip(10, 0, 0, 7), Ip(10, 8, 0, 1), Ip(172, 16, 0, 1), Ip(192, 168, 1, 5), Ip(192, 168, 1, 77)};
        ASSERT_EQ(info.GetMibAddressCount(), int(expected.size()));
        for (int k = 0; k < int(expected.size()); ++k)
            EXPECT_EQ(info.GetMibAddress(k), expected[k]) << k;

        // Interface table: address rows in address order whose interface has a hardware address.
        const struct
        {
            const char* description;
            const char* address;
            const char* mask;
            int type;
            std::uint32_t speed;
            int status;
        } rows[] = {
            {"eth0", "0.1.2.3", "255.0.0.0", 6, 100000000u, 1},
            {"wlan0", "10.0.0.7", "255.0.0.0", 71, 0u, 5},
            {"fast0", "172.16.0.1", "255.255.0.0", 6, 4294967295u, 1},
            {"eth0", "192.168.1.5", "255.255.255.0", 6, 100000000u, 1},
            {"eth0", "192.168.1.77", "255.255.255.0", 6, 100000000u, 1},
        };
        ASSERT_EQ(info.GetMibInterfaceCount(), 5);
        for (int j = 0; j < 5; ++j)
        {
            EXPECT_EQ(info.GetMibInterfaceDescription(j), QLatin1String(rows[j].description)) << j;
            EXPECT_EQ(info.GetMibInterfaceAddress(j), QLatin1String(rows[j].address)) << j;
            EXPECT_EQ(info.GetMibInterfaceMask(j), QLatin1String(rows[j].mask)) << j;
            EXPECT_EQ(info.GetMibInterface(j)->type, rows[j].type) << j;
            EXPECT_EQ(info.GetMibInterface(j)->speed, rows[j].speed) << j;
            EXPECT_EQ(info.GetMibInterface(j)->operStatus, rows[j].status) << j;
        }
        EXPECT_EQ(info.GetMibInterface(0)->physicalAddressLength, 6);
        // The hardware address "52:54:00:12:34:56" is stored as six bytes, the last being 0x56.
        EXPECT_EQ(info.GetMibInterface(0)->physicalAddress[5], 0x56);
    }

    // Readers out of range answer empty, 0, -1 or false.
    std::uint32_t speed = 0;
    std::uint32_t status = 0;
    // Four adapters means index 4 is just past the end; -1 checks that negative indices are
    // refused too.
    EXPECT_EQ(info.GetAdapterDescription(4), QString());
    EXPECT_EQ(info.GetAdapterDescription(-1), QString());
    EXPECT_EQ(info.GetAdapterAddressCount(9), 0);
    EXPECT_EQ(info.GetAdapterAddress(0, 3), QString());
    EXPECT_EQ(info.GetAdapterMask(-1, 0), QString());
    EXPECT_EQ(info.GetAdapterIndex(4), -1);
    EXPECT_FALSE(info.GetAdapterSpeedAndStatus(4, speed, status));
    // The address list holds five entries, so index 5 is out of range and reads 0.
    EXPECT_EQ(info.GetMibAddress(5), 0u);
    EXPECT_EQ(info.GetMibInterfaceAddress(5), QString());
    EXPECT_EQ(info.GetMibInterfaceDescription(-1), QString());
}

TEST(CSysInfo, AddressListKeepsTheFirstHundredInAddressOrder)
{
    Fixture f;
    f.Interface(QStringLiteral("eth0"), 2, 1, "52:54:00:12:34:56", "up", "1000");
    std::vector<CSysInfo::InterfaceAddress> addresses;
    for (int i = 150; i > 0; --i)
        addresses.push_back({QStringLiteral("eth0"), Ip(10, 1, i / 100, i % 100), Ip(255, 255, 0, 0)});
    CSysInfo info(f.Root());
    info.Collect(addresses);
    ASSERT_EQ(info.GetMibAddressCount(), 100);
    EXPECT_EQ(info.GetMibAddress(0), Ip(10, 1, 0, 1));
    EXPECT_EQ(info.GetMibAddress(99), Ip(10, 1, 1, 0));
    EXPECT_EQ(info.GetMibInterfaceCount(), 100);
}

TEST(CSysInfo, RunningSystemAgreesWithTheKernel)
{
    CSysInfo info;
    info.Collect();
    struct sysinfo kernel{};
    ASSERT_EQ(sysinfo(&kernel), 0);
    ASSERT_TRUE(info.HasMemoryFigures());
    // The kernel counts total RAM in mem_unit blocks, so the product is bytes, as the collector
    // reports it.
    EXPECT_EQ(info.GetTotalPhysical(), std::uint64_t(kernel.totalram) * kernel.mem_unit);
    EXPECT_GT(info.GetAvailablePhysical(), 0u);
    EXPECT_LE(info.GetAvailablePhysical(), info.GetTotalPhysical());
    EXPECT_EQ(info.GetProcessorCount(), int(sysconf(_SC_NPROCESSORS_ONLN)));

    QProcess id;
    id.start(QStringLiteral("id"), {QStringLiteral("-un")});
    // The collector's user name is checked against what id -un prints for this process.
    ASSERT_TRUE(id.waitForFinished(patience::kProcessMs));
    EXPECT_EQ(info.GetUserName(), QString::fromLocal8Bit(id.readAllStandardOutput()).trimmed());
    // The administrator answer against id's own view of this process: root, or a member of sudo,
    // wheel or admin.
    QProcess groups;
    groups.start(QStringLiteral("id"), {QStringLiteral("-Gn")});
    ASSERT_TRUE(groups.waitForFinished(patience::kProcessMs));
    const QStringList names = QString::fromLocal8Bit(groups.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    // Effective id 0, or membership in one of three named groups, counts as administrator; any
    // other group does not.
    const bool admin = geteuid() == 0 || names.contains(QStringLiteral("sudo")) || names.contains(QStringLiteral("wheel"))
                       || names.contains(QStringLiteral("admin"));
    EXPECT_EQ(info.GetAdminRights(), admin ? 1 : 0);

    // Where the system has addresses beside loopback, each shows in the address list (the fixture
    // test below sees this whatever the system has).
    for (const CSysInfo::InterfaceAddress& a : CSysInfo::ReadInterfaceAddresses())
    {
        // Addresses whose first octet is 127 or 0 are never expected in the list.
        if ((a.address >> 24) == 127 || (a.address >> 24) == 0)
            continue;
        bool found = false;
        for (int k = 0; k < info.GetMibAddressCount(); ++k)
            found = found || info.GetMibAddress(k) == a.address;
        EXPECT_TRUE(found) << CSysInfo::FormatAddress(a.address).toStdString();
    }
}

// The administrator answer and the address list from a fixture root, so that every branch is seen
// whoever runs the tests: root; a user in one of the groups that may become root; a user in none;
// and an interface list with addresses beside loopback.
TEST(CSysInfo, AdministratorAndAddressesFromTheFixtureRoot)
{
    // Group names resolve the numeric ids in each status: 27 is sudo and 998 is wheel, while adm
    // (4), users (100) and staff (1000) do not count.
    const QByteArray groupFile = "root:x:0:\nadm:x:4:\nsudo:x:27:alice\nusers:x:100:\nwheel:x:998:\nstaff:x:1000:\n";
    const struct
    {
        const char* what;
        QByteArray status;
        int admin;
    } cases[] = {
        {"root", "Name:\tt\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\nGroups:\t\n", 1},
        {"root by effective id only", "Uid:\t1000\t0\t1000\t1000\nGroups:\t100\n", 1},
        {"sudo member", "Uid:\t1000\t1000\t1000\t1000\nGroups:\t4 27 100\n", 1},
        {"wheel member", "Uid:\t1000\t1000\t1000\t1000\nGroups:\t998\n", 1},
        {"plain user", "Uid:\t1000\t1000\t1000\t1000\nGroups:\t4 100 1000\n", 0},
        {"no groups", "Uid:\t0\t1000\t0\t0\nGroups:\n", 0},
    };
    const std::vector<CSysInfo::InterfaceAddress> addresses = {
        {QStringLiteral("lo"), Ip(127, 0, 0, 1), Ip(255, 0, 0, 0)},
        {QStringLiteral("eth0"), Ip(192, 168, 7, 20), Ip(255, 255, 255, 0)},
        {QStringLiteral("eth0"), Ip(0, 9, 9, 9), Ip(255, 0, 0, 0)},
        {QStringLiteral("wlan0"), Ip(10, 4, 0, 2), Ip(255, 0, 0, 0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.Write(QStringLiteral("etc/group"), groupFile);
        f.Write(QStringLiteral("proc/self/status"), c.status);
        f.Interface(QStringLiteral("lo"), 1, 772, "00:00:00:00:00:00", "unknown");
        f.Interface(QStringLiteral("eth0"), 2, 1, "52:54:00:12:34:56", "up", "1000");
        // No speed is given for wlan0; the address list must not depend on it.
        f.Interface(QStringLiteral("wlan0"), 3, 1, "52:54:00:aa:bb:cc", "up", {}, true);
        CSysInfo info(f.Root());
        info.Collect(addresses);
        EXPECT_EQ(info.GetAdminRights(), c.admin);
        // Every address that is neither loopback nor 0.x is listed, and nothing else.
        int listed = 0;
        for (const CSysInfo::InterfaceAddress& a : addresses)
        {
            bool found = false;
            for (int k = 0; k < info.GetMibAddressCount(); ++k)
                found = found || info.GetMibAddress(k) == a.address;
            const bool wanted = (a.address >> 24) != 127 && (a.address >> 24) != 0;
            EXPECT_EQ(found, wanted) << CSysInfo::FormatAddress(a.address).toStdString();
            listed += wanted ? 1 : 0;
        }
        // Comparing the count with the addresses found shows the list holds nothing beyond the
        // wanted ones.
        EXPECT_EQ(info.GetMibAddressCount(), listed);
    }
}
