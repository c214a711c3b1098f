/*
 * Maps command ids to compiled-in pictures and supplies icons for actions, the program and pane
 * tabs. A fixed table pairs each id with a resource name. LoadPicture turns a resource of raw
 * premultiplied pixels into an icon with one pixmap per size in kSides. CommandIcon wraps the name
 * in an icon engine that reads the resource only when the icon is first drawn or queried.
 * PaneTabIcons watches the main window's tab bars and copies each dock pane's window icon onto its
 * tab after a paint.
 */
#include "shell/ui/CommandIcons.h"

#include "shell/CommandIds.h"

#include <QAction>
#include <QChildEvent>
#include <QDockWidget>
#include <QIconEngine>
#include <QMainWindow>
#include <QTabBar>
#include <QTimer>
#include <QImage>
#include <QPixmap>
#include <QResource>

#include <array>
#include <cstring>

namespace commandicons
{
namespace
{
// One table row: a command id and the resource name of its picture. The names are string literals,
// so the pointers stay valid for the whole run.
struct Picture
{
    int id;
    const char* name;
};

// Pictures named "tango-*" come from the Tango icon theme; the others are drawn for this program
// (scripts/make-command-icons).
const Picture kPictures[] = {
    {cmd::kFileOpen, "tango-document-open"},
    {cmd::kOpenDicomdir, "tango-media-optical"},
    {cmd::kFilePrint, "tango-document-print"},
    {cmd::kFilePrintPreview, "tango-document-print-preview"},
    {cmd::kFileClose, "file-close"},
    {cmd::kAppAbout, "tango-help-browser"},
    {cmd::kEditWindow, "edit-window"},
    {cmd::kTileWindow, "tile-window"},
    {cmd::kFullScreen, "tango-view-fullscreen"},
    {cmd::kUndo, "tango-edit-undo"},
    {cmd::kRedo, "tango-edit-redo"},
    {cmd::kCopyImage, "tango-edit-copy"},
    {cmd::kCopyAnnotatedImage, "copy-annotated"},
    {cmd::kViewFileHeader, "tango-document-properties"},
    {cmd::kToggleOverlayText, "overlay-text"},
    {cmd::kToggleAnnotations, "annotation-objects"},
    {cmd::kToggleMeasurements, "measurements"},
    {cmd::kToolPan, "tool-pan"},
    {cmd::kToolLevelWindow, "tool-level-window"},
    {cmd::kToolZoomInOut, "tool-zoom-in-out"},
    {cmd::kToolZoomWindow, "tool-zoom-window"},
    {cmd::kToolDynamicZoom, "tool-dynamic-zoom"},
    {cmd::kToolDistance, "tool-distance"},
    {cmd::kToolAngle, "tool-angle"},
    {cmd::kToolText, "tool-text"},
    {cmd::kToolArrow, "tool-arrow"},
    {cmd::kToolEraseAnnotation, "tool-erase"},
    {cmd::kToolMoveAnnotation, "tool-move"},
    {cmd::kApplyZoomToAll, "zoom-apply-all"},
    {cmd::kZoomIn, "zoom-in"},
    {cmd::kZoomOut, "zoom-out"},
    {cmd::kActualSize, "zoom-actual-size"},
    {cmd::kFitOnScreen, "zoom-fit-screen"},
    {cmd::kFitWidth, "zoom-fit-width"},
    {cmd::kFitHeight, "zoom-fit-height"},
    {cmd::kApplyProcessingToAll, "process-apply-all"},
    {cmd::kRotateLeft, "rotate-left"},
    {cmd::kRotateRight, "rotate-right"},
    {cmd::kFlipHorizontal, "flip-horizontal"},
    {cmd::kFlipVertical, "flip-vertical"},
    {cmd::kViewDicomdir, "dicomdir-view"},
    {cmd::kFirstPatient + 0, "first-patient"},
    {cmd::kFirstPatient + 1, "previous-patient"},
    {cmd::kFirstPatient + 2, "next-patient"},
    {cmd::kFirstPatient + 3, "last-patient"},
    {cmd::kFirstPatient + 4, "first-study"},
    {cmd::kFirstPatient + 5, "previous-study"},
    {cmd::kFirstPatient + 6, "next-study"},
    {cmd::kFirstPatient + 7, "last-study"},
    {cmd::kFirstPatient + 8, "first-series"},
    {cmd::kFirstPatient + 9, "previous-series"},
    {cmd::kFirstPatient + 10, "next-series"},
    {cmd::kFirstPatient + 11, "last-series"},
    {cmd::kFirstFrame, "tango-go-first"},
    {cmd::kPreviousFrame, "tango-go-previous"},
    {cmd::kNextFrame, "tango-go-next"},
    {cmd::kLastFrame, "tango-go-last"},
    {cmd::kCinePlay, "cine-play"},
    {cmd::kCineReverse, "cine-reverse"},
    {cmd::kCineLoop, "cine-loop"},
    {cmd::kCineSweep, "cine-sweep"},
    {cmd::kCineFastForward, "cine-fast-forward"},
    {cmd::kCineRewind, "cine-rewind"},
    {cmd::kCineOptions, "cine-options"},
    {cmd::kApplyWindowToAll, "window-apply-all"},
    {cmd::kApplyDefaultWindowLevel, "window-default"},
    {cmd::kWindowPresets, "window-presets"},
    {cmd::kWindowLevelUndo, "tango-edit-undo"},
    {cmd::kWindowLevelRedo, "tango-edit-redo"},
    {cmd::kHelpLevelWindow, "help"},
    {cmd::kApplyAnnotationsToAll, "annotations-apply-all"},
    {cmd::kAnnotationUndo, "tango-edit-undo"},
    {cmd::kAnnotationRedo, "tango-edit-redo"},
    {cmd::kPaneThumbnails, "pane-thumbnails"},
    {cmd::kPaneDocuments, "pane-documents"},
    {cmd::kPaneDocumentList, "pane-document-list"},
    {cmd::kPaneDicomdir, "pane-dicomdir"},
    {cmd::kPaneAnnotations, "pane-annotations"},
    {cmd::kPaneLevelWindow, "pane-level-window"},
    {cmd::kPaneTilesLayout, "pane-tiles-layout"},
    {cmd::kPaneColorScheme, "pane-color-scheme"},
    {cmd::kPaneNavigation, "pane-navigation"},
};

// Linear search that returns the first row with the id. Several ids share a name (for example, the
// undo picture), but each id appears once.
const Picture* Find(int id)
{
    for (const Picture& picture : kPictures)
        if (picture.id == id)
            return &picture;
    return nullptr;
}

// The sizes toolbars, menus and tabs ask for; QIcon scales between them. The pictures were drawn
// at these sizes from their SVG when the program was built (tools/build/RenderPictures.cpp): one
// file a picture, the sizes one after the other, premultiplied ARGB32 pixels row after row.
constexpr std::array kSides{16, 20, 24, 32, 48};

// The sizes are read in the order of kSides, each as side × side × 4 bytes. For example, 16 gives
// 64-byte rows and 1024 bytes, and all five sizes need 1024 + 1600 + 2304 + 4096 + 9216 = 18240
// bytes. A shorter resource yields a null icon, even if earlier sizes were complete, while bytes
// past the end are ignored.
QIcon LoadPicture(const char* name)
{
    const QResource resource(QStringLiteral(":/pictures/%1.pic").arg(QLatin1String(name)));
    // A missing resource gives a null icon instead of an error.
    if (!resource.isValid())
        return {};
    const QByteArray pixels = resource.uncompressedData();
    qsizetype offset = 0;
    QIcon icon;
    for (int side : kSides) {
        const qsizetype rowBytes = qsizetype(side) * 4;
        if (pixels.size() < offset + rowBytes * side)
            return {};
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        // Copies row by row through scanLine, so the image's own line stride decides where each
        // row lands.
        for (int y = 0; y < side; ++y, offset += rowBytes)
            std::memcpy(image.scanLine(y), pixels.constData() + offset, size_t(rowBytes));
        // Each size becomes its own pixmap, so QIcon picks the nearest size and does not scale one
        // large picture.
        icon.addPixmap(QPixmap::fromImage(std::move(image)));
    }
    return icon;
}
} // namespace

// Returns the resource name as stored in the table, or an empty string for an id that is not
// listed.
QString PictureName(int id)
{
    const Picture* picture = Find(id);
    return picture ? QString::fromLatin1(picture->name) : QString();
}

namespace
{
// A command's picture, read on first use: the window makes a hundred commands with pictures at
// start-up, and most of them are only seen when a menu opens. Once read, the picture is an
// ordinary icon of all its sizes, and every call goes to it.
class DeferredPicture final : public QIconEngine
{
public:
    // Keeps the pointer into the table's literals and reads nothing until an icon call needs it.
    explicit DeferredPicture(const char* name) : m_name(name) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Draws the loaded icon centred in the rectangle.
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The scale goes on as the device pixel ratio, so high-density screens get pixmaps sized
        // for them.
        return Icon().pixmap(size, scale, mode, state);
    }
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override
    {
        // Reading first means an added pixmap joins the loaded sizes; the later read cannot
        // overwrite it.
        Icon().addPixmap(pixmap, mode, state);
    }
    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        Icon().addFile(fileName, size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().availableSizes(mode, state);
    }
    // Every listed picture is built into the program (the pictures' test reads each one): asking
    // whether there is one must not read it.
    bool isNull() override { return m_read && m_icon.isNull(); }
    // Names this engine type to Qt.
    QString key() const override { return QStringLiteral("DeferredPicture"); }
    // A copy made after the read shares the loaded icon and reads nothing more; one made before
    // reads on its own later.
    QIconEngine* clone() const override { return new DeferredPicture(*this); }

private:
    // Reads once, then returns the same icon. A failed read is also remembered, so a missing
    // resource is tried only once per engine.
    QIcon& Icon()
    {
        if (!m_read) {
            m_icon = LoadPicture(m_name);
            m_read = true;
        }
        return m_icon;
    }

    const char* m_name;
    QIcon m_icon;
    // Set even when the read fails, so isNull reports true only after a read that found nothing.
    bool m_read = false;
};
} // namespace

// The QIcon takes ownership of the engine. Unlisted ids get a plain null icon.
QIcon CommandIcon(int id)
{
    const Picture* picture = Find(id);
    return picture ? QIcon(new DeferredPicture(picture->name)) : QIcon();
}

// Read at once, not deferred; null when the resource is missing.
QIcon ProgramIcon()
{
    return LoadPicture("orlinview");
}

namespace
{
// Watches the frame for new tab bars and keeps their tabs' pictures those of their panes. The
// frame keeps the pane of a tab as the tab's data.
class PaneTabIcons : public QObject
{
public:
    // Parented to the frame, so it lives as long as the frame. It filters the frame's own events
    // and those of the tab bars that exist now.
    explicit PaneTabIcons(QMainWindow* frame) : QObject(frame), m_frame(frame)
    {
        frame->installEventFilter(this);
        for (QTabBar* bar : frame->findChildren<QTabBar*>(Qt::FindDirectChildrenOnly))
            bar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Tab bars the frame creates later receive the same filter as soon as they are added.
        if (watched == m_frame && event->type() == QEvent::ChildAdded) {
            if (auto* bar = qobject_cast<QTabBar*>(static_cast<QChildEvent*>(event)->child()))
                bar->installEventFilter(this);
        } else if (event->type() == QEvent::Paint) {
            // Before the bar draws: a tab without its picture gets it, after this paint.
            if (auto* bar = qobject_cast<QTabBar*>(watched); bar && NeedsPictures(bar))
                QTimer::singleShot(0, bar, [this, bar] { SetPictures(bar); });
        }
        // Never consumes an event: the bar still paints and the frame still sees its children.
        return QObject::eventFilter(watched, event);
    }

private:
    // The tab data holds a pane's address as a number. It is matched only against the frame's
    // current dock widgets, so the value is never used as a pointer on its own.
    QDockWidget* PaneOfTab(QTabBar* bar, int index) const
    {
        const auto id = bar->tabData(index).value<quintptr>();
        for (QDockWidget* pane : m_frame->findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
            if (quintptr(pane) == id)
                return pane;
        return nullptr;
    }
    // Compares cache keys, so a tab already showing its pane's icon causes no work.
    bool NeedsPictures(QTabBar* bar) const
    {
        for (int i = 0; i < bar->count(); ++i)
            if (QDockWidget* pane = PaneOfTab(bar, i); pane && bar->tabIcon(i).cacheKey() != pane->windowIcon().cacheKey())
                return true;
        return false;
    }
    void SetPictures(QTabBar* bar) const
    {
        // Checks each tab again because tabs may have moved between the paint and the timer. After
        // the icons are set the next paint finds nothing to do, so the repaint does not repeat.
        for (int i = 0; i < bar->count(); ++i)
            if (QDockWidget* pane = PaneOfTab(bar, i); pane && bar->tabIcon(i).cacheKey() != pane->windowIcon().cacheKey())
                bar->setTabIcon(i, pane->windowIcon());
    }

    QMainWindow* m_frame;
};
} // namespace

void ShowPaneIconsOnTabs(QMainWindow* frame)
{
    // Owned by the frame; each call adds a further watcher.
    new PaneTabIcons(frame);
}

void ApplyCommandIcon(QAction* action, int id)
{
    // The check does not read the picture, because a deferred icon reports null only after a
    // failed read. An unlisted id leaves the action's current icon as it is.
    const QIcon icon = CommandIcon(id);
    if (!icon.isNull())
        action->setIcon(icon);
}
} // namespace commandicons
