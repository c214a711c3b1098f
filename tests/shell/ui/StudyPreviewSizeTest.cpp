// Preview Series... of a file of many frames: the window is sized for its frame and its corner
// texts for the frame as drawn.
#include "common/CraftedFiles.h"
#include "common/Patience.h"
#include "common/PreviewWait.h"
#include "common/ScopedServices.h"

#include "dicom/CDicomDir.h"
#include "dicom/CDicomDirPatient.h"
#include "dicom/CDicomDirSeries.h"
#include "dicom/CDicomDirStudy.h"
#include "shell/ui/MCDlgStudyPreview.h"

#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

#include <gtest/gtest.h>

namespace
{
// A nuclear medicine dynamic of `frames` frames of 64 x 64, with an energy window vector of one
// value a frame (its header row is as long as the frames are many).
bool WriteDynamic(const QString& path, uint32_t frames)
{
    crafted::Stream s;
    s.Element(0x0008, 0x0060, "CS", "NM")
        .Element(0x0010, 0x0010, "PN", "DOE^JANE")
        .Element(0x0020, 0x0010, "SH", "77")
        .US(0x0028, 0x0002, 1)
        .Element(0x0028, 0x0004, "CS", "MONOCHROME2")
        .Element(0x0028, 0x0008, "IS", QByteArray::number(frames))
        .US(0x0028, 0x0010, 64)
        .US(0x0028, 0x0011, 64)
        .US(0x0028, 0x0100, 8)
        .US(0x0028, 0x0101, 8)
        .US(0x0028, 0x0102, 7)
        .US(0x0028, 0x0103, 0);
    QByteArray vector;
    for (uint32_t k = 0; k < frames; ++k)
        vector.append(char(1)).append(char(0));
    s.Header(0x0054, 0x0010, "US", uint32_t(vector.size())).Raw(vector);
    // Mid grey but for one black and one white pixel: the whole frame shows, in grey.
    QByteArray pixels(qsizetype(frames) * 64 * 64, char(128));
    for (uint32_t k = 0; k < frames; ++k) {
        pixels[qsizetype(k) * 4096] = char(0);
        pixels[qsizetype(k) * 4096 + 4095] = char(255);
    }
    s.Header(0x7FE0, 0x0010, "OB", uint32_t(pixels.size())).Raw(pixels);
    QFile f(path);
    const QByteArray bytes = crafted::Part10(crafted::kExplicitLE, s.bytes);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

std::unique_ptr<CDicomDir> ModelOf(const QString& root, const QString& name)
{
    auto model = std::make_unique<CDicomDir>();
    model->SetRootFolder(root + QLatin1Char('/'));
    CDicomDirPatient* patient = model->AddPatient(std::make_unique<CDicomDirPatient>(model.get(), nullptr));
    patient->SetPatientName("DOE^JANE");
    CDicomDirStudy* study = patient->AddStudy(std::make_unique<CDicomDirStudy>(patient, nullptr));
    study->AddSeries(std::make_unique<CDicomDirSeries>(study, nullptr));
    study->GetSeries(0)->AddImage(name, 1, nullptr);
    return model;
}

// The rectangle of the picture's pixels that are not black: the frame as drawn.
QRect DrawnFrame(const QImage& picture)
{
    QRect drawn;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qGray(picture.pixel(x, y)) > 16)
                drawn |= QRect(x, y, 1, 1);
    return drawn;
}

// The rows, from the top of `area`, that hold pixels of the corner texts' colour (neither grey
// nor black) before the first row without any: the height of the first line of text.
int FirstTextLineHeight(const QImage& picture, const QRect& area)
{
    int rows = 0;
    bool started = false;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool text = false;
        for (int x = area.left(); x <= area.right() && !text; ++x) {
            const QRgb c = picture.pixel(x, y);
            text = std::abs(qRed(c) - qBlue(c)) > 40;
        }
        if (text) {
            started = true;
            ++rows;
        } else if (started) {
            break;
        }
    }
    return rows;
}
} // namespace

// Preview Series... of a nuclear medicine dynamic of 10,000 frames of 64 x 64, whose header has a
// row of 10,000 values: the frame is drawn 512 pixels high (the window as tall as that needs, not
// only as wide as the row), and its corner texts are as large as the view draws them at that zoom.
TEST(StudyPreviewSize, AFileOfManyFramesOpensSizedForItsFrame)
{
    ScopedServices services;
    QTemporaryDir temp;
    ASSERT_TRUE(WriteDynamic(temp.filePath("dynamic.dcm"), 10000));
    auto model = ModelOf(temp.path(), "dynamic.dcm");
    MCDlgStudyPreview dialog(model->GetPatient(0)->GetStudy(0)->GetSeries(0));
    ASSERT_TRUE(dialog.IsValid());
    ASSERT_EQ(dialog.Source().Count(), 10000);
    ASSERT_TRUE(previewwait::Shown([&] { return dialog.IsPositionPending(); }));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, patience::kEventMs));
    ASSERT_GE(dialog.screen()->availableGeometry().height(), 700);
    const QImage shown = dialog.Picture()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect frame = DrawnFrame(shown);
    EXPECT_EQ(frame.width(), frame.height());
    EXPECT_GE(frame.height(), MCStudyPreviewPicture::kFrameSide);
    // The texts: 2 pixels at the frame's own size (1/40 of its 64 columns), 16 at 8 times it.
    EXPECT_GE(FirstTextLineHeight(shown, frame), 10);
}
