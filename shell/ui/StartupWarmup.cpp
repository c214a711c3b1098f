#include "shell/ui/StartupWarmup.h"

#include "dicom/CDicomDir.h"
#include "platform/StartupTrace.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImageReader>

#include <fontconfig/fontconfig.h>

#include <thread>

namespace startup
{
namespace
{
std::thread g_fonts;
std::thread g_plugins;

void Join(std::thread& thread)
{
    if (thread.joinable())
        thread.join();
}
} // namespace

void StartFontConfiguration()
{
    if (!g_fonts.joinable())
        g_fonts = std::thread([] { FcInit(); });
}

void WaitForFontConfiguration()
{
    Join(g_fonts);
}

void StartImagePlugins()
{
    if (g_plugins.joinable())
        return;
    g_plugins = std::thread([] {
        // A reader asked for a named format offers the data to every plugin before its own
        // handler: the empty data is read by none, but every plugin is loaded.
        QByteArray nothing;
        QBuffer buffer(&nothing);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "png");
        reader.canRead();
    });
}

void FinishAll()
{
    Join(g_fonts);
    Join(g_plugins);
}
} // namespace startup

namespace startup
{
DicomdirPreload::DicomdirPreload(const QString& dicomdirPath)
    : m_path(dicomdirPath), m_model(std::make_unique<CDicomDir>())
{
    const QFileInfo info(dicomdirPath);
    m_thread = std::thread([model = m_model.get(), folder = AppendBackslash(info.path()), name = info.fileName()] {
        model->Load(folder, name);
        StartupMark("dicomdir-read");
    });
}

DicomdirPreload::~DicomdirPreload()
{
    if (m_thread.joinable())
        m_thread.join();
}

std::unique_ptr<CDicomDir> DicomdirPreload::Take()
{
    if (m_thread.joinable())
        m_thread.join();
    return std::move(m_model);
}
} // namespace startup
