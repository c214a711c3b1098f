// The headless parts of the element list: tab and hide filters over one small data set, the
// drill-down classification, the numeric value rows, column texts and the export file name.
#include "common/ElementRows.h"
#include "common/InMemoryElements.h"
#include "dicom/CDicomTag.h"
#include "dicom/CTagArray.h"
#include "elements/DrillDown.h"
#include "elements/ElementText.h"
#include "elements/HeaderExport.h"
#include "elements/MCElementListModel.h"
#include "elements/MCItemChoiceModel.h"
#include "elements/MCNumericValuesModel.h"

#include <QBrush>
#include <QColor>

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cstdio>
#include <vector>

namespace {

using namespace testdata;

// A small data set in file order, with one tag twice and private elements with and without value.
CTagArray FilterFixture()
{
    // Fifteen elements in order. Indices 11 and 12 are the two (0028,0010) rows used later. Group
    // 0009 holds a private creator with a value and a private element without one. (0010,0020) is
    // a public element without a value.
    CTagArray set;
    Append(set, Element(0x0008, 0x0008, "CS", "ORIGINAL"));
    Append(set, Element(0x0008, 0x0020, "DA", "20240101"));
    Append(set, Element(0x0008, 0x0050, "SH", "ACC1"));
    Append(set, Element(0x0008, 0x0090, "PN", "DOC^TOR"));
    Append(set, Element(0x0009, 0x0010, "LO", "PRIVATE CREATOR"));
    Append(set, Element(0x0009, 0x1001, "LO", QByteArray()));
    Append(set, Element(0x0010, 0x0000, "UL", Pack<uint32_t>({20})));
    Append(set, Element(0x0010, 0x0010, "PN", "DOE^JOHN"));
    Append(set, Element(0x0010, 0x0020, "LO", QByteArray()));
    Append(set, Element(0x0020, 0x000D, "UI", "1.2.3"));
    Append(set, Element(0x0028, 0x0001, "US", Pack<uint16_t>({1})));
    Append(set, Element(0x0028, 0x0010, "US", Pack<uint16_t>({4})));
    Append(set, Element(0x0028, 0x0010, "US", Pack<uint16_t>({8})));
    Append(set, Element(0x0032, 0x1032, "PN", "REQ^PHYS"));
    Append(set, Element(0x0032, 0x1060, "LO", "PROC"));
    return set;
}

// One model is reused: SetFilter alone recomputes the rows over the same elements. Rows() gives
// the row tags in order, in file order, with the duplicate kept. The switch cases show that
// hideZero drops (0009,1001) and (0010,0020), while hidePrivate drops both group 0009 elements.
TEST(ElementListModel, TabsAndHideSwitchesAsOneTable)
{
    const CTagArray set = FilterFixture();
    struct Case
    {
        ElementTab tab;
        bool hideZero;
        bool hidePrivate;
        std::vector<TagId> rows;
    };
    const std::vector<Case> cases = {
        {ElementTab::All, false, false, {{0x0008, 0x0008}, {0x0008, 0x0020}, {0x0008, 0x0050}, {0x0008, 0x0090},
                                         {0x0009, 0x0010}, {0x0009, 0x1001}, {0x0010, 0x0000}, {0x0010, 0x0010},
                                         {0x0010, 0x0020}, {0x0020, 0x000D}, {0x0028, 0x0001}, {0x0028, 0x0010},
                                         {0x0028, 0x0010}, {0x0032, 0x1032}, {0x0032, 0x1060}}},
        // (0008,0050) belongs to the patient; the group header (0010,0000) never does.
        {ElementTab::Patient, false, false, {{0x0008, 0x0050}, {0x0010, 0x0010}, {0x0010, 0x0020}}},
        {ElementTab::Patient, true, false, {{0x0008, 0x0050}, {0x0010, 0x0010}}},
        // (0032,1060) is not among the study's elements of group 0032.
        {ElementTab::Study, false, false, {{0x0008, 0x0020}, {0x0020, 0x000D}}},
        {ElementTab::Physician, false, false, {{0x0008, 0x0090}, {0x0032, 0x1032}}},
        // Every element of group 0028 but 0000 and 0001, the duplicate twice.
        {ElementTab::Image, false, false, {{0x0008, 0x0008}, {0x0028, 0x0010}, {0x0028, 0x0010}}},
        {ElementTab::All, false, true, {{0x0008, 0x0008}, {0x0008, 0x0020}, {0x0008, 0x0050}, {0x0008, 0x0090},
                                        {0x0010, 0x0000}, {0x0010, 0x0010}, {0x0010, 0x0020}, {0x0020, 0x000D},
                                        {0x0028, 0x0001}, {0x0028, 0x0010}, {0x0028, 0x0010}, {0x0032, 0x1032},
                                        {0x0032, 0x1060}}},
        // Both switches: the empty private element goes, the private creator too (private alone).
        {ElementTab::All, true, true, {{0x0008, 0x0008}, {0x0008, 0x0020}, {0x0008, 0x0050}, {0x0008, 0x0090},
                                       {0x0010, 0x0000}, {0x0010, 0x0010}, {0x0020, 0x000D}, {0x0028, 0x0001},
                                       {0x0028, 0x0010}, {0x0028, 0x0010}, {0x0032, 0x1032}, {0x0032, 0x1060}}},
        {ElementTab::All, true, false, {{0x0008, 0x0008}, {0x0008, 0x0020}, {0x0008, 0x0050}, {0x0008, 0x0090},
                                        {0x0009, 0x0010}, {0x0010, 0x0000}, {0x0010, 0x0010}, {0x0020, 0x000D},
                                        {0x0028, 0x0001}, {0x0028, 0x0010}, {0x0028, 0x0010}, {0x0032, 0x1032},
                                        {0x0032, 0x1060}}},
    };
    MCElementListModel model(MCElementListModel::Place::TopLevel);
    model.SetElements(&set.GetTags(), QString());
    for (size_t i = 0; i < cases.size(); ++i)
    {
        model.SetFilter(ElementFilter{cases[i].tab, cases[i].hideZero, cases[i].hidePrivate});
        EXPECT_EQ(Rows(model), cases[i].rows) << "case " << i;
    }

    // Each row holds its own element: the two (0028,0010) rows show their own values.
    model.SetFilter(ElementFilter{ElementTab::Image, false, false});
    // Under the Image tab, rows 1 and 2 are the duplicates at indices 11 and 12. ElementAt returns
    // their own pointers, and each row shows its own value with the trailing space seen here.
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.ElementAt(1), set.GetTag(11));
    EXPECT_EQ(model.ElementAt(2), set.GetTag(12));
    EXPECT_EQ(model.CellText(1, MCElementListModel::ValueColumn), QStringLiteral("4 "));
    EXPECT_EQ(model.CellText(2, MCElementListModel::ValueColumn), QStringLiteral("8 "));
    // LastRowOf gives the last visible row for a tag: 2 for the duplicate pair. It gives -1 when
    // the filter hides the tag.
    EXPECT_EQ(model.LastRowOf(0x0028, 0x0010), 2);
    // A tag the tab hides has no row.
    model.SetFilter(ElementFilter{ElementTab::Patient, false, false});
    EXPECT_EQ(model.LastRowOf(0x0028, 0x0010), -1);
}

TEST(ElementListModel, CellTextsAndColours)
{
    // Four rows: a group length; a sequence with no items; an OB element whose length is set to
    // 2^31 with no bytes; and an element with a null VR and two bytes.
    CTagArray set;
    Append(set, Element(0x0008, 0x0000, "UL", Pack<uint32_t>({4})));
    auto sequence = OpenSequence(0x0008, 0x1140);
    sequence->SetVR(QStringLiteral("SQ"));
    Append(set, std::move(sequence));
    auto big = std::make_unique<CDicomTag>(0x0019, 0x1001);
    big->SetVR(QStringLiteral("OB"));
    big->SetLength(0x80000000u);   // a length of 2^31 without its bytes
    Append(set, std::move(big));
    Append(set, Element(0x0019, 0x1002, nullptr, QByteArray("AB")));
    MCElementListModel top(MCElementListModel::Place::TopLevel);
    top.SetElements(&set.GetTags(), QString());
    ASSERT_EQ(top.rowCount(), 4);

    struct Expect
    {
        const char* group;
        const char* element;
        const char* vr;
        const char* length;
    };
    // Lengths are decimal except undefined, shown as FFFFFFFF. 0x80000000 shows as 2147483648, not
    // as a negative number. A missing VR shows as an empty cell.
    const Expect expected[] = {
        {"0008", "0000", "UL", "4"},
        {"0008", "1140", "SQ", "FFFFFFFF"},
        {"0019", "1001", "OB", "2147483648"},
        {"0019", "1002", "", "2"},
    };
    for (int r = 0; r < 4; ++r)
    {
        EXPECT_EQ(top.CellText(r, MCElementListModel::GroupColumn), QLatin1String(expected[r].group));
        EXPECT_EQ(top.CellText(r, MCElementListModel::ElementColumn), QLatin1String(expected[r].element));
        EXPECT_EQ(top.CellText(r, MCElementListModel::VRColumn), QLatin1String(expected[r].vr));
        EXPECT_EQ(top.CellText(r, MCElementListModel::LengthColumn), QLatin1String(expected[r].length));
    }
    EXPECT_EQ(top.CellText(0, MCElementListModel::DescriptionColumn), QStringLiteral("Group Length"));

    // Returns an invalid QColor when the model gives no brush for that role, so isValid() false
    // means the cell takes the view's default colours.
    auto colour = [](const MCElementListModel& m, int row, int column, int role) {
        const QVariant v = m.data(m.index(row, column), role);
        return v.isValid() ? v.value<QBrush>().color() : QColor();
    };
    const QColor red(196, 0, 0);
    // Top level: only the element without a VR is marked, its VR cell in red on white.
    EXPECT_EQ(colour(top, 3, MCElementListModel::VRColumn, Qt::ForegroundRole), red);
    EXPECT_EQ(colour(top, 3, MCElementListModel::GroupColumn, Qt::ForegroundRole), QColor(Qt::black));
    EXPECT_EQ(colour(top, 3, MCElementListModel::GroupColumn, Qt::BackgroundRole), QColor(Qt::white));
    EXPECT_FALSE(colour(top, 0, MCElementListModel::VRColumn, Qt::ForegroundRole).isValid());

    // In an item: group lengths are red on grey, unknown tags have a red VR cell.
    MCElementListModel item(MCElementListModel::Place::Item);
    item.SetElements(&set.GetTags(), QString());
    EXPECT_EQ(colour(item, 0, MCElementListModel::DescriptionColumn, Qt::ForegroundRole), red);
    EXPECT_EQ(colour(item, 0, MCElementListModel::DescriptionColumn, Qt::BackgroundRole), QColor(223, 223, 223));
    EXPECT_EQ(colour(item, 3, MCElementListModel::VRColumn, Qt::ForegroundRole), red);
    EXPECT_FALSE(colour(item, 1, MCElementListModel::VRColumn, Qt::ForegroundRole).isValid());

    // An item without elements shows one blank row; a top level without elements none.
    const CDicomTagList none;
    item.SetElements(&none, QString());
    ASSERT_EQ(item.rowCount(), 1);
    EXPECT_EQ(item.ElementAt(0), nullptr);
    for (int c = 0; c < MCElementListModel::ColumnCount; ++c)
        EXPECT_TRUE(item.CellText(0, c).isEmpty());
    top.SetElements(&none, QString());
    EXPECT_EQ(top.rowCount(), 0);
}

TEST(ItemChoiceModel, MillionEntriesNumberedFromOne)
{
    MCItemChoiceModel model;
    // One million rows, labelled from one: row 0 is "1" and row 999999 is "1000000".
    model.SetCount(1000000);
    EXPECT_EQ(model.rowCount(), 1000000);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("1"));
    EXPECT_EQ(model.data(model.index(999999, 0)).toString(), QStringLiteral("1000000"));
}

TEST(DrillDown, ClassificationTable)
{
    struct Case
    {
        const char* vr;
        uint32_t length;
        int items;
        bool explicitVR;
        DrillDownPlace place;
        DrillDownKind kind;
    };
    // Each case builds a tag with the given VR and length plus the given number of empty items.
    // The table shows these rules: SQ gives items or an empty sequence by item count, whatever the
    // length. Undefined-length OB with items in explicit VR gives hex bytes. Binary numbers open
    // values at both places.
    const uint32_t u = CDicomTag::UndefinedLength;
    const auto top = DrillDownPlace::TopLevel;
    const auto item = DrillDownPlace::Item;
    const Case cases[] = {
        {"SQ", u, 2, true, top, DrillDownKind::SequenceItems},
        {"SQ", 0, 0, true, top, DrillDownKind::EmptySequence},
        {"SQ", 20, 1, false, item, DrillDownKind::SequenceItems},
        // Undefined length in implicit VR is a sequence whatever the VR; in explicit VR only UN.
        {"OB", u, 1, false, top, DrillDownKind::SequenceItems},
        {"OW", u, 0, false, top, DrillDownKind::EmptySequence},
        {"", u, 0, false, item, DrillDownKind::EmptySequence},
        {"UN", u, 1, true, top, DrillDownKind::SequenceItems},
        {"UN", u, 0, true, item, DrillDownKind::EmptySequence},
        {"OB", u, 3, true, top, DrillDownKind::HexBytes},
        {"", u, 0, true, top, DrillDownKind::HexBytes},
        {"UN", 10, 0, true, top, DrillDownKind::HexBytes},
        {"OW", 10, 0, false, item, DrillDownKind::HexBytes},
        {"", 4, 0, true, item, DrillDownKind::HexBytes},
        {"US", 2, 0, true, item, DrillDownKind::NumericValues},
        {"FD", 8, 0, false, top, DrillDownKind::NumericValues},
        {"SS", 2, 0, true, top, DrillDownKind::NumericValues},
        {"SL", 4, 0, true, top, DrillDownKind::NumericValues},
        {"UL", 4, 0, true, item, DrillDownKind::NumericValues},
        {"FL", 4, 0, true, item, DrillDownKind::NumericValues},
        // Number strings open the values from the top level only.
        {"IS", 2, 0, true, top, DrillDownKind::NumericValues},
        {"DS", 4, 0, true, top, DrillDownKind::NumericValues},
        {"IS", 2, 0, true, item, DrillDownKind::None},
        {"DS", 4, 0, true, item, DrillDownKind::None},
        {"LO", 4, 0, true, top, DrillDownKind::None},
        {"AT", 4, 0, true, top, DrillDownKind::None},
    };
    for (const Case& c : cases)
    {
        CDicomTag tag(0x0011, 0x1010);
        tag.SetVR(QString::fromLatin1(c.vr));
        tag.SetLength(c.length);
        // Items are children added with OpenItem(). The item count alone chooses between
        // SequenceItems and EmptySequence in the sequence cases.
        for (int i = 0; i < c.items; ++i)
            tag.AddChild(OpenItem());
        EXPECT_EQ(ClassifyDrillDown(tag, c.explicitVR, c.place), c.kind)
            << c.vr << " length " << c.length << " items " << c.items << " explicit " << c.explicitVR;
    }
}

// "%f" and "%d" as the C library prints them in the C locale, the reference for the rows.
std::string Printf(const char* format, double value)
{
    // The locale name is copied into a std::string before switching, because a later setlocale
    // call may overwrite the string that the first call returned. The saved locale is restored
    // after formatting.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "C");
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, value);
    std::setlocale(LC_NUMERIC, saved.c_str());
    return buffer;
}

TEST(NumericValuesModel, RowsByVR)
{
    struct Case
    {
        const char* vr;
        QByteArray bytes;
        QString caption;
        QStringList rows;
    };
    const std::vector<Case> cases = {
        {"US", Pack<uint16_t>({0xFFFF, 7}), "Unsigned Short", {"65535", "7"}},
        {"SS", Pack<uint16_t>({0xFFFF}), "Signed Short", {"-1"}},
        {"UL", Pack<uint32_t>({0xFFFFFFFFu}), "Unsigned Long", {"4294967295"}},
        {"SL", Pack<uint32_t>({0xFFFFFFFFu}), "Signed Long", {"-1"}},
        // Six bytes of FL: one value, the partial one ignored.
        {"FL", Pack<float>({2.5f}) + QByteArray("\x01\x02", 2), "Floating Point Single",
         {QString::fromStdString(Printf("%f", 2.5))}},
        {"FD", Pack<double>({0.5, -1.0 / 3.0}), "Floating Point Double",
         {QString::fromStdString(Printf("%f", 0.5)), QString::fromStdString(Printf("%f", -1.0 / 3.0))}},
        {"DS", QByteArray(" 1.5\\2.25\\ "), "Desimal String", {"1.5", "2.25"}},
        {"DS", QByteArray("1\\\\2 "), "Desimal String", {"1", "", "2"}},
        {"IS", QByteArray("12\\"), "Integer String", {"12"}},
        {"US", QByteArray(), "Unsigned Short", {}},
    };
    for (const Case& c : cases)
    {
        const auto tag = Element(0x0011, 0x1010, c.vr, c.bytes);
        MCNumericValuesModel model;
        ASSERT_TRUE(model.SetElement(tag.get())) << c.vr;
        EXPECT_EQ(MCNumericValuesModel::CaptionFor(tag->GetVR()), c.caption);
        QStringList rows;
        for (int r = 0; r < model.rowCount(); ++r)
            rows << model.data(model.index(r, 0)).toString();
        EXPECT_EQ(rows, c.rows) << c.vr << " " << c.bytes.toStdString();
    }
    // Pins the reference format itself: "%f" gives six decimals in the C locale.
    EXPECT_EQ(QString::fromStdString(Printf("%f", 0.5)), QStringLiteral("0.500000"));

    // Other VRs and no element list nothing.
    MCNumericValuesModel model;
    // A null element and a non-numeric VR both return false and leave the fresh model with no
    // rows.
    EXPECT_FALSE(model.SetElement(nullptr));
    EXPECT_FALSE(model.SetElement(Element(0x0010, 0x0010, "PN", "A^B").get()));
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(NumericValuesModel, CountsTheBytesHeldNotTheLengthField)
{
    // A length field without its bytes lists nothing (it used to read far past the buffer).
    CDicomTag missing(0x0028, 0x1201);
    // The length field claims 0x40000000 bytes, but the tag holds none, so the row count comes
    // from the bytes actually held.
    missing.SetVR(QStringLiteral("US"));
    missing.SetLength(0x40000000u);
    MCNumericValuesModel model;
    ASSERT_TRUE(model.SetElement(&missing));
    EXPECT_EQ(model.rowCount(), 0);

    // A long array is listed lazily: rows are made when asked for.
    QByteArray bytes(4 * 1000000, '\0');
    const uint32_t last = 123456789u;
    std::memcpy(bytes.data() + bytes.size() - 4, &last, 4);
    const auto array = Element(0x0011, 0x1010, "UL", bytes);
    ASSERT_TRUE(model.SetElement(array.get()));
    EXPECT_EQ(model.rowCount(), 1000000);
    EXPECT_EQ(model.RowText(999999), QStringLiteral("123456789"));
}

TEST(HeaderExport, DefaultNames)
{
    struct Case
    {
        const char* documentPath;
        const char* fileName;
        const char* expected;
    };
    // The document path's file name is used when given, otherwise fileName. Only the part after
    // the last dot is removed, so "scan.01.dcm" gives "scan.01". A name with no dot, a leading-dot
    // name, or a dot only in a folder name stays whole. "-Header.txt" is then appended.
    const Case cases[] = {
        {"/data/scan.01.dcm", "", "scan.01-Header.txt"},
        {"/data/noext", "", "noext-Header.txt"},
        {"/data/.hidden", "", ".hidden-Header.txt"},
        {"/data/sub.dir/IMG", "", "IMG-Header.txt"},
        {"", "CT1.dcm", "CT1-Header.txt"},
        {"", "IMAGE", "IMAGE-Header.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultHeaderExportName(QString::fromUtf8(c.documentPath), QString::fromUtf8(c.fileName)),
                  QString::fromUtf8(c.expected))
            << c.documentPath << " " << c.fileName;
}

} // namespace
