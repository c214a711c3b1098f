// The printed content of an open document: the series header's top-level elements as dcmdump
// lists them (before the pixel data), and each frame's display picture at the file's size.
#include "common/Dcmdump.h"
#include "common/GuiApp.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "document/COrlinDICOMDoc.h"
#include "printing/MCDocumentPrintSource.h"
#include "printing/MCPrintView.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <iterator>
#include <set>

namespace
{
// Folder of the pydicom test files, built by appending to the ORLINVIEW_PYDICOM_DATA string macro;
// each test path below is appended to it.
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");
}

// Each test gets the GUI application ensured in SetUp, plus a ScopedServices and a
// RecordingMessages member that live as long as the test.
class DocumentPrintSource : public testing::Test
{
protected:
    void SetUp() override { guiapp::Ensure(); }
    ScopedServices services;
    RecordingMessages messages;
};

TEST_F(DocumentPrintSource, ElementRowsAndFramesOfADicomFile)
{
    const QString path = kTestFiles + QStringLiteral("CT_small.dcm");
    COrlinDICOMDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    MCDocumentPrintSource source(&doc);
    EXPECT_TRUE(source.IsDicom());
    EXPECT_TRUE(source.HasHeader());
    ASSERT_EQ(source.GetFrameCount(), 1);

    // The dcmdump listing of the same file is the reference for which elements the header must
    // print.
    const dcmdump::Result dump = dcmdump::Run(path);
    ASSERT_TRUE(dump.parsed);
    std::set<std::pair<int, int>> reference;
    std::string rows;
    std::string columns;
    for (const dcmdump::Element& e : dump.elements) {
        // The header holds the elements before the pixel data; the pixel data and what follows it
        // live with the frames.
        if (e.group != 0x0002 && e.group < 0x7FE0)
            reference.insert({e.group, e.element});
        // In DICOM, (0028,0010) is Rows and (0028,0011) is Columns; their dcmdump text is kept to
        // compare with the rendered frame's height and width.
        if (e.group == 0x0028 && e.element == 0x0010)
            rows = e.value;
        if (e.group == 0x0028 && e.element == 0x0011)
            columns = e.value;
    }
    // Group 0x0002, the file meta information, is left out here as it is from the reference, so
    // the two sets compare like for like.
    std::set<std::pair<int, int>> printed;
    bool sawName = false;
    for (int i = 0; i < source.GetElementCount(); ++i) {
        const MCPrintElementRow row = source.GetElementRow(i);
        if (row.group != 0x0002)
            printed.insert({row.group, row.element});
        // (0010,0010) is Patient's Name; startsWith lets any text after the name pass.
        if (row.group == 0x0010 && row.element == 0x0010) {
            sawName = true;
            EXPECT_EQ(row.vr, QStringLiteral("PN"));
            EXPECT_EQ(row.name, QStringLiteral("Patient's Name"));
            EXPECT_TRUE(row.value.startsWith(QStringLiteral("CompressedSamples^CT1"))) << row.value.toStdString();
        }
    }
    EXPECT_TRUE(sawName);
    std::vector<std::pair<int, int>> onlyOurs;
    std::vector<std::pair<int, int>> onlyDcmdump;
    // Both differences are taken: onlyOurs holds elements printed but not listed by dcmdump,
    // onlyDcmdump the reverse; std::set keeps both inputs sorted, as set_difference needs.
    std::set_difference(printed.begin(), printed.end(), reference.begin(), reference.end(), std::back_inserter(onlyOurs));
    std::set_difference(reference.begin(), reference.end(), printed.begin(), printed.end(), std::back_inserter(onlyDcmdump));
    EXPECT_TRUE(onlyOurs.empty()) << onlyOurs.size() << " first " << std::hex << onlyOurs[0].first << "," << onlyOurs[0].second;
    EXPECT_TRUE(onlyDcmdump.empty()) << onlyDcmdump.size() << " first " << std::hex << onlyDcmdump[0].first << "," << onlyDcmdump[0].second << " last " << onlyDcmdump.back().first << "," << onlyDcmdump.back().second;
    // Asking for the row one past the last gives a row with an empty name.
    EXPECT_EQ(source.GetElementRow(source.GetElementCount()).name, QString());

    const QImage frame = source.RenderFrame(0);
    ASSERT_FALSE(frame.isNull());
    // The sizes are compared as decimal text, because the dcmdump values were kept as strings.
    EXPECT_EQ(QString::number(frame.width()).toStdString(), columns);
    EXPECT_EQ(QString::number(frame.height()).toStdString(), rows);
    EXPECT_EQ(source.GetCurrentImageSize(), frame.size());
    // With a frame count of 1, index 1 is past the end and -1 is before the start; both give a
    // null image.
    EXPECT_TRUE(source.RenderFrame(1).isNull());
    EXPECT_TRUE(source.RenderFrame(-1).isNull());
}

TEST_F(DocumentPrintSource, PlainPictureIsOnePageAndAClosedDocumentPrintsNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("plain.png"))));
    auto doc = std::make_unique<COrlinDICOMDoc>();
    ASSERT_TRUE(doc->OnOpenDocument(dir.filePath(QStringLiteral("plain.png"))));
    MCDocumentPrintSource source(doc.get());
    EXPECT_FALSE(source.IsDicom());
    MCPrintView view(&source);
    view.SetImagesPerPage(6);
    view.SetRangeAll();
    MCDrawTarget target;
    // A4 at 150 dpi: 210 mm × 150 / 25.4 ≈ 1240 pixels wide, 297 mm ≈ 1754 pixels high.
    target.area = QSize(1240, 1754);
    target.dpiX = target.dpiY = 150;
    target.printing = true;
    view.UpdateLayout(target);
    // One frame at six per page, with no DICOM header, makes one page.
    EXPECT_EQ(view.GetPageCount(), 1);
    const QImage frame = source.RenderFrame(0);
    ASSERT_EQ(frame.size(), QSize(40, 30));
    // The centre pixel only needs to be near green, within these bounds, not exactly Qt::green.
    const QColor shown = frame.pixelColor(20, 15);
    EXPECT_GT(shown.green(), 200);
    EXPECT_LT(shown.red(), 60);
    EXPECT_LT(shown.blue(), 60);

    // After the document is destroyed, the same source must report no frames and no header and
    // render a null image.
    doc.reset();
    EXPECT_EQ(source.GetFrameCount(), 0);
    EXPECT_FALSE(source.HasHeader());
    EXPECT_TRUE(source.RenderFrame(0).isNull());
    // The layout is computed again so the page count reflects the closed document.
    view.UpdateLayout(target);
    EXPECT_EQ(view.GetPageCount(), 0);
}
