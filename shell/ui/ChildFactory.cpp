#include "shell/ui/ChildFactory.h"

#include "document/COrlinDICOMDoc.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <QLabel>
#include <QVBoxLayout>

namespace
{
// The child window until the image view exists: it shows its document's title and nothing more.
class MCPlainChildFrame final : public QWidget, public IChildFrame
{
public:
    explicit MCPlainChildFrame(COrlinDICOMDoc* document) : m_document(document)
    {
        setObjectName(QStringLiteral("childFrame"));
        auto* layout = new QVBoxLayout(this);
        m_label = new QLabel(this);
        m_label->setObjectName(QStringLiteral("childTitle"));
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setWordWrap(true);
        layout->addWidget(m_label);
        resize(480, 360);
    }

    // The window's title is its document's; the placeholder shows it.
    void ShowTitle(const QString& title) { m_label->setText(title); }

    COrlinDICOMDoc* GetDocument() const override { return m_document; }
    double GetCurrentZoom() const override { return 1.0; }
    bool SetZoom(double) override { return false; }
    void SetEditMode() override {}
    void SetTileMode() override {}
    ICommandTarget* ViewTarget() override { return nullptr; }
    ICommandTarget* FrameTarget() override { return nullptr; }

private:
    QPointer<COrlinDICOMDoc> m_document;
    QLabel* m_label = nullptr;
};
} // namespace

QMdiSubWindow* CreateChildFrame(COrlinDICOMDoc* document)
{
    auto* window = new QMdiSubWindow;
    auto* child = new MCPlainChildFrame(document);
    window->setWidget(child);
    QObject::connect(window, &QWidget::windowTitleChanged, child, &MCPlainChildFrame::ShowTitle);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(document ? document->GetTitle() : QString());
    return window;
}

IChildFrame* ChildFrameOf(QMdiSubWindow* window)
{
    return window ? dynamic_cast<IChildFrame*>(window->widget()) : nullptr;
}
