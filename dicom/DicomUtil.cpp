/*
 * Locale-independent readers for IS and DS text, path splitting helpers, in-place byte-order
 * reversal, and a file replacement that goes through QSaveFile. ParseIntegerText and
 * ParseFloatText first cut the text at its first NUL, then pass the number to ReadInteger or
 * ReadDecimal. Both of those use SkipBlanksAndSign. ReplaceFile is the only function here with
 * side effects: it changes permission bits around the save and leaves the owner write bit set on
 * success.
 */
#include "dicom/DicomUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace {

bool IsNumberChar(char c)
{
    return (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

// The text up to its first NUL.
std::string_view UpToNul(QByteArrayView text)
{
    const char* data = text.data();
    // A view with null data is read as empty, and memchr is only called on a non-zero size.
    const size_t size = data ? static_cast<size_t>(text.size()) : 0;
    const void* nul = size ? std::memchr(data, 0, size) : nullptr;
    return std::string_view(data ? data : "", nul ? static_cast<size_t>(static_cast<const char*>(nul) - data) : size);
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The index after leading blanks and one optional sign.
size_t SkipBlanksAndSign(std::string_view text, bool& negative)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    return i;
}

// Reads a leading decimal number as the C library's atof would, without the locale.
double ReadDecimal(std::string_view text)
{
    bool negative = false;
    size_t i = SkipBlanksAndSign(text, negative);
    // A second sign is not a number.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        return 0.0;
    double value = 0.0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    // On out-of-range, from_chars leaves value untouched but still moves ptr past the matched
    // text. A '-' right after the exponent marker therefore means underflow: "1e-400" gives 0 and
    // "1e400" gives infinity. The sign is applied afterwards, so "-1e400" gives -infinity.
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero, as strtod gives.
        const std::string_view rest(first, static_cast<size_t>(result.ptr - first));
        const size_t e = rest.find_first_of("Ee");
        const bool tiny = e != std::string_view::npos && e + 1 < rest.size() && rest[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc()) {
        return 0.0;
    }
    return negative ? -value : value;
}

// One integer as sscanf("%d") reads it: blanks, an optional sign, digits; saturating.
int32_t ReadInteger(std::string_view text)
{
    bool negative = false;
    size_t i = SkipBlanksAndSign(text, negative);
    int64_t value = 0;
    bool any = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        any = true;
        // Accumulation stops once value is above INT32_MAX + 1, so the int64 cannot overflow.
        // Keeping exactly 2147483648 lets "-2147483648" negate to INT32_MIN, while longer digit
        // runs clamp to the limits.
        if (value <= int64_t(std::numeric_limits<int32_t>::max()) + 1)
            value = value * 10 + (text[i] - '0');
        ++i;
    }
    if (!any)
        return 0;
    if (negative)
        value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

template <size_t N>
void Reverse(void* value)
{
    auto* bytes = static_cast<unsigned char*>(value);
    for (size_t i = 0; i < N / 2; ++i)
        std::swap(bytes[i], bytes[N - 1 - i]);
}

} // namespace

int32_t TruncateToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    // Bounds are tested before the cast because casting an out-of-range double is undefined. For
    // example, 2147483647.5 saturates to INT32_MAX, and -7.9 casts toward zero to -7.
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t ParseIntegerText(QByteArrayView input)
{
    std::string_view text = UpToNul(input);
    size_t start = 0;
    while (start < text.size() && text[start] == ' ')
        ++start;
    text.remove_prefix(start);
    if (text.empty())
        return 0;
    size_t i = 0;
    // The scan covers the characters an integer reading allows. If it stops on '+', '.' or an
    // exponent, the whole run of number characters is read as a decimal instead. For example,
    // "12.7" stops at index 2, the decimal 12.7 is read, and the result is 12. "+5" stops at index
    // 0 and gives 5.
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == ' ' || text[i] == '-'))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '.' || text[i] == 'E' || text[i] == 'e')) {
        size_t cut = 0;
        while (cut < text.size() && IsNumberChar(text[cut]))
            ++cut;
        return TruncateToInt32(ReadDecimal(text.substr(0, cut)));
    }
    // ReadInteger stops at the first non-digit after the sign, so "5-3" gives 5 and " 42 " gives
    // 42.
    return ReadInteger(text.substr(0, i));
}

double ParseFloatText(QByteArrayView input)
{
    const std::string_view text = UpToNul(input);
    // The cut keeps spaces, so "1.5 2.5" is passed whole; from_chars then stops at the space and
    // the result is 1.5. A backslash ends the run, so "3.5\4" gives 3.5.
    size_t cut = 0;
    while (cut < text.size() && IsNumberChar(text[cut]))
        ++cut;
    return ReadDecimal(text.substr(0, cut));
}

QString GetCurrentDirectoryPath()
{
    const QString current = QDir::currentPath();
    if (current.isEmpty())
        return QStringLiteral("/");
    // The root path "/" already ends in a separator and is returned unchanged.
    return current.endsWith(QLatin1Char('/')) ? current : current + QLatin1Char('/');
}

QString GetFolderPart(const QString& path)
{
    // A backslash anywhere wins over a later "/": "a\b/c" gives "a\".
    qsizetype pos = path.lastIndexOf(QLatin1Char('\\'));
    if (pos < 0)
        pos = path.lastIndexOf(QLatin1Char('/'));
    if (pos < 0)
        return QString();
    return path.left(pos + 1);
}

QString GetFileNamePart(const QString& path)
{
    // lastIndexOf gives -1 when there is no backslash, so +1 starts at 0 and keeps the whole path.
    // For example, "dir\sub/file" gives "sub/file" here, and the next step reduces it to "file".
    QString part = path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
    // Linux paths separate with "/" as well.
    if (part.contains(QLatin1Char('/')))
        part = part.mid(part.lastIndexOf(QLatin1Char('/')) + 1);
    // A path ending in a backslash leaves this empty: "a/b\" falls back to "b\", and "C:\" falls
    // back to the whole path.
    if (part.isEmpty())
        part = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (part.isEmpty())
        part = path;
    return part;
}

void SwapBytes16(void* value) { Reverse<2>(value); }
void SwapBytes32(void* value) { Reverse<4>(value); }
void SwapBytesFloat(void* value) { Reverse<4>(value); }
void SwapBytesDouble(void* value) { Reverse<8>(value); }

bool ReplaceFile(const QString& path, const std::function<bool(QIODevice&)>& write)
{
    // Read-only by its permission bits (access() says writable to root whatever they are).
    const QFileInfo existing(path);
    const QFileDevice::Permissions before = QFile::permissions(path);
    // Only an existing regular file is treated as read-only. A missing path or a directory keeps
    // its permissions untouched.
    const bool wasReadOnly = existing.exists() && existing.isFile() && !(before & QFileDevice::WriteOwner);
    if (wasReadOnly)
        QFile::setPermissions(path, before | QFileDevice::WriteOwner);
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok && !write(file))
    {
        // Cancelling before commit makes commit discard the temporary file and return false, so
        // path is not touched.
        file.cancelWriting();
        ok = false;
    }
    ok = ok && file.commit();
    if (!ok)
    {
        // The "User" flags describe the caller's access, and setting them sets the owner bits:
        // give back the owner, group and other bits only.
        if (wasReadOnly)
            QFile::setPermissions(path, before & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser));
        return false;
    }
    // The permissions are read again after commit because the file at path is now the new one.
    const QFileDevice::Permissions permissions = QFile::permissions(path);
    if (!(permissions & QFileDevice::WriteOwner))
        QFile::setPermissions(path, permissions | QFileDevice::WriteOwner);
    return true;
}
