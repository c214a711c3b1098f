/*
 * Runs the application object: it installs the profile store, user options and application state
 * as process-wide services, builds the main frame and dialogs, and restores every replaced service
 * in reverse in its destructor. InitInstance follows a startup plan made from the command line:
 * print and end, open one document, open the first series of a DICOMDIR, or open the DICOMDIR
 * browser. Every open passes through OpenDocumentFile, which resets m_openCancelled,
 * m_openFoundNothingToShow and m_openRefusal and leaves them for OpenFailureReason to read
 * afterwards, so that reason must be asked before the next open starts. m_opening and each
 * document's own load make IsLoading refuse a second open while one runs.
 */
#include "shell/ui/COrlinDICOMApp.h"

#include "processing/ProcessingCommands.h"
#include "processing/ui/MCParameterDialogs.h"
#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirStudy.h"
#include "dicom/DicomUtil.h"
#include "document/COrlinDICOMDoc.h"
#include "document/OpenFailureSaidAfter.h"
#include "document/RefusedPixels.h"
#include "document/ui/MCDlgFileInfo.h"
#include "imaging/CDicomFile.h"
#include "platform/CSettingsStore.h"
#include "platform/StartupTrace.h"
#include "services/FileChooser.h"
#include "services/IDocumentView.h"
#include "services/IProgress.h"
#include "services/MCUserOptions.h"
#include "services/MessageBox.h"
#include "services/MessagePump.h"
#include "services/Profile.h"
#include "document/ui/DocumentDialogsUi.h"
#include "elements/ui/ElementDialogs.h"
#include "printing/ui/PrintCommands.h"
#include "services/ElementListDialog.h"
#include "services/MCWindowPresets.h"
#include "shell/AppCommands.h"
#include "shell/DicomDirCopy.h"
#include "shell/FileProblem.h"
#include "shell/MCHiddenProgress.h"
#include "services/WaitCursor.h"
#include "shell/ui/AppDialogs.h"
#include "shell/ui/MCColorDialog.h"
#include "shell/ui/MCDlgViewDicomDir.h"
#include "shell/ui/MCFileDialog.h"
#include "shell/ui/MCFileDialogSimple.h"
#include "view/ui/MCDlgAddAnnotation.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/MCDlgOpenDicomdir.h"
#include "shell/ui/StartupWarmup.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace
{
// The one instance that Instance returns; set by the constructor and cleared by the destructor
// only while it still points to that object.
COrlinDICOMApp* g_app = nullptr;

// Profile section and key under which the folder of the last file chosen is kept for the next file
// chooser.
const QString kSettings = QStringLiteral("Settings");
const QString kWorkingDirectory = QStringLiteral("Current Working Directory");

// Splits on newlines and writes each part as its own line, so "a\nb" comes out as "name: a" and
// "name: b".
void SayOnStandardError(const QString& text)
{
    // Each line names the program, as a tool's messages do.
    QTextStream err(stderr);
    for (const QString& line : text.split(QLatin1Char('\n')))
        err << QCoreApplication::applicationName() << ": " << line << Qt::endl;
}

// The folder holding path, with AppendBackslash applied as the other folder getters here apply it;
// "/d/DICOMDIR" gives the folder "/d" in that form.
QString FolderPart(const QString& path)
{
    const QFileInfo info(path);
    return AppendBackslash(info.path());
}
} // namespace

namespace
{
// The files a collector kept, as problems of one open.
void TakeCollectedProblems(RefusedPixelsCollector& collector, std::vector<OpenProblem>& problems)
{
    // Files that did not open before those that opened blank.
    for (const RefusedFile& file : collector.TakeRefusedFiles())
        problems.push_back({file.path, file.reason, QString()});
    // Messages without a path, such as pixels that could not be shown, follow the refused files.
    for (const QString& said : collector.Take())
        problems.push_back({QString(), QString(), said});
}

// The one message that says the problems of one open; told without waiting for its answer
// when a load runs meanwhile (see TellMessage).
void SayOpenProblems(const std::vector<OpenProblem>& problems, bool tell = false)
{
    // TellMessage does not wait for an answer; ShowMessage shows an Ok box.
    const auto say = [tell](int id, const QString& text, MessageIcon icon) {
        if (tell)
            TellMessage(id, text, icon);
        else
            ShowMessage(id, text, MessageButtons::Ok, icon);
    };
    // "Could not open file" is said of a file; a folder is said as the line of several is.
    if (problems.size() == 1 && !problems.front().path.isEmpty() && !QFileInfo(problems.front().path).isDir())
        say(33797, CouldNotOpenText(problems.front().path, problems.front().reason), MessageIcon::Error);
    else if (!problems.empty()) {
        // Any problem that names a path is a file that did not open, which makes the whole message
        // an error; when there are only messages about pixels, it is a warning with id 0.
        const bool failed = std::any_of(problems.begin(), problems.end(),
                                        [](const OpenProblem& problem) { return !problem.path.isEmpty(); });
        say(failed ? 33797 : 0, SeveralOpenProblemsText(problems), failed ? MessageIcon::Error : MessageIcon::Warning);
    }
}
} // namespace

// An empty, "offscreen" or "minimal" platform name counts as no display, so a command-line failure
// is then said only on standard error.
COrlinDICOMApp::COrlinDICOMApp(QObject* parent) : QObject(parent)
{
    g_app = this;
    const QString platform = QGuiApplication::platformName();
    m_displayPresent = !platform.isEmpty() && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Undoes InitInstance and InstallDialogs: first the dialogs, which point at the frame, then the
// frame, then the documents, and last the services they all use.
COrlinDICOMApp::~COrlinDICOMApp()
{
    if (m_dialogsInstalled) {
        SetElementListShower(m_previousElementList);
        SetDocumentDialogs(m_previousDocumentDialogs);
        SetAddAnnotationServices({});
        SetProcessingDialogs({});
        COrlinDICOMDoc::SetCommandExtension(nullptr, nullptr);
        SetWindowPresets(m_previousPresets);
    }
    if (m_mainFrame) {
        SetMainFrame(nullptr);
        m_mainFrame.reset();
    }
    // A QPointer whose document was already deleted gives null here, and deleting null does
    // nothing.
    for (const QPointer<COrlinDICOMDoc>& document : m_documents)
        delete document.data();
    m_documents.clear();
    if (m_servicesInstalled) {
        SetAppState(m_previousState);
        SetUserOptions(m_previousOptions);
        // The options write themselves back to the store when they go.
        m_options.reset();
        // The store goes back only after the options are gone, because they write into it as they
        // go.
        SetProfileStore(m_previousStore);
    }
    // Another instance may have taken g_app since this one was made; that pointer is left alone.
    if (g_app == this)
        g_app = nullptr;
}

// The default layout file config02.xml is looked for in this folder.
QString COrlinDICOMApp::GetProgramFolder()
{
    return AppendBackslash(QCoreApplication::applicationDirPath());
}

QString COrlinDICOMApp::GetSettingsFolder()
{
    // Made when first written, never here.
    return AppendBackslash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
           + QStringLiteral("Orlinview (OEM)/");
}

COrlinDICOMApp* COrlinDICOMApp::Instance()
{
    return g_app;
}

// Returns false when the program is to end without an event loop, with m_exitStatus holding the
// status. The services are installed before anything that reads options or profile strings is
// made.
bool COrlinDICOMApp::InitInstance(const QStringList& arguments, const QString& startFolder, CSettingsStore* store)
{
    // With no store given, one is made and kept in m_ownStore for as long as the application
    // lives.
    if (store == nullptr) {
        m_ownStore = CSettingsStore::CreateUserStore();
        store = m_ownStore.get();
    }
    StartupMark("init-instance");
    // Each setter returns the service it replaced, and the destructor puts that one back.
    m_previousStore = SetProfileStore(store);
    m_options = std::make_unique<MCUserOptions>(store);
    m_previousOptions = SetUserOptions(m_options.get());
    m_previousState = SetAppState(&m_appState);
    // Set here so the destructor restores the services even when InitInstance returns early.
    m_servicesInstalled = true;

    m_shellState.zoomPolicy = m_options->zoomPolicy;
    m_appState.LoadToolFonts(*m_options);
    // The hooks test m_mainFrame because the tool commands exist before the frame is built below,
    // and until then a tool change has no window to update.
    m_toolCommands = std::make_unique<MCToolCommands>(
        m_appState, m_shellState, *m_options,
        MCToolCommands::Hooks{[this] { if (m_mainFrame) m_mainFrame->OnToolChanged(); },
                              [this] { if (m_mainFrame) m_mainFrame->StoreKeptZoom(); },
                              [this] {
                                  if (COrlinDICOMDoc* document = m_mainFrame ? m_mainFrame->GetActiveDocument() : nullptr)
                                      if (IDocumentView* view = document->GetView())
                                          view->InvalidateView();
                              }});

    m_windowPresets = std::make_unique<MCWindowPresetList>();
    m_windowPresets->Load(windowpresets::DefaultPath());
    m_urlOpener = std::make_unique<DesktopUrlOpener>();
    m_processStarter = std::make_unique<QProcessStarter>();
    m_appCommands = std::make_unique<MCAppCommands>(*m_urlOpener, *m_processStarter);

    // The plan holds both a command-line open and an autostart open, each with a kind and a path.
    m_plan = MCStartupPlan::Make(arguments, startFolder);
    // Relative names count from the start folder: "a/DICOMDIR" with start folder "/home/x" gives
    // "/home/x/a/DICOMDIR".
    const auto resolve = [&startFolder](const QString& path) {
        return QDir::isAbsolutePath(path) ? path : QDir(startFolder).filePath(path);
    };
    if (m_plan.commandLine.shellCommand == MCCommandLineInfo::kPrint
        || m_plan.commandLine.shellCommand == MCCommandLineInfo::kPrintTo) {
        // Print and end, with no window ever shown: the status says whether the page went to the
        // printer.
        QTextStream err(stderr);
        // The status comes from the print itself.
        m_exitStatus = PrintFileFromCommandLine(
            resolve(m_plan.commandLine.fileName),
            m_plan.commandLine.shellCommand == MCCommandLineInfo::kPrintTo ? m_plan.commandLine.printerName : QString(),
            err);
        // False ends the program before the frame is ever made.
        return false;
    }

    // The DICOMDIR is handed to the preload before the frame is built; OpenFirstSeries takes it
    // later if the path matches. A command-line first-series open takes the preload ahead of the
    // autostart one.
    if (m_plan.commandLine.shellCommand == MCCommandLineInfo::kOpen
        && m_plan.commandLineOpen == MCStartupPlan::kFirstSeries)
        PreloadDicomdir(resolve(m_plan.commandLinePath));
    else if (m_plan.autostartOpen == MCStartupPlan::kFirstSeries)
        PreloadDicomdir(resolve(m_plan.autostartPath));

    startup::WaitForFontConfiguration();
    // An empty m_layoutFilePath falls back to config02.xml in the program folder.
    m_mainFrame = std::make_unique<CMainFrame>(
        *this, m_layoutFilePath.isEmpty() ? GetProgramFolder() + QStringLiteral("config02.xml") : m_layoutFilePath);
    // Made the main frame before InstallDialogs, whose dialogs take m_mainFrame as their parent.
    SetMainFrame(m_mainFrame.get());
    InstallDialogs();

    m_mainFrame->showMaximized();
    // Compared after the open, this count shows whether the open already put up a box, so the same
    // reason is not shown a second time.
    const unsigned long long saidBefore = ShownMessageCount();
    switch (m_plan.commandLine.shellCommand) {
    case MCCommandLineInfo::kOpen:
        // Only the first name opens; further names are kept and never used.
        if (m_plan.commandLineOpen == MCStartupPlan::kDocument) {
            const QString path = resolve(m_plan.commandLinePath);
            COrlinDICOMDoc* opened = nullptr;
            // The files of a folder that did not open are said with the folder, below.
            std::vector<OpenProblem> folderFiles;
            {
                // Scoped to the open alone, so a failure is said after the block, together with
                // the name as typed.
                const OpenFailureSaidAfter saidBelow;
                // Made only for a folder, so the folder's failed files come back in folderFiles; a
                // single file says its own problems.
                std::optional<RefusedPixelsCollector> collector;
                if (QFileInfo(path).isDir())
                    collector.emplace();
                opened = OpenDocumentFile(path);
                if (collector)
                    TakeCollectedProblems(*collector, folderFiles);
            }
            if (opened == nullptr) {
                if (ClosedWhileOpening())
                    return false;
                // A load the user gave up is no failure: nothing is said and the window stays.
                if (m_openCancelled)
                    break;
                // Names the file as it was typed, while the reason is worked out from the resolved
                // path and the state the open left behind.
                QString said = DidNotOpenText(m_plan.commandLine.fileName, OpenFailureReason(path));
                if (!folderFiles.empty())
                    said += QLatin1Char('\n') + SeveralOpenProblemsText(folderFiles).trimmed();
                // With true as the second argument, the reason goes only to standard error, since
                // a box already gave it.
                SayCommandLineFailure(said, ShownMessageCount() != saidBefore);
                return false;
            }
            // The folder opened, yet some of its files did not; those are said here in one
            // message.
            SayOpenProblems(folderFiles);
        } else if (!OpenFromPlan(m_plan.commandLineOpen, resolve(m_plan.commandLinePath))) {
            if (ClosedWhileOpening())
                return false;
            SayCommandLineFailure(QStringLiteral("the first series of \"%1\" did not open").arg(m_plan.commandLinePath),
                                  ShownMessageCount() != saidBefore);
            return false;
        }
        break;
    case MCCommandLineInfo::kPrint:
    case MCCommandLineInfo::kPrintTo: // printed above
    case MCCommandLineInfo::kNothing:
        break;
    }
    // The autostart open runs after any command-line open, and its result is not checked.
    if (m_plan.autostartOpen != MCStartupPlan::kNone)
        OpenFromPlan(m_plan.autostartOpen, resolve(m_plan.autostartPath));
    // The window may have been closed during either open.
    if (ClosedWhileOpening())
        return false;
    m_mainFrame->setFocus();
    StartupMark("event-loop");
    return true;
}

// A main frame that is no longer visible is taken to mean the user closed it.
bool COrlinDICOMApp::ClosedWhileOpening()
{
    // The user closed the window while the series loaded: the program ends, and nothing failed.
    if (m_mainFrame->isVisible())
        return false;
    m_exitStatus = 0;
    return true;
}

// Each setter's previous value is kept so the destructor can put it back; m_dialogsInstalled is
// set last, once every part is in place.
void COrlinDICOMApp::InstallDialogs()
{
    m_previousPresets = SetWindowPresets(m_windowPresets.get());
    InstallAppDialogs(*m_appCommands, m_mainFrame.get());
    m_previousElementList = SetElementListShower({});
    InstallElementListDialog([](COrlinDICOMDoc* d) { return d->GetCurrentFileHeader(); },
                             [this]() -> QWidget* { return m_mainFrame.get(); });
    m_documentDialogs = std::make_unique<MCDocumentDialogsUi>(m_mainFrame.get());
    m_documentDialogs->SetViewDicomDirHandler([this](COrlinDICOMDoc& document) {
        RunViewDicomDir(&document, [this] { return NewDocument(); }, m_mainFrame.get());
    });
    m_documentDialogs->SetColorChooser(&RunColorDialog);
    m_previousDocumentDialogs = SetDocumentDialogs(m_documentDialogs.get());
    InstallParameterDialogs([this]() -> QWidget* { return m_mainFrame.get(); });
    SetAddAnnotationServices({&RunColorDialog, &ChooseElementFromHeader});
    InstallProcessingCommands();
    m_dialogsInstalled = true;
}

// Standard error always gets the reason; a box is added only when there is a display and the open
// showed nothing itself.
void COrlinDICOMApp::SayCommandLineFailure(const QString& reason, bool openSaidWhy)
{
    SayOnStandardError(reason);
    // Someone who started the program from a file manager reads no standard error; a reason the
    // open already gave in a box is not given twice.
    if (m_displayPresent && !openSaidWhy)
        ShowMessage(33797, reason + QStringLiteral("    "), MessageButtons::Ok, MessageIcon::Error);
}

// kBrowser gives true even when the DICOMDIR is refused, since OpenDicomdirFile says that itself;
// kDocument and kNone give false, as kDocument goes through OpenDocumentFile instead.
bool COrlinDICOMApp::OpenFromPlan(MCStartupPlan::Open open, const QString& path)
{
    if (open == MCStartupPlan::kBrowser) {
        OpenDicomdirFile(path);
        return true;
    }
    if (open == MCStartupPlan::kFirstSeries)
        return OpenFirstSeries(path) != nullptr;
    return false;
}

// ---- Documents ----

COrlinDICOMDoc* COrlinDICOMApp::NewDocument()
{
    // The application is the document's QObject parent, and m_documents holds a QPointer, so an
    // entry becomes null once its document is deleted.
    auto* document = new COrlinDICOMDoc(this);
    m_documents.emplace_back(document);
    // The document asks; it is closed once the operation that asked has returned.
    // The request may still wait when the document was closed another way meanwhile.
    connect(document, &COrlinDICOMDoc::closeRequested, this,
            [this, guarded = QPointer<COrlinDICOMDoc>(document)] { CloseDocument(guarded); }, Qt::QueuedConnection);
    // The whole path: the list's export starts in its folder.
    connect(document, &COrlinDICOMDoc::fileHeaderRequested, this,
            [document] { ShowElementList(document, document->GetPathName()); });
    // The report arrives as text and is shown in a modal dialog over the frame.
    connect(document, &COrlinDICOMDoc::fileInfoRequested, this, [this](const QString& report) {
        MCDlgFileInfo dialog(report, m_mainFrame.get());
        RunModal(dialog);
    });
    // A document made before the frame exists gets no child window.
    if (m_mainFrame)
        m_mainFrame->AddChildWindow(document);
    return document;
}

// Documents not in m_documents are ignored, so a second close request for one already closed does
// nothing.
void COrlinDICOMApp::CloseDocument(COrlinDICOMDoc* document)
{
    if (document == nullptr)
        return;
    const QPointer<COrlinDICOMDoc> guarded(document);
    if (std::find(m_documents.begin(), m_documents.end(), guarded) == m_documents.end())
        return;
    if (document->IsLoading()) {
        // Its load is below this call: the document gives it up and asks again when it returned.
        document->OnCloseDocument();
        return;
    }
    // Its loop ends with it (the loop's timer is the document's); the windows left get the pan
    // tool back unless another document's loop still runs, whose mode is then the one checked.
    const bool looping = document->IsCineRunning();
    // Removed from the list and its window before it is deleted, so neither holds a deleted
    // object.
    m_documents.erase(std::remove(m_documents.begin(), m_documents.end(), guarded), m_documents.end());
    if (m_mainFrame)
        m_mainFrame->RemoveChildWindow(document);
    delete document;
    // The first other document whose loop still runs, if any.
    const auto running = std::find_if(m_documents.begin(), m_documents.end(),
                                      [](const QPointer<COrlinDICOMDoc>& other) { return other && other->IsCineRunning(); });
    const bool othersLoop = running != m_documents.end();
    MCAppState& app = GetAppState();
    // Only a closed loop under the cine-running tool changes the tool. For example, with two loops
    // running, closing one switches cineMode to the other's and keeps the tool.
    const bool cineTool = looping && app.toolMode == kToolCineRunning;
    if (cineTool && othersLoop)
        app.cineMode = (*running)->GetCineMode();
    if (m_mainFrame)
        m_mainFrame->OnDocumentClosed();
    // Done after OnDocumentClosed, and only when no loop is left.
    if (cineTool && !othersLoop)
        app.SelectTool(kToolPan);
}

// Leaves out deleted documents and those whose close request is still queued.
std::vector<COrlinDICOMDoc*> COrlinDICOMApp::Documents() const
{
    std::vector<COrlinDICOMDoc*> documents;
    for (const QPointer<COrlinDICOMDoc>& document : m_documents)
        if (document && !document->IsCloseRequested())
            documents.push_back(document);
    return documents;
}

// An installed m_modalRunner takes the place of exec.
int COrlinDICOMApp::RunModal(QDialog& dialog)
{
    if (m_modalRunner)
        return m_modalRunner(dialog);
    return dialog.exec();
}

// ---- Opening ----

COrlinDICOMDoc* COrlinDICOMApp::LastOpen(const std::vector<QPointer<COrlinDICOMDoc>>& created) const
{
    // The newest document made that is still open and has frames: created [A with 3 frames, B with
    // 0, C close-requested] gives A.
    for (auto it = created.rbegin(); it != created.rend(); ++it)
        if (*it && !(*it)->IsCloseRequested() && (*it)->GetSeries().GetFrameCount() > 0)
            return *it;
    return nullptr;
}

// Returns true only when every series reached had nothing to show and nothing was cancelled: three
// series, all empty, give true, while a model with no series gives false, because n stays 0. A
// first pass counts the series to set the progress range.
bool COrlinDICOMApp::RunSeriesLoop(const CDicomDir& model, std::vector<QPointer<COrlinDICOMDoc>>& created, bool folder)
{
    int count = 0;
    for (size_t p = 0; p < model.GetPatientCount(); ++p)
        if (const CDicomDirPatient* patient = model.GetPatient(p))
            for (size_t s = 0; s < patient->GetStudyCount(); ++s)
                if (const CDicomDirStudy* study = patient->GetStudy(s))
                    count += int(study->GetSeriesCount());
    std::unique_ptr<IProgress> progress =
        CreateProgress(folder ? ProgressKind::WaitForFolder : ProgressKind::WaitForDicomDir);
    progress->SetRange(IProgress::kOuter, count + 1);
    progress->SetPosition(IProgress::kOuter, 0);
    progress->SetText(IProgress::kOuter, QStringLiteral("Open Series"));
    progress->SetText(IProgress::kInner, QStringLiteral("Open Files"));
    int n = 0;
    int nothingToShow = 0;
    bool closedWhileLoading = false;
    for (size_t p = 0; p < model.GetPatientCount() && !progress->IsCancelled(); ++p) {
        const CDicomDirPatient* patient = model.GetPatient(p);
        for (size_t s = 0; patient && s < patient->GetStudyCount() && !progress->IsCancelled(); ++s) {
            const CDicomDirStudy* study = patient->GetStudy(s);
            for (size_t r = 0; study && r < study->GetSeriesCount() && !progress->IsCancelled(); ++r) {
                // n counts each series reached, including those without images, so that
                // nothingToShow == n means none showed anything.
                ++n;
                progress->SetPosition(IProgress::kOuter, n);
                // For example "Open Series 2 from 5".
                progress->SetText(IProgress::kOuter, QString::asprintf("Open Series %d from %d", n, count));
                progress->PumpWaitingMessages();
                // Pumping can let the user press Cancel, so it is checked again before any work on
                // this series.
                if (progress->IsCancelled())
                    break;
                // A series without an image is said, and gets no window.
                if (COrlinDICOMDoc::TellIfNothingListed(model, std::uint32_t(p), std::uint32_t(s), std::uint32_t(r))) {
                    ++nothingToShow;
                    continue;
                }
                if (COrlinDICOMDoc* document = NewDocument()) {
                    const QPointer<COrlinDICOMDoc> guarded(document);
                    // Every document made is recorded, even one that fails; LastOpen picks out the
                    // ones that opened.
                    created.emplace_back(document);
                    // The load pumps messages, so the document may be deleted meanwhile; guarded
                    // is tested before any use after the call.
                    if (!document->LoadSeriesFromDicomdir(progress.get(), model, std::uint32_t(p), std::uint32_t(s),
                                                          std::uint32_t(r))
                        && guarded) {
                        if (guarded->FoundNothingToShow())
                            ++nothingToShow;
                        // Closed by the user while it loaded: given up, as Cancel gives it up.
                        else if (guarded->WasClosedWhileLoading())
                            closedWhileLoading = true;
                    }
                }
                progress->BringToTop();
                progress->PumpWaitingMessages();
            }
        }
    }
    // Left for the caller: OpenFailureReason and the command-line path both read it after the
    // loop.
    m_openCancelled = progress->IsCancelled() || closedWhileLoading;
    return n > 0 && nothingToShow == n && !m_openCancelled;
}

COrlinDICOMDoc* COrlinDICOMApp::OpenDocumentFile(const QString& path)
{
    return OpenDocumentFile(path, nullptr);
}

// m_opening counts the OpenDocumentFile calls in progress; a document may also be loading on its
// own, for example inside the DICOMDIR browser.
bool COrlinDICOMApp::IsLoading() const
{
    return m_opening > 0 || std::any_of(m_documents.begin(), m_documents.end(), [](const QPointer<COrlinDICOMDoc>& d) {
               return d && d->IsLoading();
           });
}

QString COrlinDICOMApp::StillLoadingReason()
{
    return QStringLiteral("another file is still loading; open it again once that load has ended");
}

// With an empty path the text repeats the file-failure wording without a name.
void COrlinDICOMApp::TellStillLoading(const QString& path)
{
    // Told, not asked: the load it speaks of goes on while the box is up. Without a file (a key
    // that would have asked for one), the drop's words without its name.
    const QString text = path.isEmpty() ? QStringLiteral("Could not open file    \n\n") + AsReasonClause(StillLoadingReason())
                                        : CouldNotOpenText(path, StillLoadingReason());
    TellMessage(33797, text, MessageIcon::Error);
}

// Resets the per-open state first, so every return leaves it describing this call. A refusal while
// loading comes before m_opening is raised, and leaves only m_openRefusal set.
COrlinDICOMDoc* COrlinDICOMApp::OpenDocumentFile(const QString& path, const CDicomHeader* header)
{
    const QFileInfo info(path);
    std::vector<QPointer<COrlinDICOMDoc>> created;
    m_openFoundNothingToShow = false;
    m_openCancelled = false;
    m_openRefusal.clear();
    if (IsLoading()) {
        m_openRefusal = StillLoadingReason();
        return nullptr;
    }
    ++m_opening;
    // Lowers the count on each of the returns below.
    const auto opened = qScopeGuard([this] { --m_opening; });
    if (info.isDir()) {
        CDicomDir model;
        {
            WaitCursor wait;
            model.ImportFolder(path, false, QString());
        }
        // What the folder's series could not open or show is said in one message naming each file
        // with its reason: the route's own (a drop, several files chosen), or one made here. Its
        // files that joined no series are named there too.
        std::optional<RefusedPixelsCollector> collector;
        if (!RefusedPixelsCollector::Active())
            collector.emplace();
        // true picks the folder's progress kind.
        m_openFoundNothingToShow = RunSeriesLoop(model, created, true);
        // After a cancel, the files left out are not named and no refusal is recorded, so
        // OpenFailureReason gives an empty reason.
        if (!m_openCancelled) {
            std::vector<RefusedFile> leftOut;
            for (const OpenProblem& file : FolderFilesLeftOut(model))
                leftOut.push_back({file.path, file.reason});
            TellRefusedFiles(leftOut);
            // A folder with no patients gets the no-series reason; one with series that still
            // opened nothing gets the other reason. An all-empty folder keeps
            // m_openFoundNothingToShow instead.
            if (LastOpen(created) == nullptr && !m_openFoundNothingToShow)
                m_openRefusal = model.GetPatientCount() == 0 ? FolderWithoutSeriesReason() : FolderNothingOpenedReason();
        }
        // Said here only when this call made the collector; an outer route's collector says them
        // itself.
        if (collector) {
            std::vector<OpenProblem> problems;
            TakeCollectedProblems(*collector, problems);
            SayOpenProblems(problems);
        }
        return LastOpen(created);
    }
    // A file named as a DICOMDIR opens all its series here, not the browser; no collector is made
    // on this route.
    if (IsDicomdirFileName(info.fileName())) {
        CDicomDir model;
        {
            WaitCursor wait;
            model.Load(FolderPart(path), info.fileName());
        }
        m_openFoundNothingToShow = RunSeriesLoop(model, created);
        return LastOpen(created);
    }
    // A single file: the document is made and shown before it is read.
    COrlinDICOMDoc* document = NewDocument();
    // A header already read is passed on so the file's header is not read twice.
    if (!document->OnOpenDocument(path, header)) {
        // Read before CloseDocument deletes the document.
        m_openRefusal = document->PictureRefusal();
        m_openCancelled = document->WasOpenCancelled();
        CloseDocument(document);
        return nullptr;
    }
    // Its window was shown before the file was read: laid out now for the frames that loaded,
    // with the zoom policy.
    if (IDocumentView* view = document->GetView())
        view->OnDocumentChanged(1);
    // Only a single file enters the recent list; folders and DICOMDIR opens do not.
    AddToRecentFileList(path);
    if (m_mainFrame) {
        m_mainFrame->OnActiveDocumentChanged(document);
        m_mainFrame->UpdateDocumentLists();
    }
    return document;
}

// Refused while any load runs. An unreadable file and any file kind other than the one this check
// accepts both get the same message.
void COrlinDICOMApp::OpenDicomdirFile(const QString& path)
{
    if (IsLoading()) {
        TellStillLoading(path);
        return;
    }
    auto file = std::make_unique<CDicomFile>();
    bool read = false;
    {
        WaitCursor wait;
        read = file->ReadDicomDir(path);
    }
    if (!read || file->GetFileKind() != 3) {
        ShowMessage(33770, QStringLiteral("Invalid DICOMDIR file.      "), MessageButtons::Ok, MessageIcon::Error);
        return;
    }
    {
        // A browser that is not usable is not shown, and nothing more is said here.
        MCDlgOpenDicomdir browser(*this, FolderPart(path), file.get(), m_mainFrame.get());
        if (browser.IsUsable())
            RunModal(browser);
        WaitCursor wait;
    }
}

// Replaces any earlier preload, so only the last path given is kept.
void COrlinDICOMApp::PreloadDicomdir(const QString& dicomdirPath)
{
    m_preload = std::make_unique<startup::DicomdirPreload>(dicomdirPath);
}

// Handed over once, and only for exactly the same path string; after that a call loads from disk
// again.
std::unique_ptr<CDicomDir> COrlinDICOMApp::TakePreloadedDicomdir(const QString& dicomdirPath)
{
    if (!m_preload || m_preload->Path() != dicomdirPath)
        return nullptr;
    std::unique_ptr<CDicomDir> model = m_preload->Take();
    m_preload.reset();
    return model;
}

// Opens patient 0, study 0, series 0 with hidden progress. Returns null when the series lists
// nothing, or when the document was closed, asked to close, or got no frames; any document still
// there is closed first.
COrlinDICOMDoc* COrlinDICOMApp::OpenFirstSeries(const QString& dicomdirPath)
{
    std::unique_ptr<CDicomDir> model;
    {
        WaitCursor wait;
        StartupMark("dicomdir-load");
        model = TakePreloadedDicomdir(dicomdirPath);
        if (!model) {
            model = std::make_unique<CDicomDir>();
            model->Load(FolderPart(dicomdirPath), QFileInfo(dicomdirPath).fileName());
        }
    }
    if (COrlinDICOMDoc::TellIfNothingListed(*model, 0, 0, 0))
        return nullptr;
    StartupMark("new-document");
    COrlinDICOMDoc* document = NewDocument();
    MCHiddenProgress progress;
    QPointer<COrlinDICOMDoc> guarded(document);
    StartupMark("series-load");
    document->LoadSeriesFromDicomdir(&progress, *model, 0, 0, 0);
    StartupMark("series-loaded");
    if (!guarded || guarded->IsCloseRequested() || guarded->GetSeries().GetFrameCount() == 0) {
        if (guarded)
            CloseDocument(guarded);
        return nullptr;
    }
    return document;
}

// The document is returned whether or not its load succeeded; the caller checks it.
COrlinDICOMDoc* COrlinDICOMApp::OpenSeriesInNewDocument(const CDicomDir& model, std::uint32_t patient,
                                                        std::uint32_t study, std::uint32_t series, IProgress* progress)
{
    if (COrlinDICOMDoc::TellIfNothingListed(model, patient, study, series))
        return nullptr;
    COrlinDICOMDoc* document = NewDocument();
    document->LoadSeriesFromDicomdir(progress, model, patient, study, series);
    return document;
}

// Delegates to the global writer.
int COrlinDICOMApp::CreateDicomdirForFolder(const QString& folder)
{
    // One writer serves the application and the browser's copy.
    return ::CreateDicomdirForFolder(folder);
}

namespace
{
// Profile section holding the entries File1 to File6.
const QString kRecentSection = QStringLiteral("Recent File List");
// Matches the six recent-file command ids that OpensAFile accepts.
constexpr int kRecentCount = 6;
} // namespace

// Empty entries are skipped, so the indices of the list that is returned run without gaps.
QStringList COrlinDICOMApp::RecentFiles() const
{
    QStringList files;
    for (int i = 1; i <= kRecentCount; ++i) {
        const QString path = GetProfileString(kRecentSection, QStringLiteral("File%1").arg(i));
        if (!path.isEmpty())
            files << path;
    }
    return files;
}

// Moves the path to the front with no duplicate, keeps six and blanks the rest: [a, b, c] with b
// added gives [b, a, c], and File4 to File6 are written empty. The comparison uses the absolute
// path.
void COrlinDICOMApp::AddToRecentFileList(const QString& path)
{
    const QString full = QFileInfo(path).absoluteFilePath();
    QStringList files = RecentFiles();
    files.removeAll(full);
    files.prepend(full);
    for (int i = 1; i <= kRecentCount; ++i)
        WriteProfileString(kRecentSection, QStringLiteral("File%1").arg(i), i <= files.size() ? files[i - 1] : QString());
}

// index counts into the gap-free list from RecentFiles. A failed open drops the entry and rewrites
// the six keys; a cancelled one keeps it.
bool COrlinDICOMApp::OpenRecentFile(int index)
{
    QStringList files = RecentFiles();
    if (index < 0 || index >= files.size())
        return false;
    // The file stays in the list: it did not fail.
    if (IsLoading()) {
        TellStillLoading(files[index]);
        return false;
    }
    const QString path = files[index];
    {
        // Scoped to the open alone, so its failure is said after the list is updated.
        const OpenFailureSaidAfter saidBelow;
        if (OpenDocumentFile(path) != nullptr)
            return true;
    }
    if (m_openCancelled)
        return false;
    files.removeAt(index);
    for (int i = 1; i <= kRecentCount; ++i)
        WriteProfileString(kRecentSection, QStringLiteral("File%1").arg(i), i <= files.size() ? files[i - 1] : QString());
    ShowMessage(33797, CouldNotOpenText(path, OpenFailureReason(path)), MessageButtons::Ok, MessageIcon::Error);
    return false;
}

// Reads the state left by the last open, in this order: a cancel gives an empty reason, then
// nothing to show, then a recorded refusal, and only then the path itself is looked at.
QString COrlinDICOMApp::OpenFailureReason(const QString& path) const
{
    if (m_openCancelled)
        return QString();
    if (m_openFoundNothingToShow)
        return NothingToShowReason();
    if (!m_openRefusal.isEmpty())
        return AsReasonClause(m_openRefusal);
    if (QFileInfo(path).isDir())
        return NotReadableReason();
    // A name that leads nowhere, or to a file that cannot be read, says so in the system's words.
    if (const QString problem = FileProblem(path); !problem.isEmpty())
        return problem;
    // A DICOM file of a waveform, a report or other data is one, only without an image.
    CDicomHeader header;
    // A header that reads, yet is neither an image nor a DICOMDIR, names the lack of an image.
    if (header.ReadHeader(path) && header.GetFileKind() != CDicomHeader::KindImage
        && header.GetFileKind() != CDicomHeader::KindDicomDir)
        return QStringLiteral("it holds no image");
    if (!header.GetReadRefusal().isEmpty())
        return header.GetReadRefusal();
    return NotReadableReason();
}

// While a load runs, every path is named with the still-loading reason in a message that does not
// wait. Otherwise the problems are said first, and the browsers open after them unless the user
// cancelled.
void COrlinDICOMApp::OpenFiles(const QStringList& paths, const std::function<COrlinDICOMDoc*(const QString&)>& open)
{
    if (IsLoading()) {
        // Nothing of them opens, a disc's browser neither; each is named.
        std::vector<OpenProblem> refused;
        for (const QString& path : paths)
            refused.push_back({path, StillLoadingReason(), QString()});
        SayOpenProblems(refused, true);
        return;
    }
    const OpenedNames opened = OpenEachName(paths, open);
    SayOpenProblems(opened.problems);
    if (opened.cancelled)
        return;
    for (const QString& dicomdir : opened.browsers)
        OpenDicomdirFile(dicomdir);
}

// Sorts each name into a browser to open later or an open done now, and gathers the problems in
// the order they are to be said.
COrlinDICOMApp::OpenedNames COrlinDICOMApp::OpenEachName(const QStringList& paths,
                                                         const std::function<COrlinDICOMDoc*(const QString&)>& open)
{
    OpenedNames opened;
    // The pixels a file cannot show are said with the rest, not one box per file meanwhile,
    // and a file that does not open only there.
    RefusedPixelsCollector refusedPixels;
    const OpenFailureSaidAfter saidBelow;
    std::vector<OpenProblem>& problems = opened.problems;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // A disc opens in the browser, as it does from the command line.
        const QString dicomdir = info.isDir() ? FindDiscDicomdir(path)
                                              : (IsDicomdirFileName(info.fileName()) ? path : QString());
        if (!dicomdir.isEmpty()) {
            opened.browsers << dicomdir;
            continue;
        }
        // The caller's open when given, such as one reusing a header the chooser already read.
        const COrlinDICOMDoc* document = open ? open(path) : OpenDocumentFile(path);
        const std::size_t before = problems.size();
        TakeCollectedProblems(refusedPixels, problems);
        // A cancel stops the whole drop or selection.
        if (m_openCancelled) {
            opened.cancelled = true;
            break;
        }
        // A folder that did not open is said before the files of it that did not.
        if (document == nullptr)
            problems.insert(problems.begin() + std::ptrdiff_t(before), {path, OpenFailureReason(path), QString()});
    }
    return opened;
}

QString COrlinDICOMApp::GetLastFolder() const
{
    // The home folder until a folder has been saved.
    return GetProfileString(kSettings, kWorkingDirectory, QDir::homePath());
}

void COrlinDICOMApp::SetLastFolder(const QString& folder)
{
    // An empty folder leaves the saved one as it is.
    if (!folder.isEmpty())
        WriteProfileString(kSettings, kWorkingDirectory, folder);
}

// Several files may be chosen; the folder of the last one chosen becomes the next starting folder.
void COrlinDICOMApp::OnFileOpen()
{
    FileChooserRequest request;
    request.kind = FileChooserRequest::OpenFiles;
    request.id = cmd::kFileOpen;
    request.folder = GetLastFolder();
    request.filters = MCFileDialog::OpenFileFilters();
    request.filterNamesOnly = true;
    const FileChooserResult chosen = ChooseFile(request);
    if (!chosen.accepted || chosen.paths.isEmpty())
        return;
    SetLastFolder(QFileInfo(chosen.paths.back()).path());
    // The header the dialog's preview read is not read again.
    OpenFiles(chosen.paths, [&chosen, this](const QString& path) {
        // Only the file the preview read gets its header; every other file is read from disk.
        return OpenDocumentFile(path, path == chosen.headerPath ? chosen.header.get() : nullptr);
    });
}

void COrlinDICOMApp::OnOpenDicomdir()
{
    FileChooserRequest request;
    request.kind = FileChooserRequest::OpenFile;
    request.id = cmd::kOpenDicomdir;
    request.folder = GetLastFolder();
    request.filters = {MCFileDialogSimple::DicomdirFilter()};
    request.filterNamesOnly = true;
    const FileChooserResult chosen = ChooseFile(request);
    if (!chosen.accepted || chosen.path().isEmpty())
        return;
    // Events left waiting after the chooser are handled before the DICOMDIR is read.
    PumpWaitingMessages();
    SetLastFolder(QFileInfo(chosen.path()).path());
    OpenDicomdirFile(chosen.path());
}
