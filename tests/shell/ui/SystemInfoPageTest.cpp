// The system information page: its text over fixture folders laid out like /proc, /sys and /etc,
// and once over the running machine.
#include "common/FakeSysRoot.h"
#include "shell/ui/MCPPSystemInfo.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/sysinfo.h>

namespace
{
using Fixture = FakeSysRoot;

// Packs four octets into one 32-bit value with the first in the highest byte, e.g. Ip(192, 168, 1,
// 77) gives 0xC0A8014D.
std::uint32_t Ip(int a, int b, int c, int d)
{
    return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) | std::uint32_t(d);
}

// Two processors that differ only in cpu MHz: the expected text reads "CPUs: 2 Speed=2893", the
// first block's 2893.202 and not the second's 2400.000.
const QByteArray kX86CpuInfo =
    "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
    "model name\t: Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHz\nstepping\t: 4\ncpu MHz\t\t: 2893.202\n\n"
    "processor\t: 1\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
    "model name\t: Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHz\nstepping\t: 4\ncpu MHz\t\t: 2400.000\n\n";
// Three ARM processors, the last with fewer fields; the page's processor line for this input is
// matched by "^Architecture 8 Part 0xd0c Revision 1 ARM $".
const QByteArray kArmCpuInfo =
    "processor\t: 0\nBogoMIPS\t: 48.00\nFeatures\t: fp asimd evtstrm\nCPU implementer\t: 0x41\n"
    "CPU architecture: 8\nCPU variant\t: 0x0\nCPU part\t: 0xd0c\nCPU revision\t: 1\n\n"
    "processor\t: 1\nBogoMIPS\t: 48.00\nFeatures\t: fp asimd evtstrm\nCPU implementer\t: 0x41\n"
    "CPU architecture: 8\nCPU variant\t: 0x0\nCPU part\t: 0xd0c\nCPU revision\t: 1\n\n"
    "processor\t: 2\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\nCPU part\t: 0xd0c\n\n";
} // namespace

// A whole page over one fixture: every line in its place with its separators; a link reporting
// 4294967295 bits per second shows 4294M, not a negative number.
TEST(SystemInfoPage, WholeTextOverAFixture)
{
    Fixture f;
    // Sizes in kB divided by 1024 and cut to whole MiB: MemTotal 8000000 gives 7812M and
    // MemAvailable 6000000 gives 5859M.
    f.Write(QStringLiteral("proc/meminfo"),
            "MemTotal:        8000000 kB\nMemFree:         1000000 kB\nMemAvailable:    6000000 kB\n"
            "Buffers:          100000 kB\nCached:          2000000 kB\nSwapTotal:       2000000 kB\nSwapFree:        1500000 kB\n");
    // The first line of the page is PRETTY_NAME followed by " build=0".
    f.Write(QStringLiteral("etc/os-release"), "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    // The kernel release "6.1.0-18-amd64" becomes "WinMajor=6 WinMinor=1" in the expected text.
    f.Write(QStringLiteral("proc/sys/kernel/osrelease"), "6.1.0-18-amd64\n");
    f.Write(QStringLiteral("proc/cpuinfo"), kX86CpuInfo);
    f.Interface(QStringLiteral("lo"), 1, 772, "00:00:00:00:00:00", "unknown", {});
    f.Interface(QStringLiteral("eth0"), 2, 1, "52:54:00:12:34:56", "up", "100");
    // A speed of "-1" shows as Speed=0; this dormant link gets Status=3 in the Iphlpapi list,
    // where the up links get Status=5.
    f.Interface(QStringLiteral("wlan0"), 3, 1, "02:11:22:33:44:55", "dormant", "-1", true);
    // 100000 is more than a 32-bit count of bits per second holds, and the expected lines show
    // 4294M for it, not a negative number.
    f.Interface(QStringLiteral("fast0"), 5, 1, "0a:00:00:00:00:01", "up", "100000");
    // The addresses are handed to the page rather than read from the fixture; the MIB address line
    // lists them in ascending order without the loopback one.
    const std::vector<CSysInfo::InterfaceAddress> addresses = {
        {QStringLiteral("lo"), Ip(127, 0, 0, 1), Ip(255, 0, 0, 0)},
        {QStringLiteral("eth0"), Ip(192, 168, 1, 77), Ip(255, 255, 255, 0)},
        {QStringLiteral("wlan0"), Ip(10, 0, 0, 7), Ip(255, 0, 0, 0)},
        {QStringLiteral("fast0"), Ip(172, 16, 0, 1), Ip(255, 255, 0, 0)},
    };
    MCPPSystemInfo page(nullptr, f.Root());
    page.OnInitDialog(addresses);
    // The user line comes from the account running the test, not from the fixture, so its name and
    // the admin flag from getuid are filled into the expected text.
    CSysInfo user(f.Root());
    user.Collect({});
    const QString expected =
        QStringLiteral("Debian GNU/Linux 12 (bookworm) build=0\r\n"
                       "WinMajor=6 WinMinor=1\r\n\r\n"
                       "CPUs: 2 Speed=2893\r\n"
                       "Family 6 Model 85 Stepping 4 GenuineIntel Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHz\r\n\r\n"
                       "Total size of physical memory=7812M\r\n"
                       "Size of physical memory available=5859M\r\n\r\n"
                       "User=%1 (Admin rights=%2)\r\n\r\n"
                       "NIC list of this computer obtained with Iphlpapi:\r\n"
                       "0 eth0 Speed=100M Status=5 192.168.1.77/255.255.255.0 \r\n"
                       "1 wlan0 Speed=0 Status=3 10.0.0.7/255.0.0.0 \r\n"
                       "2 fast0 Speed=4294M Status=5 172.16.0.1/255.255.0.0 \r\n"
                       "\r\n"
                       "IP addresses of this computer obtained with MIB:\r\n"
                       "10.0.0.7 172.16.0.1 192.168.1.77 \r\n\r\n"
                       "NIC list of this computer obtained with MIB:\r\n"
                       "0 wlan0 Speed=0 Status=5 Type=71 10.0.0.7 255.0.0.0\r\n"
                       "1 fast0 Speed=4294M Status=1 Type=6 172.16.0.1 255.255.0.0\r\n"
                       "2 eth0 Speed=100M Status=1 Type=6 192.168.1.77 255.255.255.0\r\n")
            .arg(user.GetUserName(), QString::number(getuid() == 0 ? 1 : 0));
    // GetText separates lines with "\r\n", while the edit's plain text shows the same lines
    // separated by "\n".
    EXPECT_EQ(page.GetText().toStdString(), expected.toStdString());
    // The edit shows the same lines.
    EXPECT_EQ(page.GetEdit()->toPlainText().toStdString(),
              QString(expected).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toStdString());
    EXPECT_TRUE(page.GetEdit()->isReadOnly());
    EXPECT_EQ(page.GetEdit()->objectName(), QStringLiteral("ctl1009"));
}

// One row of the parameterised test: fixture file contents and the lines expected at fixed
// positions of the page's text.
struct PageCase
{
    const char* name;
    QByteArray meminfo;
    QByteArray cpuinfo;
    QByteArray release;
    const char* versionLine;
    const char* cpuLine;     // regular expression
    const char* totalLine;
};

// Lets googletest print a case by its name alone instead of dumping its byte arrays.
void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.name;
}

class SystemInfoPageCases : public testing::TestWithParam<PageCase>
{
};

// Memory with and without MemAvailable (sizes of 2^32 bytes and more), x86 and ARM processors,
// kernel releases with and without a third number, and no network: the headings stay.
TEST_P(SystemInfoPageCases, LinesFollowTheFixture)
{
    const PageCase& c = GetParam();
    Fixture f;
    f.Write(QStringLiteral("proc/meminfo"), c.meminfo);
    f.Write(QStringLiteral("proc/cpuinfo"), c.cpuinfo);
    f.Write(QStringLiteral("proc/sys/kernel/osrelease"), c.release);
    MCPPSystemInfo page(nullptr, f.Root());
    // No addresses are passed and the fixture writes no interfaces, so both NIC lists and the
    // address line come out empty.
    page.OnInitDialog({});
    const QStringList lines = page.GetText().split(QStringLiteral("\r\n"));
    // Splitting on "\r\n" puts the version at 1, the processor at 4, total memory at 6 and
    // available memory at 7.
    ASSERT_GE(lines.size(), 17);
    EXPECT_EQ(lines[1], QLatin1String(c.versionLine));
    EXPECT_TRUE(QRegularExpression(QLatin1String(c.cpuLine)).match(lines[4]).hasMatch()) << lines[4].toStdString();
    EXPECT_EQ(lines[6], QLatin1String(c.totalLine));
    const QRegularExpressionMatch total = QRegularExpression(QStringLiteral("=(\\d+)M$")).match(lines[6]);
    const QRegularExpressionMatch available = QRegularExpression(QStringLiteral("^Size of physical memory available=(\\d+)M$")).match(lines[7]);
    ASSERT_TRUE(total.hasMatch());
    ASSERT_TRUE(available.hasMatch()) << lines[7].toStdString();
    // Available memory must still be positive and at most the total when meminfo has no
    // MemAvailable, as in the ARM case.
    EXPECT_GT(available.captured(1).toULongLong(), 0u);
    EXPECT_LE(available.captured(1).toULongLong(), total.captured(1).toULongLong());
    // Headings without adapters or addresses.
    const QString tail = page.GetText().mid(page.GetText().indexOf(QStringLiteral("NIC list of this computer obtained with Iphlpapi:")));
    // With nothing to list, each heading keeps its blank lines, so the text ends exactly with
    // these headings.
    EXPECT_EQ(tail, QStringLiteral("NIC list of this computer obtained with Iphlpapi:\r\n\r\n"
                                   "IP addresses of this computer obtained with MIB:\r\n\r\n\r\n"
                                   "NIC list of this computer obtained with MIB:\r\n"));
}

// The X86 case gives 16384000 / 1024 = 16000M and the ARM case 4194304 / 1024 = 4096M; each test
// is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, SystemInfoPageCases,
    testing::Values(
        PageCase{"X86WithMemAvailable",
                 "MemTotal:       16384000 kB\nMemFree:          100000 kB\nMemAvailable:    9000000 kB\nBuffers:   1000 kB\nCached:   2000 kB\n",
                 kX86CpuInfo, "6.1.0-18-amd64\n", "WinMajor=6 WinMinor=1", "^Family 6 Model 85 Stepping 4 GenuineIntel Intel",
                 "Total size of physical memory=16000M"},
        PageCase{"ArmWithoutMemAvailable",
                 "MemTotal:        4194304 kB\nMemFree:         1000000 kB\nBuffers:          200000 kB\nCached:           800000 kB\n",
                 kArmCpuInfo, "6.8\n", "WinMajor=6 WinMinor=8", "^Architecture 8 Part 0xd0c Revision 1 ARM $",
                 "Total size of physical memory=4096M"}),
    [](const testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// The running machine: some memory, available at most the total, no loopback address listed.
TEST(SystemInfoPage, LiveSmokeTest)
{
    // Built with no fixture root, so it reads the running machine's files.
    MCPPSystemInfo page;
    page.OnInitDialog();
    const QString text = page.GetText();
    const QRegularExpressionMatch total = QRegularExpression(QStringLiteral("Total size of physical memory=(\\d+)M\r\n")).match(text);
    const QRegularExpressionMatch available = QRegularExpression(QStringLiteral("Size of physical memory available=(\\d+)M\r\n")).match(text);
    ASSERT_TRUE(total.hasMatch());
    ASSERT_TRUE(available.hasMatch());
    EXPECT_GT(total.captured(1).toULongLong(), 0u);
    EXPECT_LE(available.captured(1).toULongLong(), total.captured(1).toULongLong());
    struct sysinfo kernel {};
    ASSERT_EQ(sysinfo(&kernel), 0);
    // The page's total must equal the kernel's totalram times mem_unit in whole MiB, with the same
    // truncating division.
    EXPECT_EQ(total.captured(1).toULongLong(), std::uint64_t(kernel.totalram) * kernel.mem_unit / (1024u * 1024u));
    const int at = text.indexOf(QStringLiteral("IP addresses of this computer obtained with MIB:\r\n"));
    ASSERT_GE(at, 0);
    // Takes the line just after the MIB address heading, which is the address line itself.
    const QString addressLine = text.mid(at).section(QStringLiteral("\r\n"), 1, 1);
    EXPECT_FALSE(addressLine.contains(QRegularExpression(QStringLiteral("(^| )127\\."))));
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("\\d+ lo Speed="))));
    // GetText is called again here; its part before " build=" must begin the first text, so the
    // version line stays the same between calls.
    EXPECT_TRUE(text.startsWith(page.GetText().section(QStringLiteral(" build="), 0, 0)));
}
