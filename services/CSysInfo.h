#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// Facts about the computer for the system information page and the memory figure: system name and
// version, processors, memory, user and network adapters. Every file is read below a root folder
// ("/" on the running system) so tests collect from fixture folders.
class CSysInfo
{
public:
    // One IPv4 address of a network interface, as the system lists it (host byte order: the first
    // octet in the most significant byte).
    struct InterfaceAddress
    {
        QString interfaceName;
        std::uint32_t address = 0;
        std::uint32_t netmask = 0;
    };

    // One entry of the interface table: an address row joined with the interface that holds it.
    struct MibInterfaceEntry
    {
        std::int32_t type = 0;              // ifType: 6 Ethernet, 71 wireless, 24 loopback, 1 other
        std::uint8_t physicalAddressLength = 0;
        std::array<std::uint8_t, 14> physicalAddress{};
        std::array<std::uint8_t, 4> address{};  // network order
        std::uint32_t speed = 0;            // bits per second, 4294967295 for faster links
        std::int32_t operStatus = 0;        // 1 up, 2 down, 3 testing, 4 unknown, 5 dormant, 6 not present, 7 lower layer down
        std::array<std::uint8_t, 4> netmask{};
        QByteArray description;             // at most 127 bytes
    };

    static constexpr int kMaxMibAddresses = 100;

    explicit CSysInfo(const QString& root = QStringLiteral("/"));
    virtual ~CSysInfo();

    // Fills every figure from the running system's interface addresses.
    void Collect();
    // The same with the given interface addresses (tests); may be called again.
    void Collect(const std::vector<InterfaceAddress>& addresses);

    // The system's interface addresses (IPv4), in the order the system lists them.
    static std::vector<InterfaceAddress> ReadInterfaceAddresses();

    // System.
    const QString& GetWindowsName() const { return m_osName; }
    int GetIsNT() const { return 1; }
    int GetMajorVersion() const { return m_majorVersion; }
    int GetMinorVersion() const { return m_minorVersion; }
    int GetBuildNumber() const { return m_buildNumber; }
    int GetServicePack() const { return 0; }
    // Processors.
    int GetProcessorCount() const { return m_processorCount; }
    int GetProcessorMHz() const { return m_processorMHz; }
    const QString& GetProcessorName() const { return m_processorName; }
    const QString& GetProcessorIdentifier() const { return m_processorIdentifier; }
    const QString& GetProcessorVendor() const { return m_processorVendor; }
    // Memory in bytes. HasMemoryFigures() is false when the figures could not be read: they are
    // then 0 and must not be taken for an empty memory.
    bool HasMemoryFigures() const { return m_hasMemory; }
    std::uint64_t GetTotalPhysical() const { return m_totalPhysical; }
    std::uint64_t GetAvailablePhysical() const { return m_availablePhysical; }
    std::uint64_t GetTotalPageFile() const { return m_totalPageFile; }
    std::uint64_t GetAvailablePageFile() const { return m_availablePageFile; }
    std::uint64_t GetTotalVirtual() const { return m_totalVirtual; }
    std::uint64_t GetAvailableVirtual() const { return m_availableVirtual; }
    std::uint32_t GetMemoryLoad() const { return m_memoryLoad; }
    // No browser component belongs to this system: four zeros.
    const std::array<int, 4>& GetInternetExplorerVersion() const { return m_ieVersion; }
    // User.
    const QString& GetUserName() const { return m_userName; }
    int GetAdminRights() const { return m_isAdmin; }

    // Adapters: every network interface except loopback, by interface index.
    int GetAdapterCount() const { return static_cast<int>(m_adapters.size()); }
    QString GetAdapterDescription(int i) const;
    int GetAdapterAddressCount(int i) const;
    QString GetAdapterAddress(int i, int k) const;
    QString GetAdapterMask(int i, int k) const;
    int GetAdapterIndex(int i) const;
    bool GetAdapterSpeedAndStatus(int i, std::uint32_t& speed, std::uint32_t& status) const;

    // The address list: IPv4 addresses in ascending order without 127.x.x.x and 0.x.x.x, at most 100.
    int GetMibAddressCount() const { return static_cast<int>(m_mibAddresses.size()); }
    std::uint32_t GetMibAddress(int k) const;
    // The interface table: one entry per address whose interface has a hardware address.
    int GetMibInterfaceCount() const { return static_cast<int>(m_mibInterfaces.size()); }
    const MibInterfaceEntry* GetMibInterface(int j) const;
    QString GetMibInterfaceDescription(int j) const;
    QString GetMibInterfaceAddress(int j) const;
    QString GetMibInterfaceMask(int j) const;

    static QString FormatAddress(std::uint32_t hostOrder);

private:
    struct Adapter
    {
        QString name;
        int index = -1;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> addresses;  // address, mask
    };

    QString Path(const QString& relative) const;
    void ReadOsVersion();
    void ReadCpuInfo();
    void ReadMemoryStatus();
    void ReadUserName();
    void ReadAdapters(const std::vector<InterfaceAddress>& addresses);
    void ReadMibAddresses(const std::vector<InterfaceAddress>& addresses);
    void ReadMibInterfaces(const std::vector<InterfaceAddress>& addresses);
    bool IsLoopback(const QString& interfaceName) const;

    QString m_root;
    QString m_osName;
    int m_majorVersion = 0;
    int m_minorVersion = 0;
    int m_buildNumber = 0;
    int m_processorCount = 0;
    int m_processorMHz = 0;
    QString m_processorName;
    QString m_processorIdentifier;
    QString m_processorVendor;
    bool m_hasMemory = false;
    std::uint64_t m_totalPhysical = 0;
    std::uint64_t m_availablePhysical = 0;
    std::uint64_t m_totalPageFile = 0;
    std::uint64_t m_availablePageFile = 0;
    std::uint64_t m_totalVirtual = 0;
    std::uint64_t m_availableVirtual = 0;
    std::uint32_t m_memoryLoad = 0;
    std::array<int, 4> m_ieVersion{};
    QString m_userName;
    int m_isAdmin = 0;
    std::vector<Adapter> m_adapters;
    std::vector<std::uint32_t> m_mibAddresses;
    std::vector<MibInterfaceEntry> m_mibInterfaces;
};
