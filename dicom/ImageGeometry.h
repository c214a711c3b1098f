#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>

// Pure helpers behind the header's geometry questions; they know nothing of data sets, so the
// rules can be checked on plain values. Every number is read and written as in the "C" locale,
// whatever locale the process runs under.

// Reads the leading decimal number of a text as the C library's atof does in the "C" locale:
// leading white space, an optional sign, digits with an optional fraction and exponent; "inf"
// and "nan" are accepted. 0 when the text does not start with a number. Stops at a NUL byte.
double ParseLeadingDecimal(QByteArrayView text);
double ParseLeadingDecimal(const QString& text);

// printf-style "%f", "%e" or "%E" of one value (style 'f', 'e' or 'E'); six decimals.
QByteArray FormatDecimal(double value, char style);

// Pixel spacing from the bytes of a spacing value (up to a NUL): the numbers before and after the
// first backslash, or the one number twice. A value below 0.00001 or above 10000 becomes 0.
// True when both are above 0.
bool ParsePixelSpacingValue(QByteArrayView value, double& first, double& second);

// Splits a multi-valued DS text at backslashes (after trimming white space at both ends) and
// reads up to six parts into cosines; the parts past the sixth are only counted. True when
// exactly six parts were found.
bool ParseImageOrientationText(const QString& text, std::array<double, 6>& cosines);

// Edge labels (left, right, top, bottom) from the row and column direction cosines. Components
// are cut to three decimals toward zero; one within 0.001 of 0 gives no letter.
void OrientationLabelsFromCosines(const std::array<double, 6>& cosines,
                                  QString& left, QString& right, QString& top, QString& bottom);

// Edge labels from the bytes of Patient Orientation (0020,0020): the first value (up to the first
// "\" or "/") names the right edge, the rest the bottom edge; the opposite letters go to the left
// and top edges. Bytes other than A, P, F, H, L, R are skipped.
void OrientationLabelsFromPatientOrientation(QByteArrayView value,
                                             QString& left, QString& right, QString& top, QString& bottom);

// The opposite patient direction letter (A<->P, F<->H, L<->R); any other byte is returned unchanged.
char OppositeOrientationLetter(char letter);

// A size after the pixel aspect ratio (vertical over horizontal pixel size, the DICOM order) has
// stretched it as the viewer shows it: taller pixels add rows, wider ones columns. A ratio of 0, 1
// or outside (0.1, 10) leaves the size as it is.
struct StretchedSize
{
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};
StretchedSize StretchForAspect(std::uint64_t width, std::uint64_t height, double aspectRatio);
