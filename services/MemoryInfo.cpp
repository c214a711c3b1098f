/*
 * Works out how much physical memory the process can still use: the kernel's meminfo figure,
 * lowered to the smallest room left under any memory cgroup limit on the process's path. All files
 * are read below a root folder, so a prepared tree can stand in for the system. An installed
 * provider replaces the system figure in megabytes, and an unreadable figure stays empty rather
 * than becoming 0.
 */
#include "services/MemoryInfo.h"
#include "services/SmallFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

#include <charconv>
#include <limits>

namespace
{
MemoryProvider& InstalledProvider()
{
    static MemoryProvider provider;
    return provider;
}

std::optional<std::uint64_t> ParseUnsigned(QByteArrayView text)
{
    text = text.trimmed();
    std::uint64_t value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // Blanks around the number are dropped first; a sign, trailing text, an empty text or a value
    // beyond 64 bits gives nothing, so "max" in memory.max reads as empty.
    if (ec != std::errc() || ptr != end || begin == end)
        return std::nullopt;
    return value;
}

// The value of "key value" lines (memory.stat) or "Key:   value kB" lines (meminfo).
std::optional<std::uint64_t> FindField(const QByteArray& text, QByteArrayView key, bool kilobytes)
{
    // Only the first line starting with the key counts: if its value is unreadable the result is
    // empty even when a later line would parse.
    for (const QByteArray& line : text.split('\n'))
    {
        if (!line.startsWith(key))
            continue;
        QByteArrayView rest = QByteArrayView(line).sliced(key.size());
        // The key must end at a colon or a blank, so the key "Mem" does not match a "MemFree:"
        // line.
        if (rest.isEmpty() || (rest.front() != ':' && rest.front() != ' ' && rest.front() != '\t'))
            continue;
        if (rest.front() == ':')
            rest = rest.sliced(1);
        rest = rest.trimmed();
        std::uint64_t factor = 1;
        if (kilobytes && rest.endsWith("kB"))
        {
            rest = rest.chopped(2);
            // Meminfo sizes are kilobytes of 1024 bytes: "MemFree:  2048 kB" gives 2097152.
            factor = 1024;
        }
        const auto value = ParseUnsigned(rest);
        // A value whose product with the factor would pass 2^64 - 1 gives empty instead of
        // wrapping.
        if (!value || *value > std::numeric_limits<std::uint64_t>::max() / factor)
            return std::nullopt;
        return *value * factor;
    }
    return std::nullopt;
}

// Limits this large mean "no limit" (v1 reports about 2^63 rounded to the page size).
constexpr std::uint64_t kNoLimit = std::uint64_t(1) << 62;

// Room left in one cgroup folder: limit - (usage - inactive file pages), empty without a limit.
std::optional<std::uint64_t> RoomIn(const QString& dir, bool v2)
{
    const QByteArray limitText = ReadSmallFile(dir + (v2 ? QStringLiteral("/memory.max") : QStringLiteral("/memory.limit_in_bytes")));
    const auto limit = ParseUnsigned(limitText);
    if (!limit || *limit >= kNoLimit)
        return std::nullopt;  // "max", missing or unreadable
    const auto usage = ParseUnsigned(ReadSmallFile(dir + (v2 ? QStringLiteral("/memory.current") : QStringLiteral("/memory.usage_in_bytes"))));
    std::uint64_t used = usage.value_or(0);
    // Page cache counts as usage but is given back under pressure.
    const QByteArray stat = ReadSmallFile(dir + QStringLiteral("/memory.stat"));
    const auto inactive = FindField(stat, v2 ? QByteArrayView("inactive_file") : QByteArrayView("total_inactive_file"), false);
    // Subtracting at most `used` keeps it from going below 0. Example: limit 4 GiB, usage 3 GiB,
    // inactive files 1 GiB gives used 2 GiB and room 2 GiB; usage above the limit gives 0.
    if (inactive)
        used -= std::min(used, *inactive);
    return *limit > used ? *limit - used : 0;
}

void TakeSmaller(std::optional<std::uint64_t>& room, std::optional<std::uint64_t> candidate)
{
    // An empty candidate never replaces anything; the first real one does and later ones only when
    // smaller, so the tightest limit wins.
    if (candidate && (!room || *candidate < *room))
        room = candidate;
}

// Visits the cgroup folder of the process and each parent up to the hierarchy's root.
void WalkUp(const QString& mount, QString path, bool v2, std::optional<std::uint64_t>& room)
{
    // A path with "." or ".." parts is not visited at all, so the walk stays beneath the mount.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts)
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return;
    // Runs from the deepest folder up to the mount itself: for "/a/b" it visits mount/a/b,
    // mount/a, then mount, skipping folders that do not exist.
    for (qsizetype n = parts.size(); n >= 0; --n)
    {
        const QString dir = mount + (n ? QLatin1Char('/') + parts.mid(0, n).join(QLatin1Char('/')) : QString());
        if (QDir(dir).exists())
            TakeSmaller(room, RoomIn(dir, v2));
    }
}
} // namespace

std::optional<std::uint64_t> MemInfoBytes(const QByteArray& meminfo, QByteArrayView key)
{
    return FindField(meminfo, key, true);
}

std::optional<std::uint64_t> ReadCgroupMemoryRoom(const QString& root)
{
    // A root of "/" becomes an empty prefix so paths read "/proc/..." rather than "//proc/...";
    // any other root loses a trailing slash.
    const QString base = QDir::cleanPath(root);
    const QString prefix = base == QLatin1String("/") ? QString() : base;
    const QByteArray cgroups = ReadSmallFile(prefix + QStringLiteral("/proc/self/cgroup"));
    std::optional<std::uint64_t> room;
    for (const QByteArray& line : cgroups.split('\n'))
    {
        // "hierarchy-id:controller-list:path"
        const qsizetype first = line.indexOf(':');
        const qsizetype second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0)
            continue;
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        const QString path = QString::fromUtf8(line.mid(second + 1));
        // A "0::/path" line is the v2 unified hierarchy; both mount points it may have are walked,
        // and one that does not exist adds nothing.
        if (line.left(first) == "0" && controllers.isEmpty())
        {
            WalkUp(prefix + QStringLiteral("/sys/fs/cgroup"), path, true, room);
            WalkUp(prefix + QStringLiteral("/sys/fs/cgroup/unified"), path, true, room);
        }
        else if (controllers.split(',').contains("memory"))
        {
            WalkUp(prefix + QStringLiteral("/sys/fs/cgroup/memory"), path, false, room);
        }
    }
    return room;
}

std::optional<std::uint64_t> ReadAvailableMemoryBytes(const QString& root)
{
    const QString base = QDir::cleanPath(root);
    const QString prefix = base == QLatin1String("/") ? QString() : base;
    const QByteArray meminfo = ReadSmallFile(prefix + QStringLiteral("/proc/meminfo"));
    std::optional<std::uint64_t> available = MemInfoBytes(meminfo, "MemAvailable");
    if (!available)
    {
        // Kernels before 3.14 have no MemAvailable: free memory plus the page cache.
        const auto memFree = MemInfoBytes(meminfo, "MemFree");
        if (!memFree)
            return std::nullopt;
        available = *memFree + MemInfoBytes(meminfo, "Buffers").value_or(0) + MemInfoBytes(meminfo, "Cached").value_or(0);
    }
    // The cgroup room replaces the meminfo figure only when smaller: 1 GiB of room with 8 GiB
    // available gives 1 GiB.
    if (const auto room = ReadCgroupMemoryRoom(root); room && *room < *available)
        available = room;
    return available;
}

MemoryProvider SetMemoryProvider(MemoryProvider provider)
{
    // Moving the old provider out first hands it back intact, so the caller can reinstall it
    // later.
    MemoryProvider previous = std::move(InstalledProvider());
    InstalledProvider() = std::move(provider);
    return previous;
}

std::optional<double> GetAvailableMemoryMB()
{
    if (const MemoryProvider& provider = InstalledProvider())
        return provider();
    const auto bytes = ReadAvailableMemoryBytes();
    if (!bytes)
        return std::nullopt;
    return static_cast<double>(*bytes) / (1024.0 * 1024.0);
}

double GetUsableMemoryMB()
{
    const auto available = GetAvailableMemoryMB();
    // The negated comparison also catches NaN, which like a negative figure gives infinity; 1000
    // MB available gives 800 usable.
    if (!available || !(*available >= 0))
        return std::numeric_limits<double>::infinity();
    return *available / 1.25;
}
