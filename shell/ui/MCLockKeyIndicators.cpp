#include "shell/ui/MCLockKeyIndicators.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QStatusBar>
#include <QWindow>

namespace
{
const char* const kTexts[] = {"CAP", "NUM", "SCRL"};
} // namespace

MCLockKeyIndicators::MCLockKeyIndicators(QStatusBar* statusBar) : QObject(statusBar)
{
    setObjectName(QStringLiteral("lockKeyIndicators"));
    QLabel** labels[] = {&m_caps, &m_num, &m_scroll};
    const int ids[] = {kCaps, kNum, kScroll};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(statusBar);
        label->setObjectName(QStringLiteral("indicator%1").arg(ids[i]));
        label->setAlignment(Qt::AlignCenter);
        // As wide as its text, so the bar does not move when a light goes out.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QLatin1String(kTexts[i])) + 8);
        statusBar->addPermanentWidget(label);
        *labels[i] = label;
    }
    qApp->installEventFilter(this);
    // Read once the window is up: the display server may still be setting up the window's
    // pixels, and the round trips here would wait for it.
    QMetaObject::invokeMethod(this, &MCLockKeyIndicators::Refresh, Qt::QueuedConnection);
}

void MCLockKeyIndicators::Refresh()
{
    const std::optional<LockState> state = ReadLockState();
    const std::pair<QLabel*, bool> lights[] = {
        {m_caps, state && state->caps}, {m_num, state && state->num}, {m_scroll, state && state->scroll}};
    for (int i = 0; i < 3; ++i) {
        QLabel* label = lights[i].first;
        label->setText(state ? QString::fromLatin1(kTexts[i]) : QString());
        // A light that is out shows greyed, as a disabled label.
        label->setEnabled(lights[i].second);
    }
}

QLabel* MCLockKeyIndicators::Label(Indicator id) const
{
    switch (id) {
    case kCaps:
        return m_caps;
    case kNum:
        return m_num;
    case kScroll:
        return m_scroll;
    }
    return nullptr;
}

bool MCLockKeyIndicators::eventFilter(QObject* watched, QEvent* event)
{
    // A key reaches its top-level window first and then each widget on its way: the window's
    // copy is enough to read the lights once.
    const QEvent::Type type = event->type();
    if (type == QEvent::ApplicationActivate
        || (watched->isWindowType()
            && (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::FocusIn)))
        Refresh();
    return QObject::eventFilter(watched, event);
}

// Xlib last: its macros (None, Bool, KeyPress, FocusIn...) would clash with Qt's names above.
#include <X11/XKBlib.h>

namespace
{
// One light by its XKB name; false when the keyboard has no such light.
bool LightOn(Display* display, const char* name)
{
    const Atom atom = XInternAtom(display, name, True);
    if (atom == 0)
        return false;
    int on = 0;
    if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr))
        return false;
    return on != 0;
}
} // namespace

std::optional<MCLockKeyIndicators::LockState> MCLockKeyIndicators::ReadLockState()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (display == nullptr)
        return std::nullopt;
    LockState state;
    state.caps = LightOn(display, "Caps Lock");
    state.num = LightOn(display, "Num Lock");
    state.scroll = LightOn(display, "Scroll Lock");
    return state;
}
