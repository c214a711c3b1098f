#pragma once

#include <QString>

#include <memory>
#include <thread>

class CDicomDir;

// Start-up work that the toolkit would otherwise do on the main thread the first time it is
// needed, started early on other threads so that it runs beside the main thread's own work
// (the X connection, building the main window). Only the program's main() starts it; without it
// every wait below returns at once.
namespace startup
{
// Reads fontconfig's configuration and font list (the first font the window uses needs them).
// Call before the QApplication is made: it then runs while the display is being connected.
void StartFontConfiguration();
// Waits for the above; call before the first font is used, so the work is not done twice.
void WaitForFontConfiguration();
// Loads Qt's image format plugins, which the first picture file read (the style's toolbar
// extension arrows) loads one by one otherwise. Call once the QApplication exists.
void StartImagePlugins();
// Waits for everything started; call before the QApplication goes.
void FinishAll();
} // namespace startup

namespace startup
{
// Reads a DICOMDIR into a directory model on its own thread; the model is only read there and
// handed over whole, so nothing else touches it meanwhile.
class DicomdirPreload
{
public:
    explicit DicomdirPreload(const QString& dicomdirPath);
    DicomdirPreload(const DicomdirPreload&) = delete;
    DicomdirPreload& operator=(const DicomdirPreload&) = delete;
    ~DicomdirPreload();

    const QString& Path() const { return m_path; }
    // Waits for the read; the model, once (null after).
    std::unique_ptr<CDicomDir> Take();

private:
    QString m_path;
    std::unique_ptr<CDicomDir> m_model;
    std::thread m_thread;
};
} // namespace startup
