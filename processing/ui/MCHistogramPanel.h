#pragma once

// The brightness/contrast dialog's histogram: 256 columns sampled from the bins, drawn as black
// lines rising from y = 115 of a 260 x 144 picture (a grey field above a tick scale and a
// black-to-white ramp), the picture stretched over the panel. The two tallest columns take their
// neighbours' heights first, so that a dominating bin (a large black background) does not
// flatten the rest.

#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class MCHistogramPanel : public QWidget {
public:
    static constexpr int kColumns = 256;
    static constexpr int kPictureWidth = 260;
    static constexpr int kPictureHeight = 144;
    static constexpr int kBaseLine = 115;

    explicit MCHistogramPanel(QWidget* parent = nullptr);

    void SetBins(std::vector<std::int32_t> bins);
    const std::vector<std::int32_t>& Bins() const { return m_bins; }

    // The column values sampled from the bins: column i takes bin min(n - 1, trunc(i n / 256 + 0.5)).
    static std::array<std::int64_t, kColumns> SampleColumns(const std::vector<std::int32_t>& bins);
    // The drawn height of each column, 0 to 115 pixels.
    static std::array<int, kColumns> ColumnHeights(const std::vector<std::int32_t>& bins);
    // The panel picture with the columns drawn, before it is stretched over the panel.
    QImage Picture() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::int32_t> m_bins;
};
