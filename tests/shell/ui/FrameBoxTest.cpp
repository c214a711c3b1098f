// The frame box of the main window's Frames bar, on a file of 10,000 frames: the last frame's
// number shows whole, as the same box draws it with all the room it wants.
#include "common/CraftedFiles.h"
#include "common/MainWindowJourney.h"
#include "common/Patience.h"

#include "document/COrlinDICOMDoc.h"

#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <climits>

namespace
{
// The columns the dark pixels of a box's text span, inside its text field; 0 for none.
int TextInkWidth(QComboBox& box)
{
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.frame = box.hasFrame();
    const QRect field = box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box);
    const QImage image = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int left = INT_MAX, right = -1;
    for (int y = std::max(0, field.top()); y <= std::min(image.height() - 1, field.bottom()); ++y)
        for (int x = std::max(0, field.left()); x <= std::min(image.width() - 1, field.right()); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right < 0 ? 0 : right - left + 1;
}

class FrameBox : public journey::MainWindowJourney
{
protected:
    void SetUp() override
    {
        MainWindowJourney::SetUp();
        ASSERT_TRUE(files.isValid());
        ASSERT_TRUE(Start(files.path()));
    }
    QTemporaryDir files;
};

TEST_F(FrameBox, FrameNumbersOfFiveDigitsShowWhole)
{
    constexpr int kFrames = 10000;
    crafted::Stream s = crafted::ImageModule(16, 16, 8, 8, kFrames);
    QByteArray pixels(qsizetype(kFrames) * 256, '\0');
    for (int k = 0; k < kFrames; ++k)
        pixels[qsizetype(k) * 256 + 255] = char(255);
    s.Header(0x7FE0, 0x0010, "OB", uint32_t(pixels.size())).Raw(pixels);
    const QString path = files.filePath(QStringLiteral("frames.dcm"));
    {
        QFile f(path);
        const QByteArray bytes = crafted::Part10(crafted::kExplicitLE, s.bytes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // A window wide enough for every bar of the first rows.
    Frame().resize(1600, Frame().height());
    COrlinDICOMDoc* doc = app->OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr) << messages.shown.size();
    Settle();
    Key(Qt::Key_End);
    Settle();
    ASSERT_EQ(doc->GetCurrentFrameIndex(), uint32_t(kFrames - 1));
    QComboBox* box = Frame().FrameCombo(false);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([box] { return box->isVisible(); }, patience::kEventMs));
    ASSERT_EQ(box->count(), kFrames);
    ASSERT_EQ(box->currentText(), QStringLiteral("10000"));

    QComboBox roomy;
    roomy.setFont(box->font());
    roomy.addItem(box->currentText());
    roomy.resize(400, box->height());
    const int whole = TextInkWidth(roomy);
    ASSERT_GT(whole, 0);
    EXPECT_EQ(TextInkWidth(*box), whole);
    // The Full Screen bar's box is as wide.
    EXPECT_EQ(Frame().FrameCombo(true)->width(), box->width());
}
} // namespace
