// Orientation cosines, Patient Orientation letters and graphic overlay planes after
// the five turns and flips, against the direction rules written out by hand.
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/ImageGeometry.h"
#include "imaging/HeaderRotation.h"
#include "imaging/MCImage.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdio>
#include <clocale>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Wraps the raw bytes in a tag and stores it in the header. ASSERT_TRUE here only returns from
// this helper, so a failed store is reported while the calling test keeps running.
void SetBytes(CDicomHeader& header, uint16_t group, uint16_t element, const QByteArray& bytes)
{
    CDicomTag tag(group, element, uint32_t(bytes.size()), bytes.constData());
    ASSERT_TRUE(header.SetTag(&tag));
}

QByteArray ValueOf(const CDicomHeader& header, uint16_t group, uint16_t element)
{
    const CDicomTag* tag = header.FindTag(group, element);
    // An absent tag gives an empty array, so comparing it with an expected value fails instead of
    // dereferencing null.
    return tag ? tag->GetValueView().toByteArray() : QByteArray();
}

QByteArray US(uint16_t v)
{
    // Two bytes, low byte first: 10 becomes 0x0A then 0x00, and 0x0102 becomes 0x02 then 0x01.
    return QByteArray(1, char(v & 0xFF)) + char(v >> 8);
}

// An overlay plane: rows x columns bits, least significant bit first.
struct Plane
{
    // Height and width in pixels; bits holds rows times columns entries, each 0 or 1.
    int rows = 0, columns = 0;
    std::vector<uint8_t> bits;  // one per pixel, row by row
    // Row-major lookup: pixel (x, y) is entry y * columns + x, so in a plane 20 columns wide, (3,
    // 2) is entry 43.
    bool At(int x, int y) const { return bits[size_t(y * columns + x)] != 0; }
};

QByteArray Pack(const std::vector<Plane>& frames)
{
    // Counts the bits of every frame together, because the frames are packed back to back into one
    // stream and no frame starts on a byte boundary of its own.
    size_t total = 0;
    for (const Plane& p : frames)
        total += p.bits.size();
    // Rounds up to whole bytes and then to an even length: a 10 x 20 plane has 200 bits, which
    // need 25 bytes and are padded to 26; three 3 x 5 frames have 45 bits, which need 6 bytes and
    // get no pad.
    QByteArray data(qsizetype((total + 7) / 8 + (((total + 7) / 8) & 1)), '\0');
    size_t k = 0;
    for (const Plane& p : frames)
        for (uint8_t b : p.bits) {
            if (b)
                data[qsizetype(k / 8)] = char(uint8_t(data[qsizetype(k / 8)]) | (1u << (k % 8)));
            ++k;
        }
    return data;
}

std::vector<Plane> Unpack(const QByteArray& data, int rows, int columns, int frames)
{
    std::vector<Plane> out;
    // k keeps running across frames, so frame f starts at bit f * rows * columns and may begin
    // inside a byte it shares with the frame before.
    size_t k = 0;
    for (int f = 0; f < frames; ++f) {
        Plane p{rows, columns, {}};
        for (int i = 0; i < rows * columns; ++i, ++k)
            p.bits.push_back((uint8_t(data[qsizetype(k / 8)]) >> (k % 8)) & 1);
        out.push_back(p);
    }
    return out;
}

// An asymmetric pattern: no turn or mirror maps it onto itself.
Plane Asymmetric(int rows, int columns, int seed)
{
    // A pixel is set where 3x + 5y + seed is a multiple of 7. The first three pixels of the top
    // row are always set, which marks the top-left corner, and different seeds give different
    // frames of the same size.
    Plane p{rows, columns, {}};
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            p.bits.push_back(uint8_t(((x * 3 + y * 5 + seed) % 7 == 0) || (y == 0 && x < 3)));
    return p;
}

// Where each transform sends pixel (x, y) of a w x h plane.
Plane Expected(const Plane& p, HeaderTransform t)
{
    const int w = p.columns, h = p.rows;
    const bool turn = t == HeaderTransform::RotateLeft || t == HeaderTransform::RotateRight;
    // A quarter turn swaps the sides: the output has w rows and h columns, so a plane of 10 rows
    // and 20 columns comes out 20 rows by 10 columns.
    Plane out{turn ? w : h, turn ? h : w, {}};
    out.bits.assign(p.bits.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int nx = x, ny = y;
            switch (t) {
            // With w = 20, pixel (0, 0) lands at (0, 19): first column, last of the 20 output
            // rows.
            case HeaderTransform::RotateLeft: nx = y; ny = w - 1 - x; break;   // top-left to bottom-left
            // With h = 10, pixel (0, 0) lands at (9, 0): last of the 10 output columns, on the
            // first row.
            case HeaderTransform::RotateRight: nx = h - 1 - y; ny = x; break;  // top-left to top-right
            case HeaderTransform::Rotate180: nx = w - 1 - x; ny = h - 1 - y; break;
            case HeaderTransform::FlipHorizontal: nx = w - 1 - x; break;
            case HeaderTransform::FlipVertical: ny = h - 1 - y; break;
            }
            // The output index uses out.columns, which after a turn is h rather than w.
            out.bits[size_t(ny * out.columns + nx)] = p.bits[size_t(y * w + x)];
        }
    return out;
}

void AddOverlay(CDicomHeader& header, uint16_t group, const std::vector<Plane>& frames, const char* type = "G ")
{
    // Rows (element 0010) and columns (0011) are taken from the first frame, so every frame is
    // written as if it had that size.
    SetBytes(header, group, 0x0010, US(uint16_t(frames[0].rows)));
    SetBytes(header, group, 0x0011, US(uint16_t(frames[0].columns)));
    // The frame count (0015) is written as decimal text, and only when there is more than one
    // frame, so single-frame overlays carry no count.
    if (frames.size() > 1)
        SetBytes(header, group, 0x0015, QByteArray::number(qlonglong(frames.size())));
    // The overlay type is "G " by default; the test that passes "R " expects that plane to come
    // through unchanged.
    SetBytes(header, group, 0x0040, type);
    SetBytes(header, group, 0x3000, Pack(frames));
}

std::array<double, 6> Cosines(const CDicomHeader& h)
{
    std::array<double, 6> v{};
    // v starts at zeros. A failed read is recorded as a failure and the test continues with
    // whatever v holds.
    EXPECT_TRUE(h.GetImageOrientation(v[0], v[1], v[2], v[3], v[4], v[5]));
    return v;
}

void Apply(CDicomHeader& header, HeaderTransform t)
{
    // TransformOrientation requires these out-pointers, but nothing checks them here; the tests
    // that do check them call it directly.
    CDicomTag* orientation = nullptr;
    CDicomTag* patient = nullptr;
    TransformOrientation(header, t, orientation, patient);
    // Orientation first, then overlays, so each Apply performs one whole transform on the header.
    TransformOverlays(header, t);
}

// The five transforms that the table-driven tests loop over.
const HeaderTransform kAll[] = {HeaderTransform::RotateLeft, HeaderTransform::RotateRight, HeaderTransform::Rotate180,
                                HeaderTransform::FlipHorizontal, HeaderTransform::FlipVertical};
}

TEST(HeaderRotation, AxialImageTurnedLeftAndRight)
{
    CDicomHeader header;
    // Axial cosines, with rows toward +x and columns toward +y; the trailing space pads the
    // odd-length text to even.
    SetBytes(header, 0x0020, 0x0037, "1\\0\\0\\0\\1\\0 ");
    SetBytes(header, 0x0020, 0x0020, "L\\P ");
    CDicomTag* orientation = nullptr;
    CDicomTag* patient = nullptr;
    // A left turn makes the new row the old column (0,1,0) and the new column the negated old row
    // (-1,0,0). Negating zero prints as -0.000000.
    RotateOrientationLeft(header, orientation, patient);
    ASSERT_NE(orientation, nullptr);
    ASSERT_NE(patient, nullptr);
    // The returned pointer is the tag the header itself holds.
    EXPECT_EQ(orientation, header.FindTag(0x0020, 0x0037));
    const QByteArray left = "0.000000\\1.000000\\0.000000\\-1.000000\\-0.000000\\-0.000000";
    // Six values of eight or nine characters plus five separators come to 56, already even, so no
    // pad is added.
    EXPECT_EQ(left.size(), 56);
    EXPECT_EQ(ValueOf(header, 0x0020, 0x0037), left);
    // The row letter becomes the old column letter, P, and the column letter becomes the opposite
    // of the old row letter L, which is R.
    EXPECT_EQ(ValueOf(header, 0x0020, 0x0020), QByteArray("P\\R "));  // padding stays at the end

    CDicomHeader right;
    SetBytes(right, 0x0020, 0x0037, "1\\0\\0\\0\\1\\0 ");
    SetBytes(right, 0x0020, 0x0020, "L\\P ");
    // A right turn gives the negated old column as the row and the old row as the column: P
    // becomes A, and L moves to the column.
    RotateOrientationRight(right, orientation, patient);
    EXPECT_EQ(ValueOf(right, 0x0020, 0x0037),
              QByteArray("-0.000000\\-1.000000\\-0.000000\\1.000000\\0.000000\\0.000000"));
    EXPECT_EQ(ValueOf(right, 0x0020, 0x0020), QByteArray("A\\L "));
}

TEST(HeaderRotation, PatientOrientationLetters)
{
    struct Case
    {
        const char* before;
        HeaderTransform transform;
        const char* after;
    };
    // Each component is rewritten letter by letter. A left turn moves PF to the row and turns L
    // into R for the column, while a right turn makes the row AH, the opposite of PF. The
    // slash-separated value keeps its separator and trailing space, and XQ, which holds no
    // direction letters, comes back as it was.
    const Case cases[] = {
        {"L\\P", HeaderTransform::FlipVertical, "L\\A"},   {"L\\P", HeaderTransform::FlipHorizontal, "R\\P"},
        {"L\\PF", HeaderTransform::RotateLeft, "PF\\R"},   {"L\\PF", HeaderTransform::RotateRight, "AH\\L"},
        {"L\\PF", HeaderTransform::Rotate180, "R\\AH"},    {"LH/AF ", HeaderTransform::RotateLeft, "AF/RF "},
        {"A", HeaderTransform::FlipHorizontal, "P"},       {"XQ\\PF", HeaderTransform::FlipHorizontal, "XQ\\PF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TransformPatientOrientation(c.before, c.transform), QByteArray(c.after)) << c.before;
}

TEST(HeaderRotation, TurnsComposeToTheIdentity)
{
    CDicomHeader header;
    // Oblique cosines, so any mix-up of components or signs shows. 0.8 and 0.6 print exactly at
    // six decimals.
    SetBytes(header, 0x0020, 0x0037, "0.8\\0.6\\0\\-0.6\\0.8\\0 ");
    SetBytes(header, 0x0020, 0x0020, "L\\PF");
    // The row and column spacings differ, so each swap made by a quarter turn is visible, and four
    // swaps must restore them.
    SetBytes(header, 0x0028, 0x0030, "0.5\\0.75");
    const Plane plane = Asymmetric(10, 20, 1);
    AddOverlay(header, 0x6000, {plane});
    const std::array<double, 6> start = Cosines(header);
    const QByteArray overlay = ValueOf(header, 0x6000, 0x3000);

    // Compares against the values captured before any transform. The header changes cumulatively,
    // so each group of steps must bring it back to the start by itself.
    auto same = [&](const char* what) {
        const std::array<double, 6> now = Cosines(header);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(now[i], start[i], 1e-6) << what << " " << i;
        EXPECT_EQ(ValueOf(header, 0x0020, 0x0020), QByteArray("L\\PF")) << what;
        EXPECT_EQ(ValueOf(header, 0x6000, 0x3000), overlay) << what;
        // Overlay rows are back at 10 after an even number of quarter turns.
        EXPECT_EQ(ValueOf(header, 0x6000, 0x0010), US(10)) << what;
        EXPECT_EQ(ValueOf(header, 0x0028, 0x0030), QByteArray("0.5\\0.75")) << what;
    };
    for (int i = 0; i < 4; ++i)
        Apply(header, HeaderTransform::RotateLeft);
    same("four left turns");
    Apply(header, HeaderTransform::RotateLeft);
    Apply(header, HeaderTransform::RotateRight);
    same("left then right");
    Apply(header, HeaderTransform::Rotate180);
    Apply(header, HeaderTransform::Rotate180);
    same("two half turns");
    Apply(header, HeaderTransform::FlipHorizontal);
    Apply(header, HeaderTransform::FlipHorizontal);
    Apply(header, HeaderTransform::FlipVertical);
    Apply(header, HeaderTransform::FlipVertical);
    same("flips twice");
    // A half turn is both flips.
    CDicomHeader a, b;
    // Two headers built alike: one is turned half way, the other flipped both ways. Equal bytes
    // show the two paths give the same text, not merely close values.
    for (CDicomHeader* h : {&a, &b}) {
        SetBytes(*h, 0x0020, 0x0037, "0.8\\0.6\\0\\-0.6\\0.8\\0 ");
        AddOverlay(*h, 0x6000, {plane});
    }
    Apply(a, HeaderTransform::Rotate180);
    Apply(b, HeaderTransform::FlipHorizontal);
    Apply(b, HeaderTransform::FlipVertical);
    EXPECT_EQ(ValueOf(a, 0x0020, 0x0037), ValueOf(b, 0x0020, 0x0037));
    EXPECT_EQ(ValueOf(a, 0x6000, 0x3000), ValueOf(b, 0x6000, 0x3000));
}

TEST(HeaderRotation, CosinesFollowTheTable)
{
    // The row and column cosines written below, held as vectors.
    const std::array<double, 3> r{0.8, 0.6, 0.0}, c{-0.6, 0.8, 0.0};
    for (HeaderTransform t : kAll) {
        CDicomHeader header;
        SetBytes(header, 0x0020, 0x0037, "0.8\\0.6\\0\\-0.6\\0.8\\0 ");
        CDicomTag* o = nullptr;
        CDicomTag* p = nullptr;
        // The header has no Patient Orientation, so only the orientation tag is returned.
        TransformOrientation(header, t, o, p);
        EXPECT_NE(o, nullptr);
        EXPECT_EQ(p, nullptr);
        // The rewritten text keeps an even length.
        EXPECT_EQ(ValueOf(header, 0x0020, 0x0037).size() % 2, 0);
        const std::array<double, 6> v = Cosines(header);
        for (int i = 0; i < 3; ++i) {
            double row = 0, column = 0;
            switch (t) {
            // A left turn puts the old column in the row and the negated old row in the column; a
            // right turn does the reverse. A half turn negates both, and each flip negates only
            // the axis it mirrors.
            case HeaderTransform::RotateLeft: row = c[i]; column = -r[i]; break;
            case HeaderTransform::RotateRight: row = -c[i]; column = r[i]; break;
            case HeaderTransform::Rotate180: row = -r[i]; column = -c[i]; break;
            case HeaderTransform::FlipHorizontal: row = -r[i]; column = c[i]; break;
            case HeaderTransform::FlipVertical: row = r[i]; column = -c[i]; break;
            }
            EXPECT_NEAR(v[i], row, 1e-9);
            EXPECT_NEAR(v[3 + i], column, 1e-9);
        }
    }
    // Without usable cosines nothing is written.
    CDicomHeader none;
    // Only three values, not a full orientation.
    SetBytes(none, 0x0020, 0x0037, "1\\0\\0");
    CDicomTag stale;
    CDicomTag* o = &stale;
    // Both out-pointers start pointing at a local tag, so the test can see the call reset them to
    // null.
    CDicomTag* p = &stale;
    RotateOrientation180(none, o, p);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(p, nullptr);
    // The five stored bytes read back with a trailing space, so the header pads odd-length values;
    // otherwise the value is untouched.
    EXPECT_EQ(ValueOf(none, 0x0020, 0x0037), QByteArray("1\\0\\0 "));
}

TEST(HeaderRotation, CosineTextIgnoresTheLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because the string setlocale returns can be overwritten by the next
    // setlocale call.
    const std::string saved = previous ? previous : "C";
    // A decimal-comma locale, compiled into a private folder when the system has none.
    QTemporaryDir dir;
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        const QString target = dir.path() + "/de_DE.UTF-8";
        // When the system lacks the locale, localedef compiles it into the temporary folder and
        // LOCPATH points the C library there. If setlocale still fails, the test is skipped.
        QProcess::execute("localedef", {"-i", "de_DE", "-f", "UTF-8", target});
        qputenv("LOCPATH", dir.path().toLocal8Bit());
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
            GTEST_SKIP() << "no decimal-comma locale available";
    }
    char probe[16];
    // snprintf follows LC_NUMERIC, so the output "1,5" proves the comma locale is in force while
    // the rotation runs.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const bool decimalComma = std::string(probe) == "1,5";
    CDicomHeader header;
    SetBytes(header, 0x0020, 0x0037, "1\\0\\0\\0\\1\\0 ");
    CDicomTag* o = nullptr;
    CDicomTag* p = nullptr;
    RotateOrientationLeft(header, o, p);
    // The locale and LOCPATH are put back before the checks, so the rest of the run formats
    // numbers as it did before this test.
    std::setlocale(LC_NUMERIC, saved.c_str());
    qunsetenv("LOCPATH");
    EXPECT_TRUE(decimalComma);
    // The same text as under the C locale: decimal points, never commas.
    EXPECT_EQ(ValueOf(header, 0x0020, 0x0037), QByteArray("0.000000\\1.000000\\0.000000\\-1.000000\\-0.000000\\-0.000000"));
}

TEST(HeaderRotation, OverlayPlanesTurnLikeThePixels)
{
    const Plane plane = Asymmetric(10, 20, 2);
    for (HeaderTransform t : kAll) {
        CDicomHeader header;
        AddOverlay(header, 0x6000, {plane});
        // The packed size before the transform. 200 bits keep the same 26 bytes whichever way the
        // plane turns.
        const qsizetype bytes = ValueOf(header, 0x6000, 0x3000).size();
        TransformOverlays(header, t);
        const Plane want = Expected(plane, t);
        // A quarter turn swaps the stored rows and columns; flips and the half turn keep them.
        EXPECT_EQ(ValueOf(header, 0x6000, 0x0010), US(uint16_t(want.rows)));
        EXPECT_EQ(ValueOf(header, 0x6000, 0x0011), US(uint16_t(want.columns)));
        const QByteArray data = ValueOf(header, 0x6000, 0x3000);
        EXPECT_EQ(data.size(), bytes);
        EXPECT_EQ(Unpack(data, want.rows, want.columns, 1)[0].bits, want.bits) << int(t);

        // The frame image turned by MCImage lands on the same pixels.
        Bytes pixels(plane.bits.size());
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = plane.bits[i] ? 200 : 0;
        MCImage image = MCImage::FromPixels(pixels.data(), 8, plane.columns, plane.rows, false, 0, 0);
        switch (t) {
        // Rotate90(0) is paired with a left turn and Rotate90(1) with a right turn.
        case HeaderTransform::RotateLeft: ASSERT_TRUE(image.Rotate90(0)); break;
        case HeaderTransform::RotateRight: ASSERT_TRUE(image.Rotate90(1)); break;
        case HeaderTransform::Rotate180: ASSERT_TRUE(image.Rotate180()); break;
        case HeaderTransform::FlipHorizontal: ASSERT_TRUE(image.FlipHorizontal()); break;
        case HeaderTransform::FlipVertical: ASSERT_TRUE(image.FlipVertical()); break;
        }
        // Checking the width first makes the row-major pixel comparison line up with the expected
        // plane.
        ASSERT_EQ(image.GetWidth(), want.columns);
        for (size_t i = 0; i < want.bits.size(); ++i)
            ASSERT_EQ(image.GetPixels()[i] != 0, want.bits[i] != 0) << int(t) << " " << i;
    }
}

TEST(HeaderRotation, EveryOverlayGroupIsVisited)
{
    CDicomHeader header;
    // Three different sizes, so each group's rows and columns must be read from that group itself.
    const Plane a = Asymmetric(4, 6, 0), b = Asymmetric(5, 3, 1), roi = Asymmetric(4, 4, 2);
    AddOverlay(header, 0x6000, {a});
    AddOverlay(header, 0x6004, {b});   // no 6002 in between
    AddOverlay(header, 0x6006, {roi}, "R ");
    // 601E is the last even overlay group counting from 6000 in steps of 2.
    AddOverlay(header, 0x601E, {a});
    const QByteArray roiBefore = ValueOf(header, 0x6006, 0x3000);
    RotateOverlaysLeft(header);
    // The 4 x 6 plane comes back as 6 rows by 4 columns.
    EXPECT_EQ(Unpack(ValueOf(header, 0x6000, 0x3000), 6, 4, 1)[0].bits, Expected(a, HeaderTransform::RotateLeft).bits);
    EXPECT_EQ(Unpack(ValueOf(header, 0x6004, 0x3000), 3, 5, 1)[0].bits, Expected(b, HeaderTransform::RotateLeft).bits);
    EXPECT_EQ(Unpack(ValueOf(header, 0x601E, 0x3000), 6, 4, 1)[0].bits, Expected(a, HeaderTransform::RotateLeft).bits);
    // The region-of-interest plane keeps both its data and its rows.
    EXPECT_EQ(ValueOf(header, 0x6006, 0x3000), roiBefore);
    EXPECT_EQ(ValueOf(header, 0x6006, 0x0010), US(4));
}

TEST(HeaderRotation, MultiFrameOverlaysTurnFrameByFrame)
{
    // 3 x 5 planes, 15 bits each: the frames share bytes.
    const std::vector<Plane> frames = {Asymmetric(3, 5, 0), Asymmetric(3, 5, 3), Asymmetric(3, 5, 5)};
    CDicomHeader header;
    // 45 bits in 6 bytes: frame 1 starts at bit 15, the top bit of byte 1, and frame 2 at bit 30,
    // inside byte 3.
    AddOverlay(header, 0x6002, frames);
    FlipOverlaysVertical(header);
    // Unpacked with the unchanged 3 x 5 size, since a vertical flip keeps both sides.
    const std::vector<Plane> got = Unpack(ValueOf(header, 0x6002, 0x3000), 3, 5, 3);
    for (size_t f = 0; f < frames.size(); ++f)
        EXPECT_EQ(got[f].bits, Expected(frames[f], HeaderTransform::FlipVertical).bits) << f;

    // Data shorter than its planes is left as it is, never zeroed.
    CDicomHeader shortData;
    AddOverlay(shortData, 0x6000, frames);
    // The header now claims 9 frames, which need 135 bits or 17 bytes, more than the 6 bytes
    // stored.
    SetBytes(shortData, 0x6000, 0x0015, "9 ");
    const QByteArray before = ValueOf(shortData, 0x6000, 0x3000);
    RotateOverlaysRight(shortData);
    EXPECT_EQ(ValueOf(shortData, 0x6000, 0x3000), before);
    // Rows stay 3 instead of becoming 5, so neither the sizes nor the data are rewritten.
    EXPECT_EQ(ValueOf(shortData, 0x6000, 0x0010), US(3));
}

TEST(HeaderRotation, PixelSpacingFollowsTheTurn)
{
    CDicomHeader header;
    // Pixel Spacing (0028,0030) and Imager Pixel Spacing (0018,1164), each listing the row spacing
    // first.
    SetBytes(header, 0x0028, 0x0030, "0.5\\0.75");
    SetBytes(header, 0x0018, 0x1164, "0.2\\0.3 ");
    CDicomTag* o = nullptr;
    CDicomTag* p = nullptr;
    FlipOrientationHorizontal(header, o, p);
    // A flip keeps both spacings.
    EXPECT_EQ(ValueOf(header, 0x0028, 0x0030), QByteArray("0.5\\0.75"));
    RotateOrientationLeft(header, o, p);
    // Rows become columns: the row spacing (first value) is the old column spacing.
    EXPECT_EQ(ValueOf(header, 0x0028, 0x0030), QByteArray("0.75\\0.5"));
    // The imager spacing swaps too, and its trailing pad stays at the end.
    EXPECT_EQ(ValueOf(header, 0x0018, 0x1164), QByteArray("0.3\\0.2 "));
}

// A copy of the listed elements is enough to put a header back after any transform: every element
// a transform rewrites is listed, the same before the transform and after it.
TEST(HeaderRotation, TransformedElementsCoverEveryChange)
{
    // The same elements are built into two headers: one to transform and one kept as the
    // reference.
    auto build = [](CDicomHeader& header) {
        SetBytes(header, 0x0020, 0x0020, "A\\F ");
        SetBytes(header, 0x0020, 0x0037, "1\\0\\0\\0\\1\\0 ");
        SetBytes(header, 0x0028, 0x0030, "0.5\\0.75");
        SetBytes(header, 0x0018, 0x1164, "0.2\\0.3 ");
        // A two-value aspect pair and an unrelated name are included, so the list is checked
        // against elements the transform may or may not touch.
        SetBytes(header, 0x0028, 0x0034, "1\\2 ");
        SetBytes(header, 0x0010, 0x0010, "NAME");
        AddOverlay(header, 0x6000, {Asymmetric(4, 6, 0)});
        AddOverlay(header, 0x6004, {Asymmetric(5, 3, 1)});
    };
    for (HeaderTransform t : kAll) {
        CDicomHeader header;
        build(header);
        // The list is taken before the transform and compared with the list after it, so it must
        // not depend on the values the transform rewrites.
        const auto listed = TransformedElements(header);
        CDicomHeader before;
        build(before);
        Apply(header, t);
        EXPECT_EQ(TransformedElements(header), listed);
        int changed = 0;
        for (const auto& tag : before.GetTags()) {
            // Any element of the reference whose value differs after the transform must appear in
            // the list.
            const auto key = std::make_pair(tag->GetGroup(), tag->GetElement());
            // Group lengths follow their group's values; a writer recomputes them.
            if (key.second == 0x0000 || ValueOf(header, key.first, key.second) == tag->GetValueView().toByteArray())
                continue;
            ++changed;
            EXPECT_NE(std::find(listed.begin(), listed.end(), key), listed.end())
                << std::hex << key.first << "," << key.second << " changed but is not listed";
        }
        // At least one element changed, so the loop above actually tested something.
        EXPECT_GT(changed, 0);
    }
}

namespace
{
// A functional groups item with one macro: its sequence holding one item with one element.
void AddGroupsMacro(CDicomTag& groupsItem, uint16_t macroGroup, uint16_t macroElement, uint16_t group,
                    uint16_t element, const QByteArray& value)
{
    // Sequence, item (FFFE,E000) and element are owned through unique_ptr and moved into their
    // parents; the groups item takes the finished sequence last.
    auto sequence = std::make_unique<CDicomTag>(macroGroup, macroElement);
    auto item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
    item->AddChild(std::make_unique<CDicomTag>(group, element, uint32_t(value.size()), value.constData()));
    sequence->AddChild(std::move(item));
    groupsItem.AddChild(std::move(sequence));
}

// An enhanced file's header: the shared groups hold an axial orientation and a spacing of 0.5 mm
// between rows and 0.8 mm between columns; each frame's own item holds the orientation given.
std::unique_ptr<CDicomHeader> EnhancedHeader(std::initializer_list<QByteArray> frameOrientations)
{
    auto header = std::make_unique<CDicomHeader>();
    // Shared Functional Groups Sequence (5200,9229): one item holding a Pixel Measures macro
    // (0028,9110) and a Plane Orientation macro (0020,9116).
    auto shared = std::make_unique<CDicomTag>(0x5200, 0x9229);
    auto sharedItem = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
    AddGroupsMacro(*sharedItem, 0x0028, 0x9110, 0x0028, 0x0030, "0.5\\0.8 ");
    AddGroupsMacro(*sharedItem, 0x0020, 0x9116, 0x0020, 0x0037, "1\\0\\0\\0\\1\\0 ");
    shared->AddChild(std::move(sharedItem));
    header->AppendTag(std::move(shared));
    // Per-frame Functional Groups Sequence (5200,9230), with one item per entry in the list.
    auto perFrame = std::make_unique<CDicomTag>(0x5200, 0x9230);
    for (const QByteArray& orientation : frameOrientations) {
        auto item = std::make_unique<CDicomTag>(0xFFFE, 0xE000);
        // An empty string leaves that frame's item without an orientation of its own. The item is
        // still added, so the frame count matches the list.
        if (!orientation.isEmpty())
            AddGroupsMacro(*item, 0x0020, 0x9116, 0x0020, 0x0037, orientation);
        perFrame->AddChild(std::move(item));
    }
    header->AppendTag(std::move(perFrame));
    return header;
}

QString LabelsOf(const CDicomHeader& header, uint32_t frame)
{
    QString left, right, top, bottom;
    // Joins left, right, top and bottom with commas, for example "R,L,A,P" for an unturned axial
    // frame.
    EXPECT_TRUE(header.GetOrientationLabels(left, right, top, bottom, frame));
    return left + "," + right + "," + top + "," + bottom;
}
} // namespace

// Geometry that only the functional groups hold turns with the pixels of every frame when all
// frames share it; frames with orientations of their own are left as they were.
TEST(HeaderRotation, FunctionalGroupGeometryTurnsWhenEveryFrameSharesIt)
{
    // Two frames, neither with an orientation of its own, so both use the shared one.
    const auto enhanced = EnhancedHeader({"", ""});
    CDicomHeader& header = *enhanced;
    CDicomTag* o = nullptr;
    CDicomTag* p = nullptr;
    RotateOrientationLeft(header, o, p);
    // A non-null pointer shows that an orientation was written.
    ASSERT_NE(o, nullptr);
    // Turned left, the row runs toward the back and the column toward the patient's right: the
    // left edge faces the front, the top edge the patient's left.
    for (uint32_t frame : {0u, 1u})
        EXPECT_EQ(LabelsOf(header, frame), "A,P,L,R") << frame;
    double row = 0, column = 0;
    // Frame 1 reads the shared spacing, 0.5 then 0.8 before the turn, now swapped.
    ASSERT_TRUE(header.GetPixelSpacing(row, column, 1));
    EXPECT_DOUBLE_EQ(row, 0.8);
    EXPECT_DOUBLE_EQ(column, 0.5);

    // Frame 1 carries its own orientation, with rows toward +y and columns toward -z.
    const auto mixed = EnhancedHeader({"", "0\\1\\0\\0\\0\\-1 "});
    RotateOrientationLeft(*mixed, o, p);
    EXPECT_EQ(o, nullptr);
    // Nothing is written, and no top-level orientation tag is created.
    EXPECT_EQ(mixed->FindTag(0x0020, 0x0037), nullptr);
    EXPECT_EQ(LabelsOf(*mixed, 0), "R,L,A,P");
    // Frame 1's own cosines put front and back on the sides and head and feet at the top and
    // bottom.
    EXPECT_EQ(LabelsOf(*mixed, 1), "A,P,H,F");
}
