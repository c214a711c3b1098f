/*
 * Carries out the application-wide commands and reports their menu state. OnCommand dispatches a
 * command id to its handler, and OnUpdateCommand fills the enabled and checked state; both return
 * false for ids outside their set. Web and mail addresses go through the injected IUrlOpener, and
 * the calculator goes through the injected IProcessStarter. The About and default-annotations
 * dialogs run only through hooks set from outside.
 */
#include "shell/AppCommands.h"

#include "document/COrlinDICOMDoc.h"
#include "services/CalculatorFinder.h"
#include "services/MessageBox.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>

#include <csignal>
#include <sys/types.h>

const QString MCAppCommands::kMakerAddress = QStringLiteral("orlinview@orlinware.example");
const QString MCAppCommands::kMakerWebSite = QStringLiteral("https://www.orlinware.example/orlinview/");
const QString MCAppCommands::kNoCalculatorText = QStringLiteral(
    "No calculator was found. Install one of gnome-calculator, kcalc, mate-calc, galculator or xcalc.");

bool DesktopUrlOpener::Open(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

// A pid of 0 means nothing has been started yet. Signal 0 sends nothing; it only checks that the
// process exists and may be signalled.
bool QProcessStarter::IsRunning() const
{
    // A detached program is reparented to init, so it leaves no zombie behind: signal 0 tells
    // whether it still exists.
    return m_pid > 0 && ::kill(pid_t(m_pid), 0) == 0;
}

bool QProcessStarter::Start(const QString& program)
{
    // A calculator started earlier and still alive counts as started, so no second one is
    // launched.
    if (IsRunning())
        return true;
    qint64 pid = 0;
    // The pid is stored only on success, so a failed start keeps the pid from before.
    if (!QProcess::startDetached(program, {}, QString(), &pid))
        return false;
    m_pid = pid;
    return true;
}

// findCalculator is a public member, so it can be replaced after construction.
MCAppCommands::MCAppCommands(IUrlOpener& urlOpener, IProcessStarter& starter)
    : findCalculator([] { return FindCalculator(); }), m_urlOpener(urlOpener), m_starter(starter)
{
}

namespace {

bool ClipboardHoldsAnything()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    // The clipboard counts as empty when no clipboard object or no data exists, or when the data
    // has no formats.
    return data && !data->formats().isEmpty();
}

} // namespace

void MCAppCommands::OnEmptyClipboard()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->clear(QClipboard::Clipboard);
}

void MCAppCommands::OnCalculator()
{
    // A running calculator is asked to come forward instead of being started again.
    if (m_starter.IsRunning()) {
        m_starter.BringForward();
        return;
    }
    // An empty program name, an unset finder and a failed start all end in the same information
    // message.
    const QString program = findCalculator ? findCalculator() : QString();
    if (program.isEmpty() || !m_starter.Start(program))
        ShowMessage(0, kNoCalculatorText, MessageButtons::Ok, MessageIcon::Information);
}

void MCAppCommands::OnContactAuthor()
{
    m_urlOpener.Open(QUrl(QStringLiteral("mailto:") + kMakerAddress));
}

void MCAppCommands::OnWebSite()
{
    m_urlOpener.Open(QUrl(kMakerWebSite));
}

bool MCAppCommands::OnCommand(int id)
{
    switch (id) {
    case kCmdEmptyClipboard:
        // The update may not have run before a shortcut fired.
        if (ClipboardHoldsAnything())
            OnEmptyClipboard();
        return true;
    case kCmdCalculator:
        OnCalculator();
        return true;
    case kCmdContactAuthor:
        OnContactAuthor();
        return true;
    case kCmdWebSite:
        OnWebSite();
        return true;
    // An unset hook makes the command do nothing, but it still counts as handled.
    case kCmdAppAbout:
        if (runAbout)
            runAbout();
        return true;
    case kCmdDefaultAnnotations:
        if (runDefaultAnnotations)
            runDefaultAnnotations();
        return true;
    default:
        return false;
    }
}

bool MCAppCommands::OnUpdateCommand(int id, MCCommandState& state) const
{
    switch (id) {
    case kCmdEmptyClipboard:
        state.enabled = ClipboardHoldsAnything();
        return true;
    case kCmdCalculator:
        state.enabled = true;
        // The calculator item is shown checked while the program this starter launched is still
        // running.
        state.checked = m_starter.IsRunning();
        return true;
    case kCmdContactAuthor:
    case kCmdWebSite:
    case kCmdAppAbout:
        state.enabled = true;
        return true;
    case kCmdDefaultAnnotations:
        // Default Annotations is enabled only once its hook is set, while About stays enabled even
        // without its hook.
        state.enabled = bool(runDefaultAnnotations);
        return true;
    default:
        return false;
    }
}
