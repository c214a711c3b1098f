#pragma once

#include <QStringList>

// The printers a user can choose: the system's printer queues in the order the system lists them,
// then "PDF file".
class MCEnumPrinters
{
public:
    MCEnumPrinters();
    virtual ~MCEnumPrinters() = default;

    void Enumerate();
    int GetPrinterCount() const { return static_cast<int>(m_names.size()); }
    // Entry i, or "Error" when there is no such entry.
    QString GetPrinterName(int i) const;
    const QStringList& GetPrinterNames() const { return m_names; }

private:
    QStringList m_names;
};
