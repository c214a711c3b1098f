#pragma once

#include <QByteArray>
#include <QDialog>

class CDicomTag;
class MCWndHexEditor;
class QLabel;
class QPushButton;
class QTableWidget;

// The raw bytes of one element in a hex dump, with a value panel for the byte at the cursor,
// an export of the bytes to a file and the system calculator. Read-only: the element never changes.
class MCDlgHexEditor : public QDialog
{
    Q_OBJECT

public:
    explicit MCDlgHexEditor(QWidget* parent = nullptr);

    void SetElementName(const QString& name);
    // A copy of the bytes the element holds: an undefined length or a length without a buffer
    // gives none.
    void SetTagData(const CDicomTag& element);
    void SetTagData(const QByteArray& bytes);
    const QByteArray& GetBytes() const { return m_bytes; }

    MCWndHexEditor* GetHexView() const { return m_hexView; }

    void RefreshCursorValues();
    void OnExport();
    void OnCalculator();
    void OnHelp();

private:
    void ShowBytes();

    QByteArray m_bytes;
    MCWndHexEditor* m_hexView = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QTableWidget* m_cursorValues = nullptr;
    QPushButton* m_exportButton = nullptr;
};

// Starts the first calculator found on the PATH; while one started here still runs, nothing
// else is started. False (after a message) when none is found.
bool StartCalculator();
