#pragma once

#include "services/MCAppState.h"
#include "shell/FileProblem.h"
#include "shell/MCStartupPlan.h"
#include "shell/MCToolCommands.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class CDicomDir;
class CDicomHeader;
class CMainFrame;
class DesktopUrlOpener;
class IDocumentDialogs;
class MCAppCommands;
class MCDocumentDialogsUi;
class MCWindowPresetList;
class QProcessStarter;
class COrlinDICOMDoc;
class CSettingsStore;
namespace startup
{
class DicomdirPreload;
}
class IProgress;
class MCUserOptions;
class QDialog;

// The application object: starts the program, holds the application-wide state (tool, zoom policy,
// display switches, tool fonts), owns the options and the documents, and opens files, folders and
// DICOMDIRs as documents. It works with the QApplication of the process, which must exist.
class COrlinDICOMApp : public QObject
{
    Q_OBJECT

public:
    // Runs a modal dialog; the program uses exec(), tests drive the dialog and return a result.
    using ModalRunner = std::function<int(QDialog& dialog)>;

    explicit COrlinDICOMApp(QObject* parent = nullptr);
    ~COrlinDICOMApp() override;

    static COrlinDICOMApp* Instance();

    // Start-up with the arguments after the program name, the folder relative names are read
    // against, and the settings store (null: the user's store). False ends the program; the
    // reason is then on standard error.
    bool InitInstance(const QStringList& arguments, const QString& startFolder, CSettingsStore* store = nullptr);

    CMainFrame* GetMainFrame() const { return m_mainFrame.get(); }
    // The program's folder and the per-user folder of "custwin.dat", each ending in "/".
    static QString GetProgramFolder();
    static QString GetSettingsFolder();
    const MCStartupPlan& GetStartupPlan() const { return m_plan; }
    MCAppState& AppState() { return m_appState; }
    MCShellState& ShellState() { return m_shellState; }
    MCToolCommands& ToolCommands() { return *m_toolCommands; }
    MCAppCommands& AppCommands() { return *m_appCommands; }
    MCWindowPresetList& WindowPresets() { return *m_windowPresets; }
    // The status the program ends with when InitInstance returned false.
    int ExitStatus() const { return m_exitStatus; }

    // ---- Opening ----
    // A folder or DICOMDIR opens one document per series; anything else one document. Returns
    // the last document this call created that is still open, or null.
    COrlinDICOMDoc* OpenDocumentFile(const QString& path);
    // The same for a file whose DICOM header the caller already read (null: none), which is then
    // not read a second time.
    COrlinDICOMDoc* OpenDocumentFile(const QString& path, const CDicomHeader* header);
    // Why the last OpenDocumentFile(path) opened nothing, as a reason clause; empty when the user
    // cancelled it.
    QString OpenFailureReason(const QString& path) const;
    bool OpenWasCancelled() const { return m_openCancelled; }
    // What one File > Open selection or one drop names: files and folders open first (through `open`,
    // OpenDocumentFile when empty), then the browser of each DICOMDIR file and of each folder that
    // holds a disc's DICOMDIR. What did not open and what cannot be shown is said once they are
    // open, in one message; a cancel says nothing and opens nothing more.
    void OpenFiles(const QStringList& paths, const std::function<COrlinDICOMDoc*(const QString&)>& open = {});
    // The DICOMDIR browser on a DICOMDIR file, modal; "Invalid DICOMDIR file." when it cannot be read.
    void OpenDicomdirFile(const QString& path);
    // Whether a file, folder or series is being opened. Loads run inside one another's event
    // pumps, so a second open would hold the first up until it ended: no route opens anything
    // meanwhile, and each says so (the menu entries are greyed).
    bool IsLoading() const;
    // The reason a route gives for what it did not open during a load.
    static QString StillLoadingReason();
    // Says, without waiting for the answer, that the file (none: a file to be chosen) does not
    // open while another loads.
    static void TellStillLoading(const QString& path);
    // The first series of a DICOMDIR, no browser.
    COrlinDICOMDoc* OpenFirstSeries(const QString& dicomdirPath);
    COrlinDICOMDoc* OpenSeriesInNewDocument(const CDicomDir& model, std::uint32_t patient, std::uint32_t study,
                                            std::uint32_t series, IProgress* progress);
    // Writes the DICOMDIR of a folder (with its subfolders): 1 written, 0 failed, -2 no DICOM file.
    int CreateDicomdirForFolder(const QString& folder);
    // The document template: a new empty document with its child window, shown.
    COrlinDICOMDoc* NewDocument();
    // Closes a document and its child window now (never call from inside the document).
    void CloseDocument(COrlinDICOMDoc* document);
    std::vector<COrlinDICOMDoc*> Documents() const;

    // Commands 57601 and 33061.
    void OnFileOpen();
    void OnOpenDicomdir();
    // The recent-file list, newest first (at most six).
    QStringList RecentFiles() const;
    void AddToRecentFileList(const QString& path);
    // Command 57616 + i: opens recent file i; a file that no longer opens leaves the list.
    bool OpenRecentFile(int index);
    QString GetLastFolder() const;
    void SetLastFolder(const QString& folder);

    void SetModalRunner(ModalRunner runner) { m_modalRunner = std::move(runner); }
    // The layout file read at start; empty: "config02.xml" in the program's folder.
    void SetLayoutFilePath(const QString& path) { m_layoutFilePath = path; }
    int RunModal(QDialog& dialog);
    // Whether a person can see a window: a command-line open that fails is then also told in a
    // message box. Taken from the platform (not "offscreen" or "minimal").
    void SetDisplayPresent(bool present) { m_displayPresent = present; }

private:
    // The dialogs of the lower layers, over the main window; taken back when the application goes.
    void InstallDialogs();
    // Opens each series of the model (a DICOMDIR's, or a folder's) in a new document; true when it
    // tried at least one and every one it tried held nothing to show (each said so).
    bool RunSeriesLoop(const CDicomDir& model, std::vector<QPointer<COrlinDICOMDoc>>& created, bool folder = false);
    COrlinDICOMDoc* LastOpen(const std::vector<QPointer<COrlinDICOMDoc>>& created) const;
    bool OpenFromPlan(MCStartupPlan::Open open, const QString& path);
    // Reads the DICOMDIR whose first series start-up opens on another thread, while the main
    // window is built; OpenFirstSeries takes the result for that path (once) or reads it itself.
    void PreloadDicomdir(const QString& dicomdirPath);
    std::unique_ptr<CDicomDir> TakePreloadedDicomdir(const QString& dicomdirPath);
    void SayCommandLineFailure(const QString& reason, bool openSaidWhy);
    bool ClosedWhileOpening();
    // What opening the names of one selection or drop came to: what did not open or cannot be
    // shown, the DICOMDIRs left for their browsers, and whether the user cancelled.
    struct OpenedNames
    {
        std::vector<OpenProblem> problems;
        QStringList browsers;
        bool cancelled = false;
    };
    OpenedNames OpenEachName(const QStringList& paths, const std::function<COrlinDICOMDoc*(const QString&)>& open);

    std::unique_ptr<CSettingsStore> m_ownStore;
    std::unique_ptr<MCUserOptions> m_options;
    MCAppState m_appState;
    MCShellState m_shellState;
    std::unique_ptr<MCToolCommands> m_toolCommands;
    std::unique_ptr<CMainFrame> m_mainFrame;
    std::vector<QPointer<COrlinDICOMDoc>> m_documents;
    // The last OpenDocumentFile was of a folder or DICOMDIR whose series all held nothing to show.
    bool m_openFoundNothingToShow = false;
    // The user gave the last OpenDocumentFile up (Cancel of its progress, or a close): nothing to say.
    bool m_openCancelled = false;
    // Opens running now (their documents may not be loading between two series).
    int m_opening = 0;
    // Why the last OpenDocumentFile refused a picture file for what its picture would cost; empty
    // when it did not.
    QString m_openRefusal;
    MCStartupPlan m_plan;
    ModalRunner m_modalRunner;
    bool m_displayPresent = false;
    QString m_layoutFilePath;
    MCUserOptions* m_previousOptions = nullptr;
    MCAppState* m_previousState = nullptr;
    CSettingsStore* m_previousStore = nullptr;
    bool m_servicesInstalled = false;
    int m_exitStatus = 1;
    std::unique_ptr<MCWindowPresetList> m_windowPresets;
    MCWindowPresetList* m_previousPresets = nullptr;
    std::unique_ptr<DesktopUrlOpener> m_urlOpener;
    std::unique_ptr<QProcessStarter> m_processStarter;
    std::unique_ptr<MCAppCommands> m_appCommands;
    std::unique_ptr<MCDocumentDialogsUi> m_documentDialogs;
    IDocumentDialogs* m_previousDocumentDialogs = nullptr;
    std::function<void(COrlinDICOMDoc*, const QString&)> m_previousElementList;
    bool m_dialogsInstalled = false;
    std::unique_ptr<startup::DicomdirPreload> m_preload;
};
