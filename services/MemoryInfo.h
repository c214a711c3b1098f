#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// Physical memory the program may still use, in bytes: MemAvailable of <root>/proc/meminfo,
// bounded by what the memory cgroup of the process (v1 or v2, every level up to the hierarchy's
// root) still allows. Empty when meminfo cannot be read: an unknown figure is never 0.
std::optional<std::uint64_t> ReadAvailableMemoryBytes(const QString& root = QStringLiteral("/"));

// A figure of a meminfo text ("MemTotal:  1024 kB") in bytes; empty when absent or unreadable.
std::optional<std::uint64_t> MemInfoBytes(const QByteArray& meminfo, QByteArrayView key);

// Remaining room under the memory cgroup limits of the process below <root>; empty when no limit
// applies or none can be read.
std::optional<std::uint64_t> ReadCgroupMemoryRoom(const QString& root = QStringLiteral("/"));

// Gives the available physical memory in megabytes; empty when unknown.
using MemoryProvider = std::function<std::optional<double>()>;

// Installs the provider (an empty function returns to the system's figure); returns the previous
// one. Tests force low-memory loading with a small figure.
MemoryProvider SetMemoryProvider(MemoryProvider provider);

// The provider's figure (the system's by default), in megabytes.
std::optional<double> GetAvailableMemoryMB();

// Available megabytes / 1.25, what a series' memory estimate is compared with. When the figure is
// unknown the result is infinite, so an unreadable figure never forces low-memory mode.
double GetUsableMemoryMB();
