#include "document/ui/MCProgressDialog.h"

#include "services/MessagePump.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace
{
QString CtlName(int id)
{
    return QStringLiteral("ctl%1").arg(id);
}

bool IsProgressWindow(const QWidget* window)
{
    return qobject_cast<const MCProgressDialog*>(window) != nullptr;
}

// The program's main window, the active one first.
QWidget* MainWindow()
{
    QWidget* active = QApplication::activeWindow();
    if (qobject_cast<QMainWindow*>(active))
        return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(top) && top->isVisible())
            return top;
    return nullptr;
}
} // namespace

MCProgressDialog::MCProgressDialog(const Layout& layout, std::int32_t* cancelFlag, QWidget* parent)
    : QDialog(parent), m_layout(layout), m_flag(cancelFlag ? cancelFlag : &m_ownFlag)
{
    setObjectName(QStringLiteral("dlg%1").arg(layout.templateId));
    if (!layout.caption.isEmpty())
        setWindowTitle(layout.caption);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    if (!layout.cancelButton)
        setWindowFlag(Qt::WindowCloseButtonHint, false);

    auto* column = new QVBoxLayout(this);
    const size_t rows = std::max(layout.textIds.size(), layout.barIds.size());
    for (size_t i = 0; i < rows; ++i)
    {
        if (i < layout.textIds.size())
        {
            auto* label = new QLabel(i < layout.texts.size() ? layout.texts[i] : QString(), this);
            label->setObjectName(CtlName(layout.textIds[i]));
            label->setMinimumWidth(320);
            column->addWidget(label);
            m_texts.push_back(label);
        }
        if (i < layout.barIds.size())
        {
            auto* bar = new QProgressBar(this);
            bar->setObjectName(CtlName(layout.barIds[i]));
            bar->setTextVisible(false);
            column->addWidget(bar);
            m_bars.push_back(bar);
            m_barUpper.push_back(0);
        }
    }
    if (layout.cancelButton)
    {
        auto* row = new QHBoxLayout;
        row->addStretch();
        m_cancel = new QPushButton(tr("Cancel"), this);
        m_cancel->setObjectName(CtlName(kCancelId));
        m_cancel->setAutoDefault(false);
        row->addWidget(m_cancel);
        column->addLayout(row);
        connect(m_cancel, &QPushButton::clicked, this, [this] {
            if (m_cancel->isEnabled())
                OnCancel();
        });
    }
    for (size_t bar = 0; bar < m_bars.size(); ++bar)
        SetRange(static_cast<int>(bar), 1);
}

MCProgressDialog::~MCProgressDialog() = default;

QString MCProgressDialog::PleaseWaitText()
{
    return tr("Please wait...");
}

void MCProgressDialog::Create()
{
    for (size_t bar = 0; bar < m_bars.size(); ++bar)
        m_bars[bar]->setValue(0);
    m_before = QApplication::activeWindow();
    m_inputThrough = false;
    setWindowModality(Qt::ApplicationModal);
    KeepAboveOwner();
    show();
    m_created = true;
    BringToTop();
}

void MCProgressDialog::Destroy()
{
    m_created = false;
    hide();
}

QLabel* MCProgressDialog::Text(int line) const
{
    return line >= 0 && line < int(m_texts.size()) ? m_texts[line] : nullptr;
}

QProgressBar* MCProgressDialog::Bar(int bar) const
{
    return bar >= 0 && bar < int(m_bars.size()) ? m_bars[bar] : nullptr;
}

int MCProgressDialog::BarUpper(int bar) const
{
    return bar >= 0 && bar < int(m_barUpper.size()) ? m_barUpper[bar] : 0;
}

bool MCProgressDialog::IsShown() const
{
    return m_created && isVisible();
}

void MCProgressDialog::SetRange(int bar, int steps)
{
    QProgressBar* b = Bar(bar);
    if (!b)
        return;
    const int upper = std::clamp(steps - 1, 0, kMaxBarUpper);
    m_barUpper[bar] = upper;
    // A 0..0 range would turn a Qt bar into a busy indicator; an empty 0..1 bar looks the same as
    // an empty 0..0 one.
    b->setRange(0, std::max(upper, 1));
    b->setValue(0);
}

void MCProgressDialog::SetPosition(int bar, int position)
{
    if (QProgressBar* b = Bar(bar))
        b->setValue(std::clamp(position, 0, m_barUpper[bar]));
}

void MCProgressDialog::SetText(int line, const QString& text)
{
    if (!TextsLocked())
        SetTextNow(line, text);
}

void MCProgressDialog::SetTextNow(int line, const QString& text)
{
    if (QLabel* label = Text(line))
        label->setText(text);
}

void MCProgressDialog::BringToTop()
{
    if (!IsShown())
        return;
    raise();
    activateWindow();
}

void MCProgressDialog::KeepAboveOwner()
{
    // The window the user was in when this one came (a browser, say), else the main window. The
    // desktop keeps a window above the one it is transient for, whichever of the two has the keys.
    QWidget* owner = m_before && m_before->isVisible() && !IsProgressWindow(m_before) ? m_before->window() : nullptr;
    if (owner == nullptr || owner == this)
        owner = MainWindow();
    m_owner = owner;
    QWindow* ownerWindow = owner ? owner->windowHandle() : nullptr;
    if (ownerWindow == nullptr)
        return;
    winId();
    if (QWindow* own = windowHandle(); own && own->transientParent() != ownerWindow)
        own->setTransientParent(ownerWindow);
}

bool MCProgressDialog::IsCancelled() const
{
    return Flag() != 0;
}

void MCProgressDialog::PumpWaitingMessages()
{
    // A window it belonged to that went away (a browser closed meanwhile) hands it to the main window.
    if (m_inputThrough && IsShown() && (m_owner.isNull() || !m_owner->isVisible()))
        KeepAboveOwner();
    // While this window is shown application-modal, input can reach no other window, so the
    // events are handled whole and the window's own Cancel button works. Otherwise user input
    // waits, unless the operation lets it through.
    if (m_inputThrough || (IsShown() && m_cancel && windowModality() == Qt::ApplicationModal))
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    else
        ::PumpWaitingMessages();
}

void MCProgressDialog::LetInputThrough()
{
    if (m_inputThrough)
        return;
    m_inputThrough = true;
    if (!IsShown())
        return;
    // Modality changes only while the window is hidden; it comes back beside the others without
    // taking the keys, which go back to the window the user was in.
    hide();
    setWindowModality(Qt::NonModal);
    setAttribute(Qt::WA_ShowWithoutActivating);
    KeepAboveOwner();
    show();
    QWidget* back = m_before && m_before->isVisible() ? m_before.data() : nullptr;
    if (back == nullptr) {
        // This window came before any other had the keys (with the program's own window): the
        // main window takes them.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != this && top->isVisible() && qobject_cast<QMainWindow*>(top)) {
                back = top;
                break;
            }
    }
    if (back)
        back->activateWindow();
    // Above the window that took the keys, where no desktop keeps it there.
    raise();
}

void MCProgressDialog::OnCancel()
{
    Flag() = 1;
}

void MCProgressDialog::MoveBarsToEnd()
{
    for (size_t bar = 0; bar < m_bars.size(); ++bar)
        m_bars[bar]->setValue(m_bars[bar]->maximum());
}

void MCProgressDialog::reject()
{
    // Escape never closes the window: the operation that runs it closes it.
    if (m_cancel && m_cancel->isEnabled())
        OnCancel();
}

void MCProgressDialog::closeEvent(QCloseEvent* event)
{
    if (!m_created)
    {
        QDialog::closeEvent(event);
        return;
    }
    // The close box acts as Cancel; the window stays until its operation ends.
    event->ignore();
    reject();
}
