#pragma once

#include "view/MCViewModel.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class COrlinDICOMView;
class QScrollBar;

// The client window of a child frame: the image view with a ruler along the top and one along the
// left, the two scroll bars that pan the view and the size box between them.
class MCFolderFrame : public QWidget
{
    Q_OBJECT

public:
    explicit MCFolderFrame(QWidget* parent = nullptr);

    // The view becomes this frame's child (not owned here: Qt's parent owns it).
    void SetView(COrlinDICOMView* view);
    COrlinDICOMView* GetView() const { return m_view; }
    // Tile mode has no scroll bars.
    void SetDisplayModeSource(std::function<std::int32_t()> source) { m_displayMode = std::move(source); }

    void SetHorizontalRuler(bool on) { m_horizontalRuler = on; }
    void SetVerticalRuler(bool on) { m_verticalRuler = on; }
    bool HorizontalRuler() const { return m_horizontalRuler; }
    bool VerticalRuler() const { return m_verticalRuler; }

    // Places the view, the scroll bars and the size box for the current size.
    void LayOutClient();
    QRect GetHorizontalRulerRect() const;
    QRect GetVerticalRulerRect() const;
    // The zero of both rulers (this window's coordinates) and their zoom, as the view set them.
    QPoint RulerOrigin() const { return m_origin; }
    double RulerZoom() const { return m_rulerZoom; }
    QScrollBar* HorizontalBar() const { return m_horizontalBar; }
    QScrollBar* VerticalBar() const { return m_verticalBar; }

public slots:
    void OnScrollSynced(const MCScrollSync& sync);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int RulerThickness() const;
    bool TileMode() const { return m_displayMode && m_displayMode() == 1; }
    void OnBarAction(bool horizontal, int action);
    // The units and spacing the rulers are drawn in.
    struct RulerScale
    {
        std::int32_t units = 0;
        double spacingX = 1.0;
        double spacingY = 1.0;
        bool operator==(const RulerScale&) const = default;
    };
    RulerScale CurrentRulerScale() const;
    // Repaints the two rulers and nothing under them.
    void UpdateRulers();

    COrlinDICOMView* m_view = nullptr;
    QScrollBar* m_horizontalBar = nullptr;
    QScrollBar* m_verticalBar = nullptr;
    QWidget* m_sizeBox = nullptr;
    bool m_horizontalRuler = true;
    bool m_verticalRuler = true;
    double m_rulerZoom = 1.0;
    QPoint m_origin;
    RulerScale m_rulerScale;
    std::function<std::int32_t()> m_displayMode;
};
