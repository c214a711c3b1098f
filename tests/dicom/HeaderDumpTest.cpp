#include "common/InMemoryElements.h"
#include "common/Patience.h"
#include "dicom/CDicomHeader.h"
#include "dicom/HeaderDump.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

using namespace testdata;

namespace
{
QString DecodeUtf16LE(const QByteArray& bytes)
{
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
    return text;
}

// The dump without its byte-order mark, as text; checks the file form on the way.
QString DumpText(const CTagArray& dataSet)
{
    const QByteArray bytes = HeaderTextDump(dataSet);
    EXPECT_GE(bytes.size(), 2);
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));
    EXPECT_EQ(bytes.size() % 2, 0);
    return DecodeUtf16LE(bytes.mid(2));
}

// The small data set whose dump tests/dicom/data/header-dump-small.txt spells out.
std::unique_ptr<CDicomHeader> SmallDataSet()
{
    auto h = std::make_unique<CDicomHeader>();
    Append(*h, BytesElement(0x0008, 0x0005, "ISO_IR 100"));
    Append(*h, BytesElement(0x0008, 0x0050, QByteArray()));
    Append(*h, BytesElement(0x0009, 0x0010, "ACME"));
    Append(*h, BytesElement(0x0010, 0x0010, "Doe^J\xF6hn"));           // Latin-1
    Append(*h, BytesElement(0x0018, 0x1018, "XR-7"));
    CDicomTag* regions = Append(*h, OpenSequence(0x0018, 0x6011));
    CDicomTag* item = Add(*regions, OpenItem());
    CDicomTag* images = Add(*item, OpenSequence(0x0008, 0x1140));
    CDicomTag* imageItem = Add(*images, OpenItem());
    Add(*imageItem, BytesElement(0x0008, 0x0005, "ISO_IR 192"));
    Add(*imageItem, BytesElement(0x0008, 0x1150, "1.2.3"));
    Add(*imageItem, BytesElement(0x0010, 0x0010, "Bj\xC3\xB6rn"));     // UTF-8
    Add(*item, NumberElement<uint16_t>(0x0018, 0x6012, {1}));
    Add(*item, NumberElement<uint32_t>(0x0018, 0x6018, {0xFFFFFFF0u}));
    Add(*item, NumberElement<int32_t>(0x0018, 0x6020, {-5}));
    Add(*item, NumberElement<double>(0x0018, 0x602C, {0.01}));
    Add(*item, NumberElement<float>(0x0018, 0x605A, {1.5f, -2.25f}));
    Append(*h, NumberElement<uint16_t>(0x0018, 0x9232, {7}));
    Append(*h, NumberElement<uint16_t>(0x0028, 0x0010, {512, 256}));
    Append(*h, BytesElement(0x0028, 0x1201, QByteArray("\x0A\xFF", 2)));
    return h;
}

struct DumpRow
{
    QString tag; // "GGGG,EEEE" in upper case
    QString vr;
    QString length; // decimal, or "FFFFFFFF"
};

// Rows of our dump: tag, VR and length columns.
std::vector<DumpRow> OurRows(const QString& text)
{
    std::vector<DumpRow> rows;
    static const QRegularExpression line(QStringLiteral(R"(^\t*\(([0-9A-F]{4},[0-9A-F]{4})\)\t.{48}\tVR: ([A-Z]*)\tLength: ([0-9A-F]+)\t )"));
    for (const QString& l : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
    {
        const auto m = line.match(l);
        EXPECT_TRUE(m.hasMatch()) << l.toStdString();
        if (m.hasMatch())
            rows.push_back({m.captured(1), m.captured(2), m.captured(3)});
    }
    return rows;
}

// Rows of dcmdump's listing of the same file, items and delimiters left out.
std::vector<DumpRow> DcmdumpRows(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("dcmdump"), {QStringLiteral("-q"), path});
    EXPECT_TRUE(process.waitForFinished(patience::kProcessMs));
    const QString output = QString::fromLatin1(process.readAllStandardOutput());
    std::vector<DumpRow> rows;
    static const QRegularExpression line(QStringLiteral(R"(^\s*\(([0-9a-f]{4},[0-9a-f]{4})\) (\S\S) .*#\s*(\d+|u/l),)"));
    for (const QString& l : output.split(u'\n'))
    {
        const auto m = line.match(l);
        if (!m.hasMatch() || m.captured(1).startsWith(u"fffe"))
            continue;
        rows.push_back({m.captured(1).toUpper(), m.captured(2),
                        m.captured(3) == u"u/l" ? QStringLiteral("FFFFFFFF") : m.captured(3)});
    }
    return rows;
}
} // namespace

TEST(HeaderDump, SmallDataSetMatchesGoldenText)
{
    QFile golden(QStringLiteral(ORLINVIEW_SOURCE_DIR "/tests/dicom/data/header-dump-small.txt"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QString expected = QString::fromUtf8(golden.readAll());

    const QByteArray bytes = HeaderTextDump(*SmallDataSet());
    ASSERT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));
    const QString text = DecodeUtf16LE(bytes.mid(2));
    // Every line ends with CR LF, and no bare LF appears.
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    EXPECT_EQ(text.count(u'\n'), text.count(QStringLiteral("\r\n")));
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList got = normalised.split(u'\n');
    const QStringList want = expected.split(u'\n');
    ASSERT_EQ(got.size(), want.size()) << normalised.toStdString();
    for (qsizetype i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].toStdString(), want[i].toStdString()) << "line " << i + 1;
}

TEST(HeaderDump, EdgeValues)
{
    CDicomHeader h;
    // An FL value with a trailing odd byte: only whole numbers count.
    CDicomTag* fl = Append(h, std::make_unique<CDicomTag>(0x0018, 0x605A));
    const float half = 0.5f;
    QByteArray flBytes(reinterpret_cast<const char*>(&half), 4);
    flBytes += 'z';
    ASSERT_TRUE(fl->GetTagData().Assign(flBytes.constData(), 5));
    // A numeric value too short for one number still writes "Value: ".
    CDicomTag* us = Append(h, std::make_unique<CDicomTag>(0x0028, 0x0011));
    ASSERT_TRUE(us->GetTagData().Assign("\x05", 1));
    // A short OW value prints only the bytes it has.
    CDicomTag* ow = Append(h, std::make_unique<CDicomTag>(0x0028, 0x1201));
    ASSERT_TRUE(ow->GetTagData().Assign("\x01", 1));
    // A long LT shows the display text of long values, not its bytes.
    Append(h, BytesElement(0x0032, 0x4000, QByteArray(600, 'x')));

    const QStringList lines = DumpText(h).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(u"(0018,605A)\t")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(u"\tVR: FL\tLength: 5\t Value: 0.500000 ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(u"\tVR: US\tLength: 1\t Value: ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(u"\tVR: OW\tLength: 1\t Value: 1")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].endsWith(u"\tVR: LT\tLength: 600\t Value: (Long Size Data)")) << lines[3].toStdString();
}

TEST(HeaderDump, ColumnsAgreeWithDcmdump)
{
    const QString data = QStringLiteral(ORLINVIEW_PYDICOM_DATA);
    const QString files[] = {data + "/test_files/rtplan.dcm", data + "/test_files/nested_priv_SQ.dcm",
                             data + "/charset_files/chrSQEncoding.dcm"};
    for (const QString& path : files)
    {
        SCOPED_TRACE(path.toStdString());
        CDicomHeader header;
        ASSERT_TRUE(header.ReadFile(path));
        const std::vector<DumpRow> ours = OurRows(DumpText(header));
        const std::vector<DumpRow> theirs = DcmdumpRows(path);
        ASSERT_FALSE(theirs.empty()) << "dcmdump gave no rows";
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i)
        {
            EXPECT_EQ(ours[i].tag, theirs[i].tag) << i;
            // dcmdump pads an odd length it reads (nested_priv_SQ's (0001,0002) holds 9 bytes);
            // we show the length the file gives.
            const bool oddPadded = ours[i].length.toUInt() % 2 == 1
                                   && ours[i].length.toUInt() + 1 == theirs[i].length.toUInt();
            EXPECT_TRUE(ours[i].length == theirs[i].length || oddPadded)
                << ours[i].tag.toStdString() << " " << ours[i].length.toStdString() << " vs "
                << theirs[i].length.toStdString();
            // Where the file gives no VR and the dictionary knows none, dcmdump shows "??" (or "SQ"
            // for an undefined length it parsed as a sequence); we show none. In implicit VR
            // dcmdump calls Pixel Data OW, the dictionary's first choice is OB.
            if (theirs[i].vr == u"??" || (theirs[i].vr == u"SQ" && theirs[i].length == u"FFFFFFFF" && ours[i].vr.isEmpty()))
                EXPECT_TRUE(ours[i].vr.isEmpty() || ours[i].vr == u"UN") << ours[i].tag.toStdString();
            else if (ours[i].tag == u"7FE0,0010" && !header.IsExplicitVR())
                EXPECT_TRUE(ours[i].vr == u"OB" || ours[i].vr == u"OW") << ours[i].vr.toStdString();
            else
                EXPECT_EQ(ours[i].vr, theirs[i].vr) << ours[i].tag.toStdString();
        }
    }
}

TEST(HeaderDump, ItemCharacterSetDecodesItsElements)
{
    // chrSQEncoding: the item declares ISO 2022 IR 13 / IR 87; its Japanese name must come out
    // decoded, not as the raw escape sequences.
    CDicomHeader header;
    ASSERT_TRUE(header.ReadFile(QStringLiteral(ORLINVIEW_PYDICOM_DATA "/charset_files/chrSQEncoding.dcm")));
    const QStringList lines = DumpText(header).split(QStringLiteral("\r\n"));
    QString nameLine;
    for (const QString& l : lines)
        if (l.startsWith(u"\t(0010,0010)"))
            nameLine = l;
    ASSERT_FALSE(nameLine.isEmpty());
    EXPECT_TRUE(nameLine.contains(QString::fromUtf8("\xE5\xB1\xB1\xE7\x94\xB0"))) << nameLine.toStdString(); // 山田
    EXPECT_FALSE(nameLine.contains(u'\x1B'));
}

TEST(HeaderDump, WritesThroughSaveFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ct-Header.txt"));
    auto h = SmallDataSet();
    ASSERT_TRUE(WriteHeaderTextDump(*h, path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), HeaderTextDump(*h));
    file.close();

    // A folder that does not exist: failure, nothing written.
    EXPECT_FALSE(WriteHeaderTextDump(*h, dir.filePath(QStringLiteral("missing/x.txt"))));
    // A target that is a folder: failure, the folder stays.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    EXPECT_FALSE(WriteHeaderTextDump(*h, dir.filePath(QStringLiteral("sub"))));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("sub"))).isDir());
}
