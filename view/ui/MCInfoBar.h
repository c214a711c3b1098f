#pragma once

#include <QPointer>
#include <QWidget>

#include "document/COrlinDICOMDoc.h"
class QSlider;

// The bar across the top of a child frame: one line of caption about the series and, at its right
// end, the frame slider. The caption ends in "..." where it does not fit beside the slider.
class MCInfoBar : public QWidget
{
    Q_OBJECT

public:
    explicit MCInfoBar(QWidget* parent = nullptr);

    // Binds the bar: the slider's range and position, and the caption.
    void SetDocument(COrlinDICOMDoc* document);
    COrlinDICOMDoc* GetDocument() const { return m_document.data(); }
    static QString BuildCaption(COrlinDICOMDoc* document);
    QString GetCaption() const { return m_caption; }
    // The caption as drawn, and where: left of the slider, one line.
    QString ShownCaption() const;
    QRect TextRect() const;
    QSlider* FrameSlider() const { return m_slider; }
    // The slider follows the bound document's current frame.
    void SyncSlider();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnSliderMoved(int position);

    QString m_caption = QStringLiteral("no series loaded");
    QSlider* m_slider = nullptr;
    QPointer<COrlinDICOMDoc> m_document;
    bool m_syncing = false;
};
