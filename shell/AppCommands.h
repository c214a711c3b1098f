#pragma once

#include "services/CommandTable.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

struct MCCommandState;

// Opens mail and web addresses with the desktop's programs; tests record instead.
class IUrlOpener
{
public:
    virtual ~IUrlOpener() = default;
    virtual bool Open(const QUrl& url) = 0;
};

// Starts one outside program and keeps track of it; tests record instead.
class IProcessStarter
{
public:
    virtual ~IProcessStarter() = default;
    // Whether the program this starter started still runs.
    virtual bool IsRunning() const = 0;
    virtual bool Start(const QString& program) = 0;
    // Asks the running program's window to come forward.
    virtual void BringForward() = 0;
};

// QDesktopServices::openUrl.
class DesktopUrlOpener final : public IUrlOpener
{
public:
    bool Open(const QUrl& url) override;
};

// Starts the program detached (it keeps running when the viewer ends) and follows it by its id.
class QProcessStarter final : public IProcessStarter
{
public:
    bool IsRunning() const override;
    bool Start(const QString& program) override;
    // The windows of another process cannot be raised portably under X11 and Wayland; the
    // running calculator is left as it is, and no second one is started.
    void BringForward() override {}

private:
    qint64 m_pid = 0;
};

// The application's commands that touch neither documents nor tools: Empty Clipboard, Calculator,
// Contact, Web Site, About and Default Annotations. The dialogs are run through the hooks the
// window layer installs.
class MCAppCommands
{
public:
    enum Command : int
    {
        kCmdCalculator = cmd::kCalculator,
        kCmdSystemInfo = cmd::kSystemInfo,
        kCmdContactAuthor = cmd::kContactAuthor,
        kCmdWebSite = cmd::kWebSite,
        kCmdEmptyClipboard = cmd::kEmptyClipboard,
        kCmdDefaultAnnotations = cmd::kDefaultAnnotations,
        kCmdAppAbout = cmd::kAppAbout,
    };
    static const QString kMakerAddress;
    static const QString kMakerWebSite;
    static const QString kNoCalculatorText;

    // Neither is owned; both must outlive this object.
    MCAppCommands(IUrlOpener& urlOpener, IProcessStarter& starter);

    // Where the calculator is looked for (default: FindCalculator over PATH).
    std::function<QString()> findCalculator;
    // The About box and the detail lines dialog, installed by the window layer.
    std::function<void()> runAbout;
    std::function<void()> runDefaultAnnotations;

    bool OnCommand(int id);
    bool OnUpdateCommand(int id, MCCommandState& state) const;

    void OnEmptyClipboard();
    void OnCalculator();
    void OnContactAuthor();
    void OnWebSite();

    IUrlOpener& UrlOpener() { return m_urlOpener; }

private:
    IUrlOpener& m_urlOpener;
    IProcessStarter& m_starter;
};
