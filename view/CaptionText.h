#pragma once

#include <QString>

#include <cstdint>

class CDicomHeader;
class QFontMetrics;

// The caption bar's line about a series: patient, sex, birth date, IDs, study date and the frame
// count; "no series loaded" without a series header.
QString BuildInfoBarCaption(const CDicomHeader* seriesHeader, std::uint32_t frameCount);

// The text cut to `width` pixels of `metrics`: whole when it fits, else as many leading characters
// as fit before "...".
QString ElideWithDots(const QString& text, const QFontMetrics& metrics, int width);
