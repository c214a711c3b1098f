// The element list and the sequence items of every file of pydicom's test corpus against DCMTK's
// dcmdump: tag, VR, length and the short values, through every level of sequences.
#include "common/Dcmdump.h"
#include "common/ReaderCompare.h"
#include "dicom/CDicomHeader.h"
#include "elements/MCElementListModel.h"

#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// Walks both corpus folders recursively, taking regular files only, and drops any whose lowercase
// suffix is py, pyc, gz, json or txt. A file with no suffix has an empty suffix and is kept. The
// list is sorted so that files are compared, and failures reported, in the same order on every
// run.
QStringList CorpusFiles()
{
    QStringList files;
    for (const char* sub : {"test_files", "charset_files"})
    {
        QDirIterator it(QStringLiteral(ORLINVIEW_PYDICOM_DATA "/") + QLatin1String(sub), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
        {
            const QString path = it.next();
            const QString suffix = QFileInfo(path).suffix().toLower();
            if (suffix != QLatin1String("py") && suffix != QLatin1String("pyc") && suffix != QLatin1String("gz")
                && suffix != QLatin1String("json") && suffix != QLatin1String("txt"))
                files << path;
        }
    }
    files.sort();
    return files;
}

// Four upper-case hex digits with leading zeros, the form of the group and element columns: 0x7FE0
// gives "7FE0" and 8 gives "0008". The eight-byte buffer holds the four digits and the terminator.
std::string Hex4(uint16_t v)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04X", v);
    return buffer;
}

// dcmdump quotes control and non-ASCII bytes as \ooo: such values are decoded by character set in
// the list, so only plain ASCII texts are compared here.
bool IsPlainAscii(const std::string& quoted)
{
    // Looks for a backslash followed by three octal digits whose first digit is 0 to 3, which is
    // at most \377, one byte. For example, "A\303\251" returns false. The bound i + 3 < size keeps
    // quoted[i + 3] in range and still reaches an escape that ends the string.
    for (size_t i = 0; i + 3 < quoted.size(); ++i)
        if (quoted[i] == '\\' && quoted[i + 1] >= '0' && quoted[i + 1] <= '3' && quoted[i + 2] >= '0'
            && quoted[i + 2] <= '7' && quoted[i + 3] >= '0' && quoted[i + 3] <= '7')
            return false;
    return true;
}

// One instance per file, shared by the recursive List calls at every sequence level. diffs
// collects "path: what" messages, rows counts the rows compared, and values counts the values
// actually compared, so skipped values are not counted.
struct Compare
{
    std::vector<std::string> diffs;
    int rows = 0;
    int values = 0;

    void Add(const std::string& path, const std::string& what) { diffs.push_back(path + ": " + what); }

    // Text VRs are compared only when dcmdump reports the same VR and gives bracketed text of at
    // most 64 characters, plain ASCII after padding is trimmed. Binary integer and float VRs are
    // compared only when the VRs agree, dcmdump printed a value not starting with '(', and it has
    // at most 32 parts. Anything else returns without counting a value.
    void Value(const MCElementListModel& model, int row, const CDicomTag& ours, const dcmdump::Element& ref,
               const std::string& path)
    {
        const QString vr = ours.GetVR();
        const std::string cell = model.CellText(row, MCElementListModel::ValueColumn).toStdString();
        static const std::set<std::string> textVRs = {"AE", "AS", "CS", "DA", "DS", "DT", "IS",
                                                      "LO", "PN", "SH", "TM", "UI"};
        if (textVRs.count(vr.toStdString()) && ref.vr == vr.toStdString())
        {
            const auto bracket = ref.BracketText();
            if (!bracket || bracket->size() > 64 || !IsPlainAscii(readercompare::TrimPadding(*bracket)))
                return;
            ++values;
            const std::string theirs = readercompare::TrimPadding(*bracket);
            if (readercompare::TrimPadding(cell) != theirs)
                Add(path, "value [" + cell + "] != [" + theirs + "]");
            return;
        }
        const bool integer = vr == QLatin1String("US") || vr == QLatin1String("SS") || vr == QLatin1String("UL")
                             || vr == QLatin1String("SL");
        const bool real = vr == QLatin1String("FL") || vr == QLatin1String("FD");
        if (!(integer || real) || ref.vr != vr.toStdString() || ref.value.empty() || ref.value.front() == '(')
            return;
        const auto theirs = readercompare::Split(ref.value, '\\');
        if (theirs.size() > 32)
            return;
        ++values;
        auto mine = readercompare::Split(cell, '\\');
        // A trailing empty piece in the list's cell, as left by a trailing backslash, is dropped
        // so that the value counts can match.
        if (!mine.empty() && mine.back().empty())
            mine.pop_back();
        if (mine.size() != theirs.size())
        {
            Add(path, "value count " + std::to_string(mine.size()) + " != " + std::to_string(theirs.size()));
            return;
        }
        for (size_t i = 0; i < mine.size(); ++i)
        {
            const double a = clocale_ref::Strtod(mine[i].c_str());
            const double b = clocale_ref::Strtod(theirs[i].c_str());
            // The list shows six decimals, dcmdump the shortest exact form.
            const double tolerance = integer ? 0.0 : 5e-7 + 1e-6 * std::fabs(b);
            // Written as a negated <= so that a NaN on one side is a mismatch. NaN on both sides
            // is accepted.
            if (!(std::fabs(a - b) <= tolerance) && !(std::isnan(a) && std::isnan(b)))
                Add(path, "number " + mine[i] + " != " + theirs[i]);
        }
    }

    // The rows of one list against dcmdump's elements at that level (items' children or the top).
    void List(const CDicomTagList& elements, MCElementListModel::Place place, const std::vector<dcmdump::Element>& ref,
              bool implicitVR, const std::string& path)
    {
        MCElementListModel model(place);
        model.SetElements(&elements, QString());
        // An empty item shows one blank row, which must meet an empty reference item. There is
        // nothing to recurse into.
        if (place == MCElementListModel::Place::Item && elements.empty())
        {
            if (model.rowCount() != 1 || !ref.empty())
                Add(path, "empty item");
            return;
        }
        size_t compared = 0;
        // Rows and reference elements are paired by index, stopping at the shorter list. compared
        // ends as the number of pairs walked.
        for (int row = 0; row < model.rowCount() && size_t(row) < ref.size(); ++row, ++compared)
        {
            ++rows;
            const CDicomTag& ours = *model.ElementAt(row);
            const dcmdump::Element& theirs = ref[size_t(row)];
            const std::string at = path + "(" + Hex4(theirs.group) + "," + Hex4(theirs.element) + ")";
            if (model.CellText(row, MCElementListModel::GroupColumn).toStdString() != Hex4(theirs.group)
                || model.CellText(row, MCElementListModel::ElementColumn).toStdString() != Hex4(theirs.element))
            {
                // A tag mismatch ends this level at once, because every later row would be shifted
                // against the reference.
                Add(at, "row shows " + model.CellText(row, 0).toStdString() + "," + model.CellText(row, 1).toStdString());
                return;
            }
            const std::string vr = model.CellText(row, MCElementListModel::VRColumn).toStdString();
            const bool undefined = ours.GetLength() == CDicomTag::UndefinedLength;
            const bool allowed = implicitVR || vr == theirs.vr || (theirs.vr == "??" && vr.empty())
                                 || (theirs.vr == "up" && vr == "UL") || (vr == "UN" && theirs.vr == "SQ" && undefined)
                                 || (theirs.group == 0x7FE0 && theirs.vr == "OB" && undefined);
            if (!allowed)
                Add(at, "VR " + vr + " != " + theirs.vr);
            const std::string length = model.CellText(row, MCElementListModel::LengthColumn).toStdString();
            // An undefined length must read "FFFFFFFF". Otherwise the decimal length must match,
            // or for an odd reference length be one more, as when padded to even: 9 accepts "9" or
            // "10".
            if (theirs.undefinedLength ? length != "FFFFFFFF"
                                       : length != std::to_string(theirs.length)
                                             && !(theirs.length % 2 == 1 && length == std::to_string(theirs.length + 1)))
                Add(at, "length " + length + " != " + std::to_string(theirs.length));
            if (ours.GetChildCount() == 0)
                Value(model, row, ours, theirs, at);
            else if (ours.GetChildCount() == theirs.children.size() && theirs.vr == "SQ")
            {
                // Items are read as implicit VR when the file is, or when they sit inside a UN of
                // undefined length. The item path looks like "file:(0008,1140)[1]." with items
                // numbered from one.
                const bool inner = implicitVR || (vr == "UN" && undefined);
                for (size_t i = 0; i < ours.GetChildCount(); ++i)
                    List(ours.GetChild(i)->GetChildren(), MCElementListModel::Place::Item, theirs.children[i].children,
                         inner, at + "[" + std::to_string(i + 1) + "].");
            }
            if (theirs.group == 0x7FE0 && theirs.element == 0x0010)
                return;   // what follows the pixel data is kept as bytes, not elements
        }
        // A shorter list is reported unless the last compared element was in group 7FE0, where the
        // early return at the pixel data is expected.
        if (compared < ref.size() && !(compared > 0 && ref[compared - 1].group == 0x7FE0))
            Add(path, "rows end after " + std::to_string(compared) + " of " + std::to_string(ref.size()));
    }
};

TEST(ElementListCorpus, RowsMatchDcmdump)
{
    // Each file is dumped by dcmdump and read by CDicomHeader. Files that dcmdump rejects, that
    // the header cannot read, or that are listed as duplicates are skipped and not counted.
    if (!dcmdump::Available())
        GTEST_SKIP() << "dcmdump is not installed";
    // (0008,0018) stands twice in this file; dcmdump shows one, the list shows both.
    const std::set<QString> duplicates = {QStringLiteral("winter.dcm")};
    int files = 0;
    int rows = 0;
    int values = 0;
    std::set<std::string> sawNestedUN;
    for (const QString& file : CorpusFiles())
    {
        const QString name = QFileInfo(file).fileName();
        const dcmdump::Result ref = dcmdump::Run(file);
        CDicomHeader header;
        if (ref.exitCode != 0 || !header.ReadFile(file) || duplicates.count(name))
            continue;
        ++files;
        Compare compare;
        compare.List(header.GetTags(), MCElementListModel::Place::TopLevel, ref.elements, !header.IsExplicitVR(),
                     name.toStdString() + ":");
        rows += compare.rows;
        values += compare.values;
        // At most five differences per file are reported, so that one broken file cannot flood the
        // output.
        for (size_t i = 0; i < compare.diffs.size() && i < 5; ++i)
            ADD_FAILURE() << compare.diffs[i];
    }
    // The corpus holds big-endian, implicit, nested, private and charset files.
    EXPECT_GT(files, 100);
    EXPECT_GT(rows, 5000);
    EXPECT_GT(values, 2000);
}

} // namespace
