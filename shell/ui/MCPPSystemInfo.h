#pragma once

#include "services/CSysInfo.h"
#include "services/ui/MCEditDisabled.h"

#include <QWidget>

#include <vector>

// The "General" page of the "System Info" sheet: the figures of the system information collector
// as a fixed block of text lines in a read-only edit.
class MCPPSystemInfo : public QWidget
{
    Q_OBJECT

public:
    // root: the folder the collector reads /proc, /sys and /etc below ("/" on the running system).
    explicit MCPPSystemInfo(QWidget* parent = nullptr, const QString& root = QStringLiteral("/"));
    ~MCPPSystemInfo() override;

    // Collects the figures and shows them; the second form with the given interface addresses.
    void OnInitDialog();
    void OnInitDialog(const std::vector<CSysInfo::InterfaceAddress>& addresses);

    // The text shown, lines ended by CR LF.
    const QString& GetText() const { return m_text; }
    MCEditDisabled* GetEdit() const { return m_edit; }

    // The text of the collected figures.
    static QString BuildText(const CSysInfo& info);

private:
    void Show();

    MCEditDisabled* m_edit = nullptr;
    QString m_text;
    CSysInfo m_info;
};

// The System Info command: the modal sheet "System Info" with its one page.
void ShowSystemInfo(QWidget* parent);
