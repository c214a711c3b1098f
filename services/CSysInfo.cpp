/*
 * Gathers facts about the computer from text files read below a root folder (os-release, the proc
 * files, the sys/class/net directories) and from a few system calls, keeping them in fields the
 * header's getters return. Collect runs the readers in a fixed order; each reader sets only its
 * own fields, and the three network readers all work from the same list of IPv4 interface
 * addresses, so tests can pass a fixed list with a fixture root. Index getters check their ranges
 * and give an empty string, 0, -1 or null when out of range. Adapter speed and status are read
 * from the files each time they are asked for, not kept.
 */
#include "services/CSysInfo.h"

#include "services/MemoryInfo.h"
#include "services/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <thread>

#include <arpa/inet.h>
#include <grp.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// The value the kernel writes to sys/class/net/<name>/type for a loopback device; used by
// IsLoopback and by the interface table's type choice.
constexpr int kArpHardwareLoopback = 772;

// The whole trimmed text must be one decimal number: " 42\n" gives 42, while "42x", "" or "0x2A"
// give nothing.
std::optional<std::int64_t> ToInt(QByteArrayView text)
{
    text = text.trimmed();
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || text.isEmpty())
        return std::nullopt;
    return value;
}

// "key : value" lines (cpuinfo, meminfo) or "KEY=value" lines (os-release): the first value of a key.
QByteArray FindValue(const QByteArray& text, QByteArrayView key, char separator)
{
    // Each line is split at its first separator and the key is compared after trimming, so "model"
    // does not match "model name". In cpuinfo, where each processor repeats its keys, the first
    // processor's value wins. A missing key and an empty value both give an empty result.
    for (const QByteArray& line : text.split('\n'))
    {
        const qsizetype at = line.indexOf(separator);
        if (at < 0 || line.left(at).trimmed() != key)
            continue;
        return line.mid(at + 1).trimmed();
    }
    return {};
}

// Strips one pair of matching quotes: "'Debian'" and "\"Debian\"" become Debian, while "\"Debian'"
// keeps its quotes.
QString Unquote(QByteArray value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return QString::fromUtf8(value);
}

// ifOperStatus numbers of the interface table, from the kernel's operstate.
std::int32_t MibOperStatus(const QByteArray& state)
{
    // Any other word, including the empty text of a missing file, gives 4, the same as "unknown".
    static const std::map<QByteArray, std::int32_t> table = {{"up", 1}, {"down", 2}, {"testing", 3}, {"unknown", 4},
        {"dormant", 5}, {"notpresent", 6}, {"lowerlayerdown", 7}};
    const auto it = table.find(state.trimmed());
    return it != table.end() ? it->second : 4;
}

// The adapter status numbers: 5 operational, 3 connecting, 2 disconnected, 1 unreachable, 0 other.
std::uint32_t AdapterStatus(const QByteArray& state)
{
    // "testing" and "unknown" fall through to 0.
    const QByteArray s = state.trimmed();
    if (s == "up")
        return 5;
    if (s == "dormant")
        return 3;
    if (s == "down" || s == "lowerlayerdown")
        return 2;
    if (s == "notpresent")
        return 1;
    return 0;
}

// The most significant byte comes first: 0xC0A80001 gives {192, 168, 0, 1}.
std::array<std::uint8_t, 4> NetworkOrder(std::uint32_t hostOrder)
{
    return {std::uint8_t(hostOrder >> 24), std::uint8_t(hostOrder >> 16), std::uint8_t(hostOrder >> 8), std::uint8_t(hostOrder)};
}
} // namespace

// cleanPath drops a trailing slash ("/tmp/root/" becomes "/tmp/root") and keeps "/" as "/", which
// is what Path relies on.
CSysInfo::CSysInfo(const QString& root) : m_root(QDir::cleanPath(root)) {}

CSysInfo::~CSysInfo() = default;

QString CSysInfo::Path(const QString& relative) const
{
    // With root "/" this gives "/proc/cpuinfo" rather than "//proc/cpuinfo"; with root "/fixture"
    // it gives "/fixture/proc/cpuinfo".
    return (m_root == QLatin1String("/") ? QString() : m_root) + QLatin1Char('/') + relative;
}

void CSysInfo::Collect()
{
    // Only the addresses come from the live system here; every file is still read below m_root.
    Collect(ReadInterfaceAddresses());
}

void CSysInfo::Collect(const std::vector<InterfaceAddress>& addresses)
{
    // Calling Collect again replaces the adapter and interface lists. ReadMemoryStatus keeps its
    // old figures when its read fails, and the processor speed keeps its old value when it cannot
    // be found.
    ReadOsVersion();
    ReadCpuInfo();
    ReadMemoryStatus();
    ReadUserName();
    ReadAdapters(addresses);
    ReadMibAddresses(addresses);
    ReadMibInterfaces(addresses);
}

std::vector<CSysInfo::InterfaceAddress> CSysInfo::ReadInterfaceAddresses()
{
    std::vector<InterfaceAddress> result;
    ifaddrs* list = nullptr;
    // If the address list cannot be read, the result is empty, and ReadAdapters then finds
    // adapters only from the sys/class/net folders.
    if (getifaddrs(&list) != 0)
        return result;
    for (const ifaddrs* a = list; a; a = a->ifa_next)
    {
        // IPv6 and link-level entries are skipped. One interface may appear several times, once
        // for each of its IPv4 addresses.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name)
            continue;
        InterfaceAddress entry;
        entry.interfaceName = QString::fromLocal8Bit(a->ifa_name);
        // ntohl puts the first octet in the top byte, which FormatAddress and the 127/0 test in
        // ReadMibAddresses expect.
        entry.address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
        // An entry without an IPv4 netmask keeps netmask 0.
        if (a->ifa_netmask && a->ifa_netmask->sa_family == AF_INET)
            entry.netmask = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
        result.push_back(entry);
    }
    freeifaddrs(list);
    return result;
}

void CSysInfo::ReadOsVersion()
{
    const QByteArray osRelease = ReadSmallFile(Path(QStringLiteral("etc/os-release")));
    // PRETTY_NAME is preferred and NAME is the fallback; when both are empty or missing, the name
    // is "Linux".
    QString name = Unquote(FindValue(osRelease, "PRETTY_NAME", '='));
    if (name.isEmpty())
        name = Unquote(FindValue(osRelease, "NAME", '='));
    m_osName = name.isEmpty() ? QStringLiteral("Linux") : name;

    // "6.1.0-18-amd64": major 6, minor 1, and the third number as the build.
    const QByteArray release = ReadSmallFile(Path(QStringLiteral("proc/sys/kernel/osrelease"))).trimmed();
    int numbers[3] = {0, 0, 0};
    int n = 0;
    const char* p = release.constData();
    const char* end = p + release.size();
    // The loop stops at the first character that is neither a digit nor a dot, or after three
    // numbers. "5.15" gives 5, 15, 0; a release that is empty or starts with a letter leaves all
    // three at 0.
    while (n < 3 && p < end)
    {
        int value = 0;
        const auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc())
            break;
        numbers[n++] = value;
        if (next >= end || *next != '.')
            break;
        p = next + 1;
    }
    m_majorVersion = numbers[0];
    m_minorVersion = numbers[1];
    m_buildNumber = numbers[2];
}

void CSysInfo::ReadCpuInfo()
{
    const QByteArray cpuinfo = ReadSmallFile(Path(QStringLiteral("proc/cpuinfo")));
    int count = 0;
    for (const QByteArray& line : cpuinfo.split('\n'))
    {
        const qsizetype at = line.indexOf(':');
        // The key must not be empty (at > 0), and the match is case-sensitive, so the older ARM
        // line "Processor : ..." is not counted as a processor.
        if (at > 0 && line.left(at).trimmed() == "processor")
            ++count;
    }
    // The fallback is used only on the live root, so a fixture with no "processor" lines reports
    // 0. hardware_concurrency may itself return 0.
    if (count == 0 && m_root == QLatin1String("/"))
        count = static_cast<int>(std::thread::hardware_concurrency());
    m_processorCount = count;

    if (const QByteArray name = FindValue(cpuinfo, "model name", ':'); !name.isEmpty())
        m_processorName = QString::fromUtf8(name);
    if (const QByteArray vendor = FindValue(cpuinfo, "vendor_id", ':'); !vendor.isEmpty())
        m_processorVendor = QString::fromUtf8(vendor);
    const QByteArray family = FindValue(cpuinfo, "cpu family", ':');
    const QByteArray model = FindValue(cpuinfo, "model", ':');
    const QByteArray stepping = FindValue(cpuinfo, "stepping", ':');
    // For example, "Family 6 Model 158 Stepping 10". The stepping is added only when present, but
    // family and model must both be present.
    if (!family.isEmpty() && !model.isEmpty())
    {
        m_processorIdentifier = QStringLiteral("Family %1 Model %2").arg(QString::fromUtf8(family), QString::fromUtf8(model));
        if (!stepping.isEmpty())
            m_processorIdentifier += QStringLiteral(" Stepping %1").arg(QString::fromUtf8(stepping));
    }

    // ARM processors name neither vendor nor model that way: the implementer code, the
    // architecture and part numbers and the older "Processor" line stand in for them.
    if (m_processorVendor.isEmpty())
    {
        if (const QByteArray implementer = FindValue(cpuinfo, "CPU implementer", ':'); !implementer.isEmpty())
        {
            static const std::pair<int, const char*> kImplementers[] = {
                {0x41, "ARM"}, {0x42, "Broadcom"}, {0x43, "Cavium"}, {0x46, "Fujitsu"}, {0x48, "HiSilicon"},
                {0x4E, "NVIDIA"}, {0x50, "APM"}, {0x51, "Qualcomm"}, {0x53, "Samsung"}, {0x56, "Marvell"},
                {0x61, "Apple"}, {0x69, "Intel"}, {0xC0, "Ampere"}};
            // With base 0, toInt accepts the "0x41" form that cpuinfo uses. An unknown or
            // unreadable code keeps the raw text, for example "Implementer 0xff".
            bool ok = false;
            const int code = implementer.trimmed().toInt(&ok, 0);
            m_processorVendor = QStringLiteral("Implementer %1").arg(QString::fromUtf8(implementer));
            for (const auto& [value, name] : kImplementers)
                if (ok && value == code)
                    m_processorVendor = QString::fromLatin1(name);
        }
    }
    if (m_processorIdentifier.isEmpty())
    {
        const QByteArray architecture = FindValue(cpuinfo, "CPU architecture", ':');
        const QByteArray part = FindValue(cpuinfo, "CPU part", ':');
        // Either line is enough, and a missing one is left blank: "Architecture 8 Part 0xd08
        // Revision 3".
        if (!architecture.isEmpty() || !part.isEmpty())
        {
            m_processorIdentifier = QStringLiteral("Architecture %1 Part %2").arg(QString::fromUtf8(architecture), QString::fromUtf8(part));
            if (const QByteArray revision = FindValue(cpuinfo, "CPU revision", ':'); !revision.isEmpty())
                m_processorIdentifier += QStringLiteral(" Revision %1").arg(QString::fromUtf8(revision));
        }
    }
    // The "Processor" line is tried first, then "Hardware"; if neither is present, the name stays
    // empty.
    if (m_processorName.isEmpty())
    {
        if (const QByteArray processor = FindValue(cpuinfo, "Processor", ':'); !processor.isEmpty())
            m_processorName = QString::fromUtf8(processor);
        else if (const QByteArray hardware = FindValue(cpuinfo, "Hardware", ':'); !hardware.isEmpty())
            m_processorName = QString::fromUtf8(hardware);
    }

    // "cpu MHz : 2893.202", else the frequency limit of the first processor (kHz).
    const QByteArray mhz = FindValue(cpuinfo, "cpu MHz", ':');
    const qsizetype dot = mhz.indexOf('.');
    // "2893.202" is cut at the dot to "2893", which gives 2893. Otherwise, a cpuinfo_max_freq of
    // "3600000" kHz gives 3600. The range checks keep the int cast in range; if neither source
    // works, m_processorMHz is not changed.
    if (const auto whole = ToInt(dot < 0 ? mhz : mhz.left(dot)); whole && *whole > 0 && *whole < (1 << 30))
        m_processorMHz = static_cast<int>(*whole);
    else if (const auto khz = ToInt(ReadSmallFile(Path(QStringLiteral("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"))));
             khz && *khz > 0 && *khz / 1000 < (1 << 30))
        m_processorMHz = static_cast<int>(*khz / 1000);
}

void CSysInfo::ReadMemoryStatus()
{
    const QByteArray meminfo = ReadSmallFile(Path(QStringLiteral("proc/meminfo")));
    const auto total = MemInfoBytes(meminfo, "MemTotal");
    const auto available = ReadAvailableMemoryBytes(m_root);
    // Both the total and the available figure must be read for any field to change.
    m_hasMemory = total.has_value() && available.has_value();
    if (!m_hasMemory)
    {
        // Left as they were: a failed read is never shown as an empty memory.
        return;
    }
    m_totalPhysical = *total;
    // The available figure is clamped to the total, so the load below is never negative.
    m_availablePhysical = std::min(*available, *total);
    m_totalPageFile = MemInfoBytes(meminfo, "SwapTotal").value_or(0);
    m_availablePageFile = std::min(MemInfoBytes(meminfo, "SwapFree").value_or(0), m_totalPageFile);
    // The commit limit is what the system lets processes reserve.
    m_totalVirtual = MemInfoBytes(meminfo, "CommitLimit").value_or(0);
    const std::uint64_t committed = MemInfoBytes(meminfo, "Committed_AS").value_or(0);
    // Floored at 0 when more is committed than the limit allows.
    m_availableVirtual = m_totalVirtual > committed ? m_totalVirtual - committed : 0;
    // For example, 8 GiB total with 2 GiB available gives (6 GiB * 100) / 8 GiB = 75.
    m_memoryLoad = m_totalPhysical ? static_cast<std::uint32_t>((m_totalPhysical - m_availablePhysical) * 100 / m_totalPhysical) : 0;
}

void CSysInfo::ReadUserName()
{
    // The effective user and the supplementary groups as proc/self/status lists them ("Uid:" real,
    // effective, ...; "Groups:" ids), read below the root like everything else; the system calls
    // answer when the file is missing.
    const QByteArray status = ReadSmallFile(Path(QStringLiteral("proc/self/status")));
    uid_t uid = geteuid();
    const QList<QByteArray> uids = FindValue(status, "Uid", ':').simplified().split(' ');
    // The Uid line "1000 1001 1000 1000" lists the real id first and the effective id second, so
    // 1001 is used. A shorter or unreadable line keeps geteuid.
    if (uids.size() >= 2)
        if (const auto effective = ToInt(uids[1]); effective && *effective >= 0)
            uid = uid_t(*effective);
    m_userName.clear();
    // The user name comes from the system's user database through getpwuid_r, not from a file
    // below the root. It is cut to 99 characters, and USER is the fallback.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        m_userName = QString::fromLocal8Bit(found->pw_name).left(99);
    if (m_userName.isEmpty())
        m_userName = qEnvironmentVariable("USER").left(99);

    // Administrator: root, or a member of the groups that may become root.
    m_isAdmin = uid == 0 ? 1 : 0;
    // Root needs no group check.
    if (m_isAdmin)
        return;
    std::vector<gid_t> groups;
    // An empty "Groups:" line gives no ids, because the empty piece fails ToInt. Only when the
    // whole status file is empty does getgroups answer, first for the count and then for the ids.
    if (!status.isEmpty())
    {
        for (const QByteArray& id : FindValue(status, "Groups", ':').simplified().split(' '))
            if (const auto gid = ToInt(id); gid && *gid >= 0)
                groups.push_back(gid_t(*gid));
    }
    else
    {
        const int count = getgroups(0, nullptr);
        groups.resize(count > 0 ? count : 0);
        if (count <= 0 || getgroups(count, groups.data()) != count)
            groups.clear();
    }
    // Group names from etc/group ("name:password:gid:members"), else from the system's databases.
    std::map<gid_t, QByteArray> names;
    // A line such as "sudo:x:27:alice" maps 27 to "sudo". emplace keeps the first line for a
    // repeated gid, and getgrgid covers ids the file does not name.
    for (const QByteArray& line : ReadSmallFile(Path(QStringLiteral("etc/group"))).split('\n'))
    {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() >= 3)
            if (const auto gid = ToInt(fields[2]); gid && *gid >= 0)
                names.emplace(gid_t(*gid), fields[0]);
    }
    for (const gid_t gid : groups)
    {
        QByteArray name;
        if (const auto it = names.find(gid); it != names.end())
            name = it->second;
        else if (const group* g = getgrgid(gid); g && g->gr_name)
            name = g->gr_name;
        if (name == "sudo" || name == "wheel" || name == "admin")
            m_isAdmin = 1;
    }
}

bool CSysInfo::IsLoopback(const QString& interfaceName) const
{
    // When the type file cannot be read (for example, a fixture without sysfs), the name "lo"
    // alone decides.
    const auto type = ToInt(ReadSmallFile(Path(QStringLiteral("sys/class/net/%1/type").arg(interfaceName))));
    if (type)
        return *type == kArpHardwareLoopback;
    return interfaceName == QLatin1String("lo");
}

void CSysInfo::ReadAdapters(const std::vector<InterfaceAddress>& addresses)
{
    m_adapters.clear();
    std::map<QString, Adapter> byName;
    const QDir net(Path(QStringLiteral("sys/class/net")));
    for (const QString& name : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System))
    {
        // Names are used in paths, so a name containing '/' is skipped.
        if (name.contains(QLatin1Char('/')))
            continue;
        Adapter adapter;
        adapter.name = name;
        // An adapter without a readable ifindex keeps index -1.
        if (const auto index = ToInt(ReadSmallFile(net.filePath(name) + QStringLiteral("/ifindex"))); index && *index >= 0 && *index < (1 << 30))
            adapter.index = static_cast<int>(*index);
        byName.emplace(name, adapter);
    }
    for (const InterfaceAddress& a : addresses)
    {
        auto it = byName.find(a.interfaceName);
        // Interfaces that have an address but no sys/class/net folder still become adapters, with
        // index -1.
        if (it == byName.end())
        {
            Adapter adapter;
            adapter.name = a.interfaceName;
            it = byName.emplace(a.interfaceName, adapter).first;
        }
        it->second.addresses.emplace_back(a.address, a.netmask);
    }
    // The map visits adapters in name order, and each adapter's addresses stay in the system's
    // order.
    for (auto& [name, adapter] : byName)
    {
        if (IsLoopback(name))
            continue;
        // An adapter without an address shows one empty entry, as the system's adapter list does.
        if (adapter.addresses.empty())
            adapter.addresses.emplace_back(0, 0);
        m_adapters.push_back(adapter);
    }
    // The cast turns -1 into the largest unsigned value: indexes 2, -1, 1 sort as 1, 2, -1. The
    // sort is stable, so equal indexes keep name order.
    std::stable_sort(m_adapters.begin(), m_adapters.end(), [](const Adapter& a, const Adapter& b) {
        // Adapters without an index last.
        const unsigned ia = static_cast<unsigned>(a.index);
        const unsigned ib = static_cast<unsigned>(b.index);
        return ia < ib;
    });
}

void CSysInfo::ReadMibAddresses(const std::vector<InterfaceAddress>& addresses)
{
    // The address table is ordered by address; loopback and 0.x.x.x addresses are left out.
    std::vector<std::uint32_t> list;
    for (const InterfaceAddress& a : addresses)
    {
        const std::uint32_t first = a.address >> 24;
        if (a.address != 0 && first != 127 && first != 0)
            list.push_back(a.address);
    }
    std::sort(list.begin(), list.end());
    // An address held by two interfaces is listed once. The cap to kMaxMibAddresses is applied
    // after the duplicates are removed.
    list.erase(std::unique(list.begin(), list.end()), list.end());
    if (list.size() > size_t(kMaxMibAddresses))
        list.resize(kMaxMibAddresses);
    if (list != m_mibAddresses)
        m_mibAddresses = std::move(list);
}

void CSysInfo::ReadMibInterfaces(const std::vector<InterfaceAddress>& addresses)
{
    m_mibInterfaces.clear();
    // The rows are sorted by address, and the stable sort keeps the system's order for equal
    // addresses. Loopback and duplicate addresses are not filtered here: a loopback device drops
    // out later because its hardware address is all zeros.
    std::vector<InterfaceAddress> rows = addresses;
    std::stable_sort(rows.begin(), rows.end(), [](const InterfaceAddress& a, const InterfaceAddress& b) { return a.address < b.address; });
    for (const InterfaceAddress& row : rows)
    {
        // The cap counts only the entries kept, not the rows visited.
        if (m_mibInterfaces.size() >= size_t(kMaxMibAddresses))
            break;
        const QString dir = Path(QStringLiteral("sys/class/net/%1").arg(row.interfaceName));
        if (row.interfaceName.contains(QLatin1Char('/')) || !QFileInfo(dir).isDir())
            continue;
        MibInterfaceEntry entry;
        // Hardware address "aa:bb:cc:dd:ee:ff"; interfaces without one (loopback, tunnels) are left out.
        const QByteArray hex = ReadSmallFile(dir + QStringLiteral("/address")).trimmed();
        int length = 0;
        // "aa:bb:cc:dd:ee:ff" gives 6 bytes. A part that is not hex, is above 255, or goes past
        // the 14-byte array sets the length to 0. An empty file fails on its single empty part.
        for (const QByteArray& part : hex.split(':'))
        {
            bool ok = false;
            const uint value = part.toUInt(&ok, 16);
            if (!ok || value > 255 || length >= int(entry.physicalAddress.size()))
            {
                length = 0;
                break;
            }
            entry.physicalAddress[length++] = static_cast<std::uint8_t>(value);
        }
        entry.physicalAddressLength = static_cast<std::uint8_t>(length);
        // Only the first six bytes (or fewer) are checked for zeros.
        if (length == 0 || std::all_of(entry.physicalAddress.begin(), entry.physicalAddress.begin() + std::min(length, 6), [](std::uint8_t b) { return b == 0; }))
            continue;

        const auto arpType = ToInt(ReadSmallFile(dir + QStringLiteral("/type"))).value_or(0);
        // A wireless or phy80211 entry gives 71 before the ARP type is looked at. Otherwise, ARP
        // type 1 gives 6, loopback gives 24, 512 gives 23, and anything else, including an
        // unreadable type, gives 1.
        if (QFileInfo(dir + QStringLiteral("/wireless")).isDir() || QFileInfo(dir + QStringLiteral("/phy80211")).exists())
            entry.type = 71;
        else if (arpType == 1)
            entry.type = 6;
        else if (arpType == kArpHardwareLoopback)
            entry.type = 24;
        else if (arpType == 512)
            entry.type = 23;
        else
            entry.type = 1;
        entry.address = NetworkOrder(row.address);
        entry.netmask = NetworkOrder(row.netmask);
        // Speed in Mbit/s; -1 or unreadable while the link is down.
        if (const auto mbit = ToInt(ReadSmallFile(dir + QStringLiteral("/speed"))); mbit && *mbit > 0)
            entry.speed = static_cast<std::uint32_t>(std::min<std::int64_t>(*mbit * 1000000, std::numeric_limits<std::uint32_t>::max()));
        entry.operStatus = MibOperStatus(ReadSmallFile(dir + QStringLiteral("/operstate")));
        entry.description = row.interfaceName.toUtf8().left(127);
        m_mibInterfaces.push_back(entry);
    }
}

QString CSysInfo::FormatAddress(std::uint32_t a)
{
    return QStringLiteral("%1.%2.%3.%4").arg(a >> 24).arg((a >> 16) & 0xFF).arg((a >> 8) & 0xFF).arg(a & 0xFF);
}

QString CSysInfo::GetAdapterDescription(int i) const
{
    return i >= 0 && i < GetAdapterCount() ? m_adapters[i].name : QString();
}

int CSysInfo::GetAdapterAddressCount(int i) const
{
    return i >= 0 && i < GetAdapterCount() ? static_cast<int>(m_adapters[i].addresses.size()) : 0;
}

QString CSysInfo::GetAdapterAddress(int i, int k) const
{
    // GetAdapterAddressCount returns 0 for an invalid adapter, so this one test checks both
    // indexes.
    if (k < 0 || k >= GetAdapterAddressCount(i))
        return {};
    return FormatAddress(m_adapters[i].addresses[k].first);
}

QString CSysInfo::GetAdapterMask(int i, int k) const
{
    if (k < 0 || k >= GetAdapterAddressCount(i))
        return {};
    return FormatAddress(m_adapters[i].addresses[k].second);
}

int CSysInfo::GetAdapterIndex(int i) const
{
    return i >= 0 && i < GetAdapterCount() ? m_adapters[i].index : -1;
}

bool CSysInfo::GetAdapterSpeedAndStatus(int i, std::uint32_t& speed, std::uint32_t& status) const
{
    // This is false both for an invalid i and for an adapter without an ifindex. speed and status
    // are written only when the method returns true.
    if (GetAdapterIndex(i) < 0)
        return false;
    const QString dir = Path(QStringLiteral("sys/class/net/%1").arg(m_adapters[i].name));
    const QByteArray state = ReadSmallFile(dir + QStringLiteral("/operstate"));
    if (state.isEmpty())
        return false;
    speed = 0;
    if (const auto mbit = ToInt(ReadSmallFile(dir + QStringLiteral("/speed"))); mbit && *mbit > 0)
        speed = static_cast<std::uint32_t>(std::min<std::int64_t>(*mbit * 1000000, std::numeric_limits<std::uint32_t>::max()));
    status = AdapterStatus(state);
    return true;
}

std::uint32_t CSysInfo::GetMibAddress(int k) const
{
    // Out of range gives 0; the list itself never holds 0.
    return k >= 0 && k < GetMibAddressCount() ? m_mibAddresses[k] : 0;
}

const CSysInfo::MibInterfaceEntry* CSysInfo::GetMibInterface(int j) const
{
    return j >= 0 && j < GetMibInterfaceCount() ? &m_mibInterfaces[j] : nullptr;
}

QString CSysInfo::GetMibInterfaceDescription(int j) const
{
    const MibInterfaceEntry* e = GetMibInterface(j);
    return e ? QString::fromUtf8(e->description) : QString();
}

QString CSysInfo::GetMibInterfaceAddress(int j) const
{
    const MibInterfaceEntry* e = GetMibInterface(j);
    // The bytes are in network order, so they print first to last.
    return e ? QStringLiteral("%1.%2.%3.%4").arg(e->address[0]).arg(e->address[1]).arg(e->address[2]).arg(e->address[3]) : QString();
}

QString CSysInfo::GetMibInterfaceMask(int j) const
{
    const MibInterfaceEntry* e = GetMibInterface(j);
    return e ? QStringLiteral("%1.%2.%3.%4").arg(e->netmask[0]).arg(e->netmask[1]).arg(e->netmask[2]).arg(e->netmask[3]) : QString();
}
