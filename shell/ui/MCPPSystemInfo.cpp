/*
 * Turns the figures of a system information collector (CSysInfo) into a fixed block of text and
 * shows it read-only in a page of a modal sheet. OnInitDialog has the collector gather its
 * figures, then Show builds the text with BuildText, keeps it with CR LF line ends in m_text and
 * puts a newline-only copy into the edit. ShowSystemInfo builds the sheet around one such page,
 * fills it once before showing it, and waits until OK closes it.
 */
#include "shell/ui/MCPPSystemInfo.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace
{
QString Octets(std::uint32_t address)
{
    return QString::asprintf("%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
}

// Speeds of a megabit and more show in whole megabits with the letter M. Speeds are unsigned:
// the fastest links report 4294967295.
QString Speed(std::uint32_t bitsPerSecond)
{
    // 2500000 gives "2M", 999999 stays "999999" and 4294967295 gives "4294M", since the division
    // drops the remainder.
    return bitsPerSecond >= 1000000u ? QString::asprintf("%uM", bitsPerSecond / 1000000u)
                                     : QString::asprintf("%u", bitsPerSecond);
}
// Values go in with one multi-argument arg(), so a '%' in a name is never substituted again.
template <typename T>
QString N(T value)
{
    return QString::number(value);
}
} // namespace

MCPPSystemInfo::MCPPSystemInfo(QWidget* parent, const QString& root) : QWidget(parent), m_info(root)
{
    setObjectName(QStringLiteral("dlg163"));
    // The title is also the label of the page's tab.
    setWindowTitle(QStringLiteral("General"));
    m_edit = new MCEditDisabled(this);
    m_edit->setObjectName(QStringLiteral("ctl1009"));
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // NoWrap keeps each figure on one line, so the long adapter lines scroll sideways instead of
    // wrapping.
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_edit);
}

MCPPSystemInfo::~MCPPSystemInfo() = default;

void MCPPSystemInfo::OnInitDialog()
{
    m_info.Collect();
    Show();
}

void MCPPSystemInfo::OnInitDialog(const std::vector<CSysInfo::InterfaceAddress>& addresses)
{
    m_info.Collect(addresses);
    Show();
}

void MCPPSystemInfo::Show()
{
    // m_text keeps the CR LF line ends for GetText; only the copy given to the edit has them
    // turned into plain newlines.
    m_text = BuildText(m_info);
    QString shown = m_text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_edit->setPlainText(shown);
}

QString MCPPSystemInfo::BuildText(const CSysInfo& info)
{
    const QString line = QStringLiteral("\r\n");
    // A single line end ends a line within a block; the double one leaves a blank line between
    // blocks.
    const QString gap = QStringLiteral("\r\n\r\n");
    QString t;
    t += QStringLiteral("%1 build=%2").arg(info.GetWindowsName(), N(info.GetBuildNumber())) + line;
    t += QStringLiteral("WinMajor=%1 WinMinor=%2").arg(N(info.GetMajorVersion()), N(info.GetMinorVersion())) + gap;
    t += QStringLiteral("CPUs: %1 Speed=%2").arg(N(info.GetProcessorCount()), N(info.GetProcessorMHz())) + line;
    t += QStringLiteral("%1 %2 %3").arg(info.GetProcessorIdentifier(), info.GetProcessorVendor(), info.GetProcessorName()) + gap;
    // Sizes in megabytes from the 64-bit figures, printed unsigned.
    t += QStringLiteral("Total size of physical memory=%1M").arg(info.GetTotalPhysical() / (1024u * 1024u)) + line;
    t += QStringLiteral("Size of physical memory available=%1M").arg(info.GetAvailablePhysical() / (1024u * 1024u)) + gap;
    // No browser version belongs to this system: that line is left out.
    t += QStringLiteral("User=%1 (Admin rights=%2)").arg(info.GetUserName(), N(info.GetAdminRights())) + gap;

    t += QStringLiteral("NIC list of this computer obtained with Iphlpapi:") + line;
    for (int i = 0; i < info.GetAdapterCount(); ++i) {
        std::uint32_t speed = 0;
        std::uint32_t status = 0;
        // A failed query shows Speed=0 Status=0 rather than whatever the call may have written
        // into the two values.
        if (!info.GetAdapterSpeedAndStatus(i, speed, status)) {
            speed = 0;
            status = 0;
        }
        QString addresses;
        // Each address of the adapter is written with its mask as "address/mask ", so the line
        // ends with a space.
        for (int k = 0; k < info.GetAdapterAddressCount(i); ++k)
            addresses += info.GetAdapterAddress(i, k) + QLatin1Char('/') + info.GetAdapterMask(i, k) + QLatin1Char(' ');
        t += QStringLiteral("%1 %2 Speed=%3 Status=%4 %5")
                 .arg(N(i), info.GetAdapterDescription(i), Speed(speed), N(status), addresses) +
             line;
    }
    t += line;
    t += QStringLiteral("IP addresses of this computer obtained with MIB:") + line;
    // All MIB addresses go on one line, separated by spaces.
    for (int k = 0; k < info.GetMibAddressCount(); ++k)
        t += Octets(info.GetMibAddress(k)) + QLatin1Char(' ');
    t += gap;
    t += QStringLiteral("NIC list of this computer obtained with MIB:") + line;
    for (int j = 0; j < info.GetMibInterfaceCount(); ++j) {
        const CSysInfo::MibInterfaceEntry* entry = info.GetMibInterface(j);
        // A missing entry is skipped but keeps its index, so the numbers of the printed lines can
        // have gaps.
        if (entry == nullptr)
            continue;
        t += QStringLiteral("%1 %2 Speed=%3 Status=%4 Type=%5 %6 %7")
                 .arg(N(j), info.GetMibInterfaceDescription(j), Speed(entry->speed), N(entry->operStatus),
                      N(entry->type), info.GetMibInterfaceAddress(j), info.GetMibInterfaceMask(j)) +
             line;
    }
    return t;
}

void ShowSystemInfo(QWidget* parent)
{
    // The sheet lives on the stack: exec blocks until it closes, and the tabs, the page and the
    // buttons are its children and go with it.
    QDialog sheet(parent);
    sheet.setObjectName(QStringLiteral("sheetSystemInfo"));
    sheet.setWindowTitle(QStringLiteral("System Info"));
    auto* tabs = new QTabWidget(&sheet);
    auto* page = new MCPPSystemInfo(tabs);
    tabs->addTab(page, QStringLiteral("General"));
    // The figures are collected once, before the sheet is shown; they are not read again while it
    // is open.
    page->OnInitDialog();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &sheet);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &sheet, &QDialog::accept);
    auto* layout = new QVBoxLayout(&sheet);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    sheet.resize(560, 460);
    sheet.exec();
}
