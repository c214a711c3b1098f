#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>

class COrlinDICOMDoc;
class COrlinDICOMView;
class QSlider;
class QToolButton;

// The miniature of the navigation pane: the current frame's picture with a yellow frame around
// the part the view shows; dragging the frame pans the view.
class MCBtnNavigator : public QWidget
{
    Q_OBJECT

public:
    explicit MCBtnNavigator(QWidget* parent = nullptr);
    void SetDocument(COrlinDICOMDoc* document);
    // The image and visible rectangles in miniature pixels, and the scale; false (rectangles
    // empty) without a document or when the current frame is in no tile.
    bool ComputeRects(QRect& image, QRect& visible, double& scale) const;
    bool VisibleCoversImage() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    COrlinDICOMView* View() const;

    QPointer<COrlinDICOMDoc> m_document;
    bool m_dragging = false;
    QPoint m_press;
    QPoint m_applied; // image pixels panned so far by this drag
};

// The "Navigation" pane: the miniature and a zoom slider (25 to 800 percent) with "-" and "+".
class MCDlgNavigation : public QWidget
{
    Q_OBJECT

public:
    explicit MCDlgNavigation(QWidget* parent = nullptr);

    // The main window binds the pane to the active document (null: none) ...
    void SetDocument(COrlinDICOMDoc* document);
    COrlinDICOMDoc* GetDocument() const;
    // ... shows the view's zoom on it ...
    void SetZoom(double zoom);
    // ... and repaints the miniature when the view or the level/window changes.
    void RedrawMiniature();
    // The main window's zoom display, told of every zoom chosen here (unset: nothing).
    void SetShowZoom(std::function<void(double)> show) { m_showZoom = std::move(show); }

    int GetZoomPercent() const { return m_percent; }
    QSlider* Slider() const { return m_slider; }
    QToolButton* MinusButton() const { return m_minus; }
    QToolButton* PlusButton() const { return m_plus; }
    MCBtnNavigator* Miniature() const { return m_miniature; }

private:
    void ApplyPercent(int percent);

    QSlider* m_slider = nullptr;
    QToolButton* m_minus = nullptr;
    QToolButton* m_plus = nullptr;
    MCBtnNavigator* m_miniature = nullptr;
    int m_percent = 100;
    QPointer<COrlinDICOMDoc> m_document;
    std::function<void(double)> m_showZoom;
};
