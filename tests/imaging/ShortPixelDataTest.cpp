// Native pixel data that does not hold its frames: the refusal states the bytes the value holds in
// the file (to the file's end, for a length past it or no length at all) and the bytes the frames
// need; the note of it is the last load's alone, never left over from an earlier one.

#include <QStringList>

#include "common/CraftedFiles.h"
#include "common/RecordingMessages.h"
#include "common/ScopedServices.h"
#include "document/COrlinDICOMDoc.h"
#include "document/MCImageSeries.h"
#include "imaging/CDicomFile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
const QString kTestFiles = QStringLiteral(ORLINVIEW_PYDICOM_DATA "/test_files/");
constexpr uint32_t kUndefined = 0xFFFFFFFF;
constexpr uint64_t kFrameBytes = 64 * 128 * 2;

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A 64 x 128 16-bit grey image declaring `frames` frames, its pixel data's length field `length`,
// followed by `present` bytes to the end of the file.
QByteArray Image(int frames, uint32_t length, int present)
{
    crafted::Stream s;
    s.Element(0x0008, 0x0060, "CS", "OT").US(0x0028, 0x0002, 1).Element(0x0028, 0x0004, "CS", "MONOCHROME2");
    s.Element(0x0028, 0x0008, "IS", QByteArray::number(frames));
    s.US(0x0028, 0x0010, 64).US(0x0028, 0x0011, 128).US(0x0028, 0x0100, 16).US(0x0028, 0x0101, 16);
    s.US(0x0028, 0x0102, 15).US(0x0028, 0x0103, 0);
    s.Header(0x7FE0, 0x0010, "OW", length);
    QByteArray pixels(present, Qt::Uninitialized);
    for (int i = 0; i < present; ++i)
        pixels[i] = char((i * 37 + 11) & 0xFF);
    return crafted::Part10(crafted::kExplicitLE, s.Raw(pixels).bytes);
}

QString ShortWords(uint64_t held, uint64_t needed, int frames)
{
    return QStringLiteral("its pixel data holds %1 bytes, fewer than the %2 bytes %3")
        .arg(held)
        .arg(needed)
        .arg(frames == 1 ? QStringLiteral("its frame needs") : QStringLiteral("its %1 frames need").arg(frames));
}

// What dcmdump says on its standard error of the file.
QString DcmdumpErrors(const QString& path)
{
    QProcess process;
    process.start("dcmdump", {"+E", path});
    process.waitForFinished();
    return QString::fromLocal8Bit(process.readAllStandardError());
}
} // namespace

// Lengths past the end of the file and undefined lengths: the bytes there from the value's start to
// the file's end are the bytes held (DCMTK counts those left of a length past the end the same), by
// every open, by path and from memory, whole or as a preview.
TEST(ShortPixelData, TheBytesHeldAreThoseThereToTheEndOfTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char* name;
        int frames;
        uint32_t length;
        int present;
        QString words;
    } cases[] = {
        {"length past the end", 1, uint32_t(kFrameBytes), 300, ShortWords(300, kFrameBytes, 1)},
        {"three frames' length past the end", 3, uint32_t(3 * kFrameBytes), 20000, ShortWords(20000, 3 * kFrameBytes, 3)},
        {"undefined length, 10000 bytes after", 1, kUndefined, 10000, ShortWords(10000, kFrameBytes, 1)},
        {"undefined length, none after", 2, kUndefined, 0, ShortWords(0, 2 * kFrameBytes, 2)},
        // As many bytes as the frame needs, but no length to end them.
        {"undefined length, the frame's bytes after", 1, kUndefined, int(kFrameBytes),
         QStringLiteral("its pixel data of undefined length holds %1 bytes to the end of the file, where uncompressed "
                        "pixels need a defined length")
             .arg(kFrameBytes)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("short.dcm");
        const QByteArray bytes = Image(c.frames, c.length, c.present);
        ASSERT_TRUE(Write(path, bytes));
        if (c.length != kUndefined) {
            EXPECT_TRUE(DcmdumpErrors(path).contains(QStringLiteral("larger (%1) than remaining bytes (%2)").arg(c.length).arg(c.present)));
        }
        CDicomHeader header;
        EXPECT_FALSE(header.ReadFile(path));
        ASSERT_TRUE(header.GetShortPixelData().has_value());
        EXPECT_EQ(header.GetShortPixelData()->held, uint64_t(c.present));
        EXPECT_EQ(header.GetShortPixelData()->needed, kFrameBytes * uint64_t(c.frames));
        EXPECT_EQ(header.GetShortPixelData()->frames, uint64_t(c.frames));

        CDicomFile file;
        EXPECT_FALSE(file.Open(path, true));
        EXPECT_EQ(file.GetOpenRefusal(), c.words);
        CDicomFile fromMemory;
        EXPECT_FALSE(fromMemory.OpenFromMemory(bytes, true));
        EXPECT_EQ(fromMemory.GetOpenRefusal(), c.words);
        CDicomFile preview;
        EXPECT_FALSE(preview.OpenPreview(path));
        EXPECT_EQ(preview.GetOpenRefusal(), c.words);
    }
}

// One header, file object, series and document each load in turn a short file, a whole one, a
// deflated one and a missing one: each load shows its own note and refusal alone, none left over
// from the load before it.
TEST(ShortPixelData, TheNoteIsTheLastLoadsAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ScopedServices services;
    RecordingMessages messages;
    const QString cut = dir.filePath("cut.dcm"), whole = dir.filePath("whole.dcm");
    ASSERT_TRUE(Write(cut, Image(1, uint32_t(kFrameBytes), 300)));
    ASSERT_TRUE(Write(whole, Image(1, uint32_t(kFrameBytes), int(kFrameBytes))));
    const QString cutWords = ShortWords(300, kFrameBytes, 1);
    const QString deflated = kTestFiles + "image_dfl.dcm";
    const QString deflatedWords = QStringLiteral("its data set compressed as Deflated Explicit VR Little Endian cannot be read");
    const QString missing = dir.filePath("gone.dcm");

    const struct
    {
        QString path;
        bool opens;
        bool note;
        QString refusal;
    } loads[] = {{cut, false, true, cutWords},        {whole, true, false, QString()},
                 {cut, false, true, cutWords},        {deflated, false, false, deflatedWords},
                 {missing, false, false, QString()},  {deflated, false, false, deflatedWords},
                 {whole, true, false, QString()},     {deflated, false, false, deflatedWords},
                 {cut, false, true, cutWords}};
    CDicomHeader header;
    CDicomFile file;
    MCImageSeries series;
    COrlinDICOMDoc document;
    for (const auto& load : loads) {
        SCOPED_TRACE(load.path.toStdString());
        EXPECT_EQ(header.ReadFile(load.path), load.opens);
        EXPECT_EQ(header.GetShortPixelData().has_value(), load.note);
        EXPECT_EQ(header.GetReadRefusal(), load.note ? QString() : load.refusal);

        EXPECT_EQ(file.Open(load.path, true), load.opens);
        EXPECT_EQ(file.GetOpenRefusal(), load.refusal);

        EXPECT_EQ(series.LoadFile(load.path), load.opens);
        EXPECT_EQ(series.GetOpenRefusal(), load.refusal);

        EXPECT_EQ(document.OnOpenDocument(load.path), load.opens);
        EXPECT_EQ(document.PictureRefusal(), load.refusal);
    }
    // A header read stops before the pixel data: no note, whatever the load before it found.
    EXPECT_FALSE(header.ReadFile(cut));
    EXPECT_TRUE(header.ReadHeader(cut));
    EXPECT_FALSE(header.GetShortPixelData().has_value());
}
