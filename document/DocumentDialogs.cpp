/*
 * Holds the process-wide dialog object and clipboard sink that the header's functions read and
 * replace, owning neither of them. PutImageOnClipboard prefers an installed sink; without one it
 * uses the application clipboard, and only when the running application is a QGuiApplication.
 */
#include "document/DocumentDialogs.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cmath>

namespace {
IDocumentDialogs* g_dialogs = nullptr;
ClipboardSink g_clipboardSink = nullptr;
void* g_clipboardContext = nullptr;
} // namespace

bool IsCineFrameTime(double ms)
{
    // Both 0 and 10000 ms are accepted; NaN and infinity are not.
    return std::isfinite(ms) && ms >= 0.0 && ms <= 10000.0;
}

IDocumentDialogs* GetDocumentDialogs()
{
    return g_dialogs;
}

IDocumentDialogs* SetDocumentDialogs(IDocumentDialogs* dialogs)
{
    IDocumentDialogs* previous = g_dialogs;
    g_dialogs = dialogs;
    return previous;
}

void SetClipboardSink(ClipboardSink sink, void* context)
{
    g_clipboardSink = sink;
    g_clipboardContext = context;
}

bool PutImageOnClipboard(const QImage& image)
{
    if (image.isNull())
        return false;
    if (g_clipboardSink)
        return g_clipboardSink(image, g_clipboardContext);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return false;
    clipboard->setImage(image);
    return true;
}
