#pragma once

// Runs DCMTK's dcmdump on a file and parses its printed element tree, so that tests can compare
// our reader with an independent one.

#include "common/Patience.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dcmdump {

struct Element
{
    uint16_t group = 0;
    uint16_t element = 0;
    std::string vr;           // as printed: "UL", "SQ", "na" for items, "pi" for fragments, "??" unknown
    bool undefinedLength = false;
    uint32_t length = 0;
    std::string value;        // the value column, trimmed at the right
    std::vector<Element> children;

    bool IsItem() const { return group == 0xFFFE && element == 0xE000; }
    bool NotLoaded() const { return value == "(not loaded)"; }
    // The text between the brackets of a string value, or nullopt when the value is not bracketed.
    std::optional<std::string> BracketText() const
    {
        if (value.size() >= 2 && value.front() == '[' && value.back() == ']')
            return value.substr(1, value.size() - 2);
        return std::nullopt;
    }
};

struct Result
{
    int exitCode = -1;
    std::string output;
    std::string errors;
    std::vector<Element> elements;   // meta group and data set, top level, in printed order
    bool parsed = false;
};

// Options used for comparisons: long values printed whole, values above 4 KiB not loaded,
// UIDs as numbers, non-ASCII and control bytes quoted as octal, no data correction.
inline QStringList DefaultOptions()
{
    return {QStringLiteral("-q"), QStringLiteral("+L"), QStringLiteral("-M"), QStringLiteral("-Un"),
            QStringLiteral("+Qo"), QStringLiteral("-dc")};
}

inline bool ParseHex16(const std::string& text, uint16_t& value)
{
    if (text.size() != 4)
        return false;
    uint32_t v = 0;
    for (char c : text)
    {
        v <<= 4;
        if (c >= '0' && c <= '9') v |= uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f') v |= uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') v |= uint32_t(c - 'A' + 10);
        else return false;
    }
    value = uint16_t(v);
    return true;
}

// Parses one element line; false for lines that are not element lines.
inline bool ParseLine(const std::string& line, int& depth, Element& out)
{
    size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ')
        ++indent;
    if (indent + 15 > line.size() || line[indent] != '(' || line[indent + 5] != ',' || line[indent + 10] != ')')
        return false;
    if (!ParseHex16(line.substr(indent + 1, 4), out.group) || !ParseHex16(line.substr(indent + 6, 4), out.element))
        return false;
    depth = int(indent / 2);
    out.vr = line.substr(indent + 12, 2);
    const size_t hash = line.rfind(" #");
    if (hash == std::string::npos || hash < indent + 14)
        return false;
    std::string value = line.substr(indent + 15 < hash ? indent + 15 : hash, hash > indent + 15 ? hash - indent - 15 : 0);
    while (!value.empty() && value.back() == ' ')
        value.pop_back();
    out.value = value;
    size_t pos = hash + 2;
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    const size_t comma = line.find(',', pos);
    if (comma == std::string::npos)
        return false;
    const std::string len = line.substr(pos, comma - pos);
    if (len == "u/l")
    {
        out.undefinedLength = true;
        out.length = 0xFFFFFFFFu;
    }
    else
    {
        uint64_t v = 0;
        if (len.empty())
            return false;
        for (char c : len)
        {
            if (c < '0' || c > '9')
                return false;
            v = v * 10 + uint64_t(c - '0');
        }
        out.length = uint32_t(v);
    }
    return true;
}

// Builds the tree from dcmdump's indented output. Delimitation items are dropped: the tree holds
// elements, items and fragments only.
inline std::vector<Element> ParseOutput(const std::string& output)
{
    std::vector<Element> top;
    std::vector<std::vector<Element>*> stack{&top};
    size_t start = 0;
    while (start < output.size())
    {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        int depth = 0;
        Element e;
        if (!ParseLine(line, depth, e))
            continue;
        if (e.group == 0xFFFE && (e.element == 0xE00D || e.element == 0xE0DD))
            continue;
        if (depth < 0 || size_t(depth) >= stack.size())
            continue;   // cannot happen with dcmdump's indentation
        stack.resize(size_t(depth) + 1);
        stack.back()->push_back(std::move(e));
        stack.push_back(&stack.back()->back().children);
    }
    return top;
}

inline Result Run(const QString& path, const QStringList& options = DefaultOptions())
{
    Result result;
    QProcess process;
    QStringList args = options;
    args << path;
    process.start(QStringLiteral("dcmdump"), args);
    if (!process.waitForStarted(patience::kProcessMs))
        return result;
    process.closeWriteChannel();
    if (!process.waitForFinished(patience::kProcessMs))
    {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QByteArray out = process.readAllStandardOutput();
    result.output.assign(out.constData(), size_t(out.size()));
    const QByteArray err = process.readAllStandardError();
    result.errors.assign(err.constData(), size_t(err.size()));
    result.elements = ParseOutput(result.output);
    result.parsed = true;
    return result;
}

inline bool Available()
{
    QProcess process;
    process.start(QStringLiteral("dcmdump"), {QStringLiteral("--version")});
    return process.waitForStarted(patience::kProcessMs) && process.waitForFinished(patience::kProcessMs) && process.exitCode() == 0;
}

// Quotes bytes the way dcmdump +Qo prints them: control and non-ASCII bytes as \ooo.
inline std::string QuoteOctal(const char* data, size_t size)
{
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c < 0x20 || c >= 0x7F)
        {
            out.push_back('\\');
            out.push_back(char('0' + ((c >> 6) & 7)));
            out.push_back(char('0' + ((c >> 3) & 7)));
            out.push_back(char('0' + (c & 7)));
        }
        else
        {
            out.push_back(char(c));
        }
    }
    return out;
}

// The value of one top-level element as dcmdump prints it with long values whole: the text
// between brackets, else the value column; "(absent)" when the file has no such element.
inline std::string DumpValue(const QString& path, uint16_t group, uint16_t element)
{
    const Result dump = Run(path, {QStringLiteral("-q"), QStringLiteral("+L")});
    for (const Element& e : dump.elements)
        if (e.group == group && e.element == element)
            return e.BracketText().value_or(e.value);
    return "(absent)";
}

// The value of one attribute ("gggg,eeee") as dcmdump's +P prints it: the text between brackets,
// or the number.
inline QString DumpValue(const QString& path, const QString& tag)
{
    QProcess p;
    p.start(QStringLiteral("dcmdump"), {QStringLiteral("-q"), QStringLiteral("+P"), tag, path});
    p.waitForFinished(patience::kProcessMs);
    const QString line = QString::fromLatin1(p.readAllStandardOutput()).trimmed();
    const qsizetype open = line.indexOf(QLatin1Char('['));
    if (open >= 0)
        return line.mid(open + 1, line.indexOf(QLatin1Char(']')) - open - 1);
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return parts.size() > 2 ? parts[2] : QString();
}

} // namespace dcmdump
