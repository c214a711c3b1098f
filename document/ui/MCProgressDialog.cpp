#include "document/ui/MCProgressDialog.h"

#include "services/MessagePump.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMainWindow>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>

namespace
{
void TellTransientLink(WId window, WId owner);
std::unique_ptr<QAbstractNativeEventFilter> WatchDesktopRestacks(std::function<void()> restacked);
bool DesktopStacksAbove(WId upper, WId lower);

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

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// The window an event's receiver is shown in: a widget's top-level window, a window itself, or
// the window of the widget that owns an action or shortcut.
QWindow* WindowOf(QObject* receiver)
{
    for (QObject* o = receiver; o != nullptr; o = o->parent()) {
        if (o->isWidgetType())
            return static_cast<QWidget*>(o)->window()->windowHandle();
        if (o->isWindowType())
            return static_cast<QWindow*>(o);
    }
    return nullptr;
}

// Holds the user's input back from every window but the progress window shown last, as an
// application-modal window does, while letting the window stay shown when it lets input through:
// a window's modality changes only while it is hidden, and a window hidden and shown again is
// placed anew by the desktop and takes the keys back.
class InputHold final : public QObject
{
public:
    static InputHold& Instance()
    {
        static QPointer<InputHold> hold;
        if (hold.isNull())
            hold = new InputHold(QCoreApplication::instance());
        return *hold;
    }

    void Hold(MCProgressDialog* dialog)
    {
        Release(dialog);
        Holder holder{dialog, {}};
        // Modal windows already up are held back too; those that come later (a message the
        // operation shows) take their input as modal windows do.
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (window->isVisible() && window->modality() != Qt::NonModal)
                holder.modalBefore.emplace_back(window);
        if (m_holders.empty())
            QCoreApplication::instance()->installEventFilter(this);
        m_holders.push_back(std::move(holder));
    }

    void Release(const MCProgressDialog* dialog)
    {
        std::erase_if(m_holders, [dialog](const Holder& h) { return h.dialog.isNull() || h.dialog == dialog; });
        if (m_holders.empty())
            QCoreApplication::instance()->removeEventFilter(this);
    }

    bool Holds(const MCProgressDialog* dialog) const
    {
        return std::any_of(m_holders.begin(), m_holders.end(), [dialog](const Holder& h) { return h.dialog == dialog; });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // A close asked by the desktop (the close box) is input too; the program's own closes are not.
        // Both reach the window as spontaneous events; only the desktop's reaches its widget so.
        const bool closeAsked = type == QEvent::Close && event->spontaneous() && watched->isWidgetType();
        if (!closeAsked && !IsUserInput(type))
            return false;
        const Holder* top = Top();
        if (top == nullptr || Allowed(*top, WindowOf(watched)))
            return false;
        if (type == QEvent::MouseButtonPress && watched->isWindowType() && top->dialog->isVisible()) {
            // As with a modal window: a click elsewhere brings the window that holds the input up.
            top->dialog->raise();
            top->dialog->activateWindow();
        }
        event->ignore();
        return true;
    }

private:
    struct Holder
    {
        QPointer<MCProgressDialog> dialog;
        std::vector<QPointer<QWindow>> modalBefore;
    };

    explicit InputHold(QObject* parent) : QObject(parent) {}

    const Holder* Top() const
    {
        for (auto it = m_holders.rbegin(); it != m_holders.rend(); ++it)
            if (!it->dialog.isNull())
                return &*it;
        return nullptr;
    }

    static bool Allowed(const Holder& holder, QWindow* window)
    {
        const QWindow* own = holder.dialog->windowHandle();
        for (QWindow* w = window; w != nullptr; w = w->parent(QWindow::IncludeTransients)) {
            if (w == own)
                return true;
            if (w->isVisible() && w->modality() != Qt::NonModal
                && std::find(holder.modalBefore.begin(), holder.modalBefore.end(), w) == holder.modalBefore.end())
                return true;
        }
        return false;
    }

    std::vector<Holder> m_holders;
};
} // namespace

MCProgressDialog::MCProgressDialog(const Layout& layout, std::int32_t* cancelFlag, QWidget* parent)
    : QDialog(parent), m_layout(layout), m_flag(cancelFlag ? cancelFlag : &m_ownFlag)
{
    setObjectName(QStringLiteral("dlg%1").arg(layout.templateId));
    // Without a caption of its own, the program's name, as its other windows have it (not the
    // program file's lower-case name, which the desktop would show).
    setWindowTitle(layout.caption.isEmpty() ? QStringLiteral("Orlinview") : layout.caption);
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

MCProgressDialog::~MCProgressDialog()
{
    WatchRestacks(false);
    ReleaseInput();
}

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
    KeepAboveOwner();
    InputHold::Instance().Hold(this);
    // Shown without the keys; it takes them at the next turn of the events unless input was let
    // through meanwhile (a load that lets it through from its start), so they never come to it then.
    setAttribute(Qt::WA_ShowWithoutActivating);
    show();
    m_created = true;
    raise();
    WatchRestacks(true);
    QTimer::singleShot(0, this, [this] {
        if (IsShown() && !m_inputThrough)
            BringToTop();
    });
}

void MCProgressDialog::Destroy()
{
    m_created = false;
    WatchRestacks(false);
    ReleaseInput();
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

bool MCProgressDialog::HoldsInput() const
{
    return IsShown() && InputHold::Instance().Holds(this);
}

void MCProgressDialog::ReleaseInput()
{
    if (QCoreApplication::instance())
        InputHold::Instance().Release(this);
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
    // Once input goes through, the keys stay with the window the user is in.
    if (!m_inputThrough)
        activateWindow();
}

void MCProgressDialog::KeepAboveOwner()
{
    // The window the user was in when this one came (a browser, say), else the main window. The
    // desktop keeps a window above the one it is transient for, whichever of the two has the keys.
    QWidget* owner = m_before && m_before->isVisible() && !IsProgressWindow(m_before) ? m_before->window() : nullptr;
    // While a modal window is up (a browser whose open runs), this one is that window's whoever
    // had the keys when it came (the user gone to another program, the main window the desktop
    // gave them to meanwhile): a window not transient for the modal one is blocked by it, its
    // Cancel unreachable and the keys bounced between the two.
    if (QWidget* modal = QApplication::activeModalWidget();
        modal && modal->isVisible() && !IsProgressWindow(modal) && modal != this
        && (owner == nullptr || !modal->windowHandle() || !owner->windowHandle()
            || !modal->windowHandle()->isAncestorOf(owner->windowHandle(), QWindow::IncludeTransients)))
        owner = modal;
    if (owner == nullptr || owner == this)
        owner = MainWindow();
    m_owner = owner;
    QWindow* ownerWindow = owner ? owner->windowHandle() : nullptr;
    if (ownerWindow == nullptr)
        return;
    winId();
    QWindow* own = windowHandle();
    if (own == nullptr || own->transientParent() == ownerWindow)
        return;
    own->setTransientParent(ownerWindow);
    // Qt tells the X desktop a window's transient link only when it shows the window, and this one
    // is never shown again while it runs.
    if (own->isVisible())
        TellTransientLink(winId(), owner->winId());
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
    // While this window holds the other windows' input back, the events are handled whole and
    // the window's own Cancel button works. Otherwise user input waits, unless the operation lets
    // it through.
    if (m_inputThrough || (m_cancel && HoldsInput()))
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    else
        ::PumpWaitingMessages();
}

void MCProgressDialog::LetInputThrough()
{
    if (m_inputThrough)
        return;
    m_inputThrough = true;
    ReleaseInput();
    if (!IsShown())
        return;
    // The window stays where it is; the keys go back to the window the user was in.
    KeepAboveOwner();
    // The window it came over (a browser), else the main window: it may have come before any
    // other window had the keys.
    if (m_owner)
        m_owner->activateWindow();
    // Above the window that took the keys, where no desktop keeps it there.
    raise();
    // On a busy machine the desktop can answer the focus this window was given when it came after
    // the owner's request, and leave the keys here: they are asked back a few times.
    m_keysBackAsks = 8;
    QTimer::singleShot(250, this, &MCProgressDialog::AskKeysBack);
}

void MCProgressDialog::AskKeysBack()
{
    if (m_keysBackAsks <= 0 || !m_inputThrough || !IsShown() || !m_owner || !m_owner->isVisible()
        || m_owner->isActiveWindow()) {
        m_keysBackAsks = 0;
        return;
    }
    --m_keysBackAsks;
    if (isActiveWindow())
        m_owner->activateWindow();
    QTimer::singleShot(250, this, &MCProgressDialog::AskKeysBack);
}

void MCProgressDialog::WatchRestacks(bool watch)
{
    if (!watch) {
        m_restacks.reset();
        return;
    }
    if (!m_restacks)
        m_restacks = WatchDesktopRestacks([this] { RaiseIfOwnerAbove(); });
}

void MCProgressDialog::RaiseIfOwnerAbove()
{
    // A desktop raises a window with the windows transient for it, but some (openbox) put a modal
    // window (a browser) above the other windows transient for the same main window, this one
    // among them, however it is raised: by its title bar, by the window manager's keys or by a
    // click inside, none of which need reach the program. The desktop says each new stacking
    // order; only then, and only over its owner, is this one raised, so it never climbs over
    // the windows of other programs the user brought up.
    if (IsShown() && m_owner && m_owner->isVisible() && DesktopStacksAbove(m_owner->winId(), winId()))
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

// Xlib last: its macros (None, Bool, KeyPress...) would clash with Qt's names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xcb/xproto.h>

namespace
{
Display* X11Display()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

void TellTransientLink(WId window, WId owner)
{
    Display* display = X11Display();
    if (display == nullptr)
        return;
    XSetTransientForHint(display, static_cast<::Window>(window), static_cast<::Window>(owner));
    XFlush(display);
}

// The window manager's stacking order of the windows it manages, bottom first (EWMH
// _NET_CLIENT_LIST_STACKING on the root window).
Atom StackingAtom(Display* display)
{
    // An atom is the X server's for its life: asked once.
    static const Atom atom = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
    return atom;
}

// Sees every change of the desktop's stacking order: Qt listens to the root window's property
// changes, and hands each event to the application's native filters first.
class RestackFilter final : public QAbstractNativeEventFilter
{
public:
    RestackFilter(Atom stacking, std::function<void()> restacked)
        : m_stacking(stacking), m_restacked(std::move(restacked))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~RestackFilter() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    RestackFilter(const RestackFilter&) = delete;
    RestackFilter& operator=(const RestackFilter&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        if (static_cast<const xcb_property_notify_event_t*>(message)->atom == m_stacking)
            m_restacked();
        return false;
    }

private:
    const Atom m_stacking;
    const std::function<void()> m_restacked;
};

std::unique_ptr<QAbstractNativeEventFilter> WatchDesktopRestacks(std::function<void()> restacked)
{
    Display* display = X11Display();
    if (display == nullptr || QCoreApplication::instance() == nullptr)
        return nullptr;
    return std::make_unique<RestackFilter>(StackingAtom(display), std::move(restacked));
}

bool DesktopStacksAbove(WId upper, WId lower)
{
    Display* display = X11Display();
    if (display == nullptr)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A few thousand windows at most; a longer list is read in part.
    constexpr long kMostWindows = 1 << 16;
    if (XGetWindowProperty(display, DefaultRootWindow(display), StackingAtom(display), 0, kMostWindows, False,
                           XA_WINDOW, &type, &format, &count, &after, &data)
            != Success
        || data == nullptr)
        return false;
    long upperAt = -1, lowerAt = -1;
    if (type == XA_WINDOW && format == 32) {
        // Format 32 comes as longs, whatever their size.
        const auto* windows = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            if (windows[i] == upper)
                upperAt = long(i);
            if (windows[i] == lower)
                lowerAt = long(i);
        }
    }
    XFree(data);
    return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}
} // namespace
