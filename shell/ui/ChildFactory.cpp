#include "shell/ui/ChildFactory.h"

#include "document/COrlinDICOMDoc.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <QPainter>

namespace
{
// The child window until the image view exists: it shows its document's title and nothing more.
class MCPlainChildFrame final : public QWidget, public IChildFrame
{
public:
    explicit MCPlainChildFrame(COrlinDICOMDoc* document) : m_document(document)
    {
        setObjectName(QStringLiteral("childFrame"));
        resize(480, 360);
    }

    COrlinDICOMDoc* GetDocument() const override { return m_document; }
    double GetCurrentZoom() const override { return 1.0; }
    bool SetZoom(double) override { return false; }
    void SetEditMode() override {}
    void SetTileMode() override {}
    ICommandTarget* ViewTarget() override { return nullptr; }
    ICommandTarget* FrameTarget() override { return nullptr; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_document ? m_document->GetTitle() : QString());
    }

private:
    QPointer<COrlinDICOMDoc> m_document;
};
} // namespace

QMdiSubWindow* CreateChildFrame(COrlinDICOMDoc* document)
{
    auto* window = new QMdiSubWindow;
    auto* child = new MCPlainChildFrame(document);
    window->setWidget(child);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(document ? document->GetTitle() : QString());
    return window;
}

IChildFrame* ChildFrameOf(QMdiSubWindow* window)
{
    return window ? dynamic_cast<IChildFrame*>(window->widget()) : nullptr;
}
