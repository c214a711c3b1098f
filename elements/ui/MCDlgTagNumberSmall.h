#pragma once

#include <QDialog>

class CDicomTag;
class MCNumericValuesModel;
class QLabel;
class QListView;

// The values of one numeric element (SS, US, SL, UL, FL, FD, IS, DS), one per row, with the
// element's name above and the kind of number as caption. For any other element exec() returns
// -1 at once, without showing anything.
class MCDlgTagNumberSmall : public QDialog
{
    Q_OBJECT

public:
    MCDlgTagNumberSmall(const CDicomTag* element, QWidget* parent = nullptr);

    bool IsShowable() const { return m_showable; }
    const MCNumericValuesModel* GetModel() const { return m_model; }
    int exec() override;

private:
    bool m_showable = false;
    MCNumericValuesModel* m_model = nullptr;
};
