#pragma once

#include <QDialog>

class MCPPAnnotations;

// The sheet "General Options" with its one page "Annotations"; OK writes the page's options,
// Cancel writes nothing. Command 32958 of the main frame runs it modally.
class MCGeneralOptionsSheet : public QDialog
{
    Q_OBJECT

public:
    explicit MCGeneralOptionsSheet(QWidget* parent = nullptr);
    MCPPAnnotations* GetAnnotationsPage() const { return m_page; }
    void accept() override;

private:
    MCPPAnnotations* m_page = nullptr;
};

// Runs the sheet; the dialog's result.
int RunGeneralOptions(QWidget* parent);
