#include "processing/ui/MCHistogramPanel.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The background: a light grey field, a tick every 32 columns under the base line and a ramp
// from black to white along the bottom.
QImage Background()
{
    QImage picture(MCHistogramPanel::kPictureWidth, MCHistogramPanel::kPictureHeight, QImage::Format_RGB32);
    picture.fill(QColor(192, 192, 192));
    QPainter painter(&picture);
    painter.setPen(QColor(128, 128, 128));
    const int base = MCHistogramPanel::kBaseLine;
    painter.drawLine(2, base + 1, 2 + MCHistogramPanel::kColumns - 1, base + 1);
    for (int i = 0; i <= MCHistogramPanel::kColumns; i += 32)
        painter.drawLine(2 + std::min(i, MCHistogramPanel::kColumns - 1), base + 2,
                         2 + std::min(i, MCHistogramPanel::kColumns - 1), base + (i % 128 == 0 ? 8 : 5));
    for (int i = 0; i < MCHistogramPanel::kColumns; ++i) {
        painter.setPen(QColor(i, i, i));
        painter.drawLine(2 + i, base + 12, 2 + i, MCHistogramPanel::kPictureHeight - 4);
    }
    return picture;
}

} // namespace

MCHistogramPanel::MCHistogramPanel(QWidget* parent) : QWidget(parent)
{
    // As wide as the picture plus a one-pixel border on each side.
    setMinimumSize(kPictureWidth + 2, kPictureHeight + 2);
}

void MCHistogramPanel::SetBins(std::vector<std::int32_t> bins)
{
    m_bins = std::move(bins);
    update();
}

std::array<std::int64_t, MCHistogramPanel::kColumns> MCHistogramPanel::SampleColumns(const std::vector<std::int32_t>& bins)
{
    std::array<std::int64_t, kColumns> columns{};
    if (bins.empty())
        return columns;
    const std::size_t n = bins.size();
    const double step = double(n) / kColumns;
    for (int i = 0; i < kColumns; ++i) {
        const auto bin = std::size_t(std::trunc(i * step + 0.5));
        columns[std::size_t(i)] = bins[std::min(n - 1, bin)];
    }
    return columns;
}

std::array<int, MCHistogramPanel::kColumns> MCHistogramPanel::ColumnHeights(const std::vector<std::int32_t>& bins)
{
    std::array<std::int64_t, kColumns> columns = SampleColumns(bins);
    // Twice: the tallest column (the first of equal ones) takes its right neighbour's value, the
    // last column its left one's. The second pass's tallest value is the scale.
    std::int64_t scale = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const auto tallest = std::max_element(columns.begin(), columns.end());
        scale = *tallest;
        const std::size_t k = std::size_t(tallest - columns.begin());
        columns[k] = k + 1 < columns.size() ? columns[k + 1] : columns[k - 1];
    }
    if (scale <= 0)
        scale = 1;
    std::array<int, kColumns> heights{};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto t = std::int64_t(std::trunc(double(columns[i]) * 100.0 / double(scale) + 0.5));
        int h = int(std::clamp<std::int64_t>(t, 0, kBaseLine));
        if (h == 0 && columns[i] != 0)
            h = 1;
        heights[i] = h;
    }
    return heights;
}

QImage MCHistogramPanel::Picture() const
{
    QImage picture = Background();
    if (m_bins.empty())
        return picture;
    QPainter painter(&picture);
    painter.setPen(QPen(Qt::black, 1));
    const std::array<int, kColumns> heights = ColumnHeights(m_bins);
    // A line to (x, 115 - t) that leaves its end point out, as line drawing did: t pixels.
    for (int i = 0; i < kColumns; ++i)
        if (heights[std::size_t(i)] > 0)
            painter.drawLine(2 + i, kBaseLine, 2 + i, kBaseLine + 1 - heights[std::size_t(i)]);
    return picture;
}

void MCHistogramPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), Picture());
}
