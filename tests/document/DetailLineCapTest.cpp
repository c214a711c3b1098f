// A detail line naming a long number array shows the capped text, not the whole array.
#include "common/InMemoryElements.h"
#include "dicom/CDicomHeader.h"
#include "document/OverlayText.h"

#include <gtest/gtest.h>

namespace {

TEST(DetailLineCap, LongNumberArrayIsCut)
{
    CDicomHeader header;
    QByteArray values;
    for (int i = 0; i < 100000; ++i)
        values += testdata::Pack<uint16_t>({uint16_t(i % 10)});
    testdata::Append(header, testdata::Element(0x0028, 0x3006, "US", values));
    const MCDetailLine line{QStringLiteral("LUT: "), 0x0028, 0x3006, QStringLiteral(" end")};
    const QString text = DetailLineText(header, line);
    const QString full = header.FindTag(0x0028, 0x3006)->GetValueText(QString()).trimmed();
    EXPECT_EQ(text, QStringLiteral("LUT: ") + full.left(8188) + QStringLiteral("...") + QStringLiteral(" end"));
}

} // namespace
