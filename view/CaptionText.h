#pragma once

#include <QString>

#include <cstdint>

class CDicomHeader;

// The caption bar's line about a series: patient, sex, birth date, IDs, study date and the frame
// count; "no series loaded" without a series header.
QString BuildInfoBarCaption(const CDicomHeader* seriesHeader, std::uint32_t frameCount);
