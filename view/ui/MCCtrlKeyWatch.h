#pragma once

#include <QObject>
#include <QPointer>

class COrlinDICOMView;

// Ctrl turns the zoom tool's cursor wherever the keyboard focus is: one watch for the whole
// program sees Ctrl go down and up and has the view under the pointer set its cursor again.
class MCCtrlKeyWatch : public QObject
{
public:
    // The pointer entered `view`; the watch starts with the first view entered.
    static void PointerEntered(COrlinDICOMView* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit MCCtrlKeyWatch(QObject* application);

    QPointer<COrlinDICOMView> m_view;
};
