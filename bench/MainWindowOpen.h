#pragma once

// The real main window opening a file in this process: File > Open answered with one path, and the
// time of the view's first paint of a frame.

#include "common/FirstFramePaint.h"
#include "document/COrlinDICOMDoc.h"
#include "platform/CSettingsStore.h"
#include "services/FileChooser.h"
#include "shell/ui/COrlinDICOMApp.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QStringList>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace bench
{
// The offscreen platform unless the environment names one; before the application object is made.
inline void OffscreenUnlessNamed()
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// Answers File > Open with one path.
class OneFileChooser final : public IFileChooser
{
public:
    QString path;
    FileChooserResult Choose(const FileChooserRequest& request) override
    {
        FileChooserResult result;
        result.accepted = true;
        result.paths = QStringList{path};
        result.filterIndex = request.filterIndex;
        return result;
    }
};

// The view's first paint of a frame, and when it came.
struct FirstPaint : FirstFramePaint
{
    std::chrono::steady_clock::time_point at;
    FirstPaint()
    {
        onFirst = [this](COrlinDICOMView*) { at = std::chrono::steady_clock::now(); };
    }
};

// The application with its main window and no file (settings in memory, modal dialogs answered at
// once), File > Open answering `path` while it lives.
class MainWindowOpens
{
public:
    // False when the application did not start; it starts in `emptyFolder`, made here.
    bool Start(const QString& emptyFolder, const QString& path)
    {
        m_app.SetModalRunner([](QDialog&) { return 0; });
        QDir().mkpath(emptyFolder);
        if (!m_app.InitInstance({}, emptyFolder, m_store.get()))
            return false;
        m_chooser.path = path;
        m_previous = SetFileChooser(&m_chooser);
        m_chooserSet = true;
        return true;
    }
    ~MainWindowOpens()
    {
        if (m_chooserSet)
            SetFileChooser(m_previous);
    }

    COrlinDICOMApp& App() { return m_app; }

    // Closes what an iteration opened, outside its time.
    void CloseUntimed(benchmark::State& state, COrlinDICOMDoc* document)
    {
        state.PauseTiming();
        m_app.CloseDocument(document);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }

private:
    std::unique_ptr<CSettingsStore> m_store = CSettingsStore::CreateMemoryStore();
    COrlinDICOMApp m_app;
    OneFileChooser m_chooser;
    IFileChooser* m_previous = nullptr;
    bool m_chooserSet = false;
};
} // namespace bench
