#include "view/ui/MCInfoBar.h"

#include "document/COrlinDICOMDoc.h"
#include "imaging/CDicomFile.h"
#include "view/CaptionText.h"
#include "view/ViewNavigation.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QSlider>

#include <algorithm>

namespace
{
constexpr int kBorderX = 6;
constexpr int kBorderY = 4;
constexpr int kSliderWidth = 150;

QFont CaptionFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(16);
    font.setWeight(QFont::Normal);
    return font;
}
} // namespace

MCInfoBar::MCInfoBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("captionBar"));
    // Every pixel is painted: the child window is not repainted under the slider at every frame step.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("ctl1261"));
    m_slider->setTickPosition(QSlider::NoTicks);
    m_slider->setRange(0, 1);
    m_slider->setEnabled(false);
    connect(m_slider, &QSlider::valueChanged, this, &MCInfoBar::OnSliderMoved);
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        if (QWidget* top = window())
            top->setFocus();
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString MCInfoBar::BuildCaption(COrlinDICOMDoc* document)
{
    if (!document)
        return BuildInfoBarCaption(nullptr, 0);
    return BuildInfoBarCaption(document->GetSeries().GetSeriesHeader(), document->GetSeries().GetFrameCount());
}

void MCInfoBar::SetDocument(COrlinDICOMDoc* document)
{
    m_document = document;
    m_syncing = true;
    const std::uint32_t count = document ? document->GetSeries().GetFrameCount() : 0;
    if (count > 1) {
        m_slider->setEnabled(true);
        m_slider->setRange(0, int(count) - 1);
        m_slider->setValue(int(document->GetSeries().GetCurrentFrame()));
    } else {
        m_slider->setEnabled(false);
        m_slider->setRange(0, 1);
        m_slider->setValue(0);
    }
    m_syncing = false;
    const QString caption = BuildCaption(document);
    if (caption != m_caption) {
        m_caption = caption;
        update();
    }
}

void MCInfoBar::SyncSlider()
{
    if (!m_document)
        return;
    // A series that grows while its file loads: the caption's count and the slider's range follow.
    if (BuildCaption(m_document) != m_caption) {
        SetDocument(m_document);
        return;
    }
    m_syncing = true;
    m_slider->setValue(int(m_document->GetSeries().GetCurrentFrame()));
    m_syncing = false;
}

void MCInfoBar::OnSliderMoved(int position)
{
    if (m_syncing || !m_document)
        return;
    const QCursor wait(Qt::WaitCursor);
    QApplication::setOverrideCursor(wait);
    GoToFrameOfDocument(*m_document, position);
    QApplication::restoreOverrideCursor();
}

QRect MCInfoBar::TextRect() const
{
    // The slider keeps the bar's right end; the text stops a border short of it.
    QRect inside = rect().adjusted(kBorderX, kBorderY, -kBorderX, -kBorderY);
    inside.setRight(std::min(inside.right(), width() - kSliderWidth - kBorderX - 1));
    return inside;
}

QString MCInfoBar::ShownCaption() const
{
    return ElideWithDots(m_caption, QFontMetrics(CaptionFont()), std::max(0, TextRect().width()));
}

QSize MCInfoBar::sizeHint() const
{
    // One line at every width: the bar's height never waits on its own width, so the view below
    // it has its final height in the same layout pass as the window's new size.
    return QSize(200, QFontMetrics(CaptionFont()).height() + 2 * kBorderY);
}

void MCInfoBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (width() > 0 && height() > 0)
        m_slider->setGeometry(width() - kSliderWidth, kBorderY, kSliderWidth, height() - kBorderY);
    // The child window's layout is asked again after each new size: that request is what makes
    // the window take its new borders and corner for the next sizing drag.
    updateGeometry();
}

void MCInfoBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    painter.setFont(CaptionFont());
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(TextRect(), Qt::TextSingleLine | Qt::AlignVCenter | Qt::AlignLeft, ShownCaption());
}
