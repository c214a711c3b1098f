/*
 * Checks our reader against dcmdump. CompareWithDump is the entry point: it cuts dcmdump's
 * top-level list at the pixel data, checks the size of what follows, and pairs top-level elements
 * by index. CompareElement walks each pair recursively, extending a dotted tag path and passing a
 * Context by value, so an implicit-VR flag set for one subtree does not leak to its siblings.
 * CompareValue checks leaf values by VR, and ComparePixelFrames checks native frames against the
 * raw file dcmdump writes. Every check appends to one shared list instead of stopping the whole
 * comparison.
 */
#pragma once

// Compares the element tree our reader builds with the tree dcmdump prints for the same file.
// Differences are collected as text lines; an empty list means the trees agree.

#include "common/CLocale.h"
#include "common/Dcmdump.h"
#include "common/ReferenceTools.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag7FE0.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace readercompare {

// Lower-case hex, four digits each: group 0x7FE0, element 0x0010 gives "(7fe0,0010)", 11
// characters plus the NUL within the 16-byte buffer.
inline std::string TagText(uint16_t group, uint16_t element)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "(%04x,%04x)", group, element);
    return buffer;
}

// Empty parts are kept and the result is never empty: "" gives {""} and "1\\" gives {"1", ""}.
// This lets CompareValue call front() and back() without checking.
inline std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

// Trailing padding as dcmdump shows it: blanks, or NULs quoted as \000.
inline std::string TrimPadding(std::string text)
{
    // Blanks and quoted NULs are peeled in any mix, so "AB \000 " ends as "AB".
    for (;;)
    {
        if (!text.empty() && text.back() == ' ')
            text.pop_back();
        else if (text.size() >= 4 && text.compare(text.size() - 4, 4, "\\000") == 0)
            text.resize(text.size() - 4);
        else
            return text;
    }
}

// At most 16 digits fit in 64 bits; "0a1F" gives 0x0A1F. On a non-hex character, value keeps
// whatever was shifted in so far, and only the false return counts.
inline bool ParseHexToken(const std::string& token, uint64_t& value)
{
    if (token.empty() || token.size() > 16)
        return false;
    value = 0;
    for (char c : token)
    {
        value <<= 4;
        if (c >= '0' && c <= '9') value |= uint64_t(c - '0');
        else if (c >= 'a' && c <= 'f') value |= uint64_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') value |= uint64_t(c - 'A' + 10);
        else return false;
    }
    return true;
}

// memcpy allows unaligned positions inside the value. Bytes are read in host order, so they match
// dcmdump's little-endian reading only on a little-endian host.
template <typename T>
T ReadHost(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// diffs must point at a live vector before any Add. Copies of a Context share that list and differ
// only in implicitVR.
struct Context
{
    bool implicitVR = false;
    std::vector<std::string>* diffs = nullptr;
    void Add(const std::string& path, const std::string& what) const { diffs->push_back(path + ": " + what); }
};

inline void CompareValue(const CDicomTag& ours, const dcmdump::Element& ref, const std::string& path, const Context& ctx)
{
    const std::string& value = ref.value;
    // dcmdump's value text starting with '(' or '=' is a placeholder, not data.
    if (value.empty() || value.front() == '(' || value.front() == '=')
        return;   // sequences, items, "(no value available)", "(not loaded)"
    const QString vr = ours.GetVR();
    const QByteArrayView bytes = ours.GetValueView();
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t size = size_t(bytes.size());

    // Text VRs print in brackets. Our bytes go through the same octal quoting, and trailing
    // padding is trimmed on both sides before comparing.
    if (auto text = ref.BracketText())
    {
        const std::string mine = TrimPadding(dcmdump::QuoteOctal(bytes.data(), size));
        const std::string theirs = TrimPadding(*text);
        if (mine != theirs)
            ctx.Add(path, "text [" + mine + "] != [" + theirs + "]");
        return;
    }
    if (ref.vr != vr.toStdString() && !(ref.vr == "??" && vr.isEmpty()) && !(ref.vr == "up" && vr == QLatin1String("UL")))
        return;   // values print by VR; different VRs (implicit VR dictionaries) are not comparable

    const std::vector<std::string> tokens = Split(value, '\\');
    // The token count must equal the whole values in the bytes. The tolerance is relative: for
    // theirs = 200000 it is 2. The negated <= makes a NaN of ours fail unless dcmdump's token also
    // says nan.
    auto numeric = [&](size_t width, auto reader) {
        if (tokens.size() != size / width)
        {
            ctx.Add(path, "value count " + std::to_string(size / width) + " != " + std::to_string(tokens.size()));
            return;
        }
        for (size_t i = 0; i < tokens.size(); ++i)
        {
            const double mine = reader(data + i * width);
            const double theirs = clocale_ref::Strtod(tokens[i].c_str());
            const double tolerance = 1e-5 * std::max(1.0, std::fabs(theirs));
            if (!(std::fabs(mine - theirs) <= tolerance) && !(std::isnan(mine) && tokens[i].find("nan") != std::string::npos))
                ctx.Add(path, "number " + clocale_ref::ToString(mine) + " != " + tokens[i]);
        }
    };
    if (vr == QLatin1String("US"))
        numeric(2, [](const uint8_t* p) { return double(ReadHost<uint16_t>(p)); });
    else if (vr == QLatin1String("SS"))
        numeric(2, [](const uint8_t* p) { return double(ReadHost<int16_t>(p)); });
    else if (vr == QLatin1String("UL"))
        numeric(4, [](const uint8_t* p) { return double(ReadHost<uint32_t>(p)); });
    else if (vr == QLatin1String("SL"))
        numeric(4, [](const uint8_t* p) { return double(ReadHost<int32_t>(p)); });
    else if (vr == QLatin1String("FL") || vr == QLatin1String("OF"))
        numeric(4, [](const uint8_t* p) { return double(ReadHost<float>(p)); });
    else if (vr == QLatin1String("FD") || vr == QLatin1String("OD"))
        numeric(8, [](const uint8_t* p) { return ReadHost<double>(p); });
    else if (vr == QLatin1String("OL"))
        numeric(4, [](const uint8_t* p) { return double(ReadHost<uint32_t>(p)); });
    else if (vr == QLatin1String("OV") || vr == QLatin1String("UV") || vr == QLatin1String("SV"))
    {
        // 64-bit integers, compared exactly (a double would round them).
        const bool isSigned = vr == QLatin1String("SV");
        if (tokens.size() != size / 8)
        {
            ctx.Add(path, "value count " + std::to_string(size / 8) + " != " + std::to_string(tokens.size()));
            return;
        }
        for (size_t i = 0; i < tokens.size(); ++i)
        {
            const std::string mine = isSigned ? std::to_string(ReadHost<int64_t>(data + 8 * i))
                                              : std::to_string(ReadHost<uint64_t>(data + 8 * i));
            if (mine != tokens[i])
                ctx.Add(path, "number " + mine + " != " + tokens[i]);
        }
    }
    else if (vr == QLatin1String("AT"))
    {
        // dcmdump prints (gggg,eeee) per value.
        std::string mine;
        // Each 4-byte value is a group word followed by an element word, joined with backslashes
        // as dcmdump prints them.
        for (size_t i = 0; i + 4 <= size; i += 4)
        {
            if (!mine.empty())
                mine += '\\';
            mine += TagText(ReadHost<uint16_t>(data + i), ReadHost<uint16_t>(data + i + 2));
        }
        if (mine != value)
            ctx.Add(path, "AT " + mine + " != " + value);
    }
    else if (vr == QLatin1String("OB") || vr == QLatin1String("OW") || vr == QLatin1String("UN") || vr.isEmpty())
    {
        // Hex tokens: two digits per byte, or four per 16-bit word (OW).
        const size_t width = tokens.front().size() == 4 ? 2 : 1;
        // A first token of four digits means 16-bit words, otherwise single bytes. A last token
        // ending in "..." means dcmdump shortened the value, so nothing can be compared.
        const std::string last = tokens.back();
        if (last.size() > 3 && last.compare(last.size() - 3, 3, "...") == 0)
            return;   // shortened
        // A rounded-up or rounded-down count is accepted: 5 bytes read as words gives 3 or 2
        // tokens. The loop below compares whole widths only, so an odd trailing byte is never
        // checked.
        if (tokens.size() != (size + width - 1) / width && tokens.size() != size / width)
        {
            ctx.Add(path, "hex count " + std::to_string(size / width) + " != " + std::to_string(tokens.size()));
            return;
        }
        for (size_t i = 0; i < tokens.size() && (i + 1) * width <= size; ++i)
        {
            uint64_t theirs = 0;
            if (!ParseHexToken(tokens[i], theirs))
            {
                ctx.Add(path, "hex token " + std::to_string(i) + " \"" + tokens[i] + "\" does not parse");
                return;
            }
            const uint64_t mine = width == 2 ? ReadHost<uint16_t>(data + 2 * i) : data[i];
            if (mine != theirs)
            {
                ctx.Add(path, "hex at " + std::to_string(i) + " differs");
                return;
            }
        }
    }
}

// Paths read like "(0008,1115).(fffe,e000).(0008,1150)". A tag mismatch ends this element, since
// nothing below it pairs up any more.
inline void CompareElement(const CDicomTag& ours, const dcmdump::Element& ref, const std::string& parentPath, Context ctx)
{
    const std::string path = parentPath + TagText(ours.GetGroup(), ours.GetElement());
    if (ours.GetGroup() != ref.group || ours.GetElement() != ref.element)
    {
        ctx.Add(path, "tag differs from dcmdump's " + TagText(ref.group, ref.element));
        return;
    }
    // Items and delimiters carry no VR to compare.
    const bool isDelimiterOrItem = ours.GetGroup() == 0xFFFE;
    const std::string vr = ours.GetVR().toStdString();
    // dcmdump shows an undefined-length UN element as the sequence it is read as, and
    // encapsulated pixel data always as OB; we keep the VR the file gives.
    const bool unAsSequence = vr == "UN" && ref.vr == "SQ" && ours.GetLength() == CDicomTag::UndefinedLength;
    const bool encapsulated = ours.GetGroup() == 0x7FE0 && ours.GetElement() == 0x0010 && ref.vr == "OB"
                              && ours.GetLength() == CDicomTag::UndefinedLength;
    // "up" is DCMTK's own name for UL values that hold file offsets.
    const bool offsetUL = vr == "UL" && ref.vr == "up";
    // Inside implicit-VR content our VR comes from a dictionary, so a difference there is not
    // reported.
    if (!isDelimiterOrItem && !ctx.implicitVR && vr != ref.vr && !unAsSequence && !encapsulated && !offsetUL)
        ctx.Add(path, "VR " + vr + " != " + ref.vr);

    // Odd values are padded by one byte in memory.
    const uint32_t length = ours.GetLength();
    // A reference length of 7 accepts our 8.
    const bool lengthOk = length == ref.length || (ref.length % 2 == 1 && length == ref.length + 1);
    if (!lengthOk)
        ctx.Add(path, "length " + std::to_string(length) + " != " + std::to_string(ref.length));

    // Children are paired by index. With unequal counts every pair after the gap would be wrong,
    // so the recursion stops here.
    if (ours.GetChildCount() != ref.children.size())
    {
        ctx.Add(path, "children " + std::to_string(ours.GetChildCount()) + " != " + std::to_string(ref.children.size()));
        return;
    }
    // Native pixel data lives in frames, compared on their own.
    if (ours.GetChildCount() == 0 && !ours.AsPixelTag())
        CompareValue(ours, ref, path, ctx);

    // The contents of an undefined-length UN are read as implicit VR, so VR checks are off for
    // that subtree only.
    Context inner = ctx;
    if (vr == "UN" && length == CDicomTag::UndefinedLength)
        inner.implicitVR = true;
    for (size_t i = 0; i < ours.GetChildCount(); ++i)
        CompareElement(*ours.GetChild(i), ref.children[i], path + ".", inner);
}

// Looks at the top level only and returns the first match.
inline const dcmdump::Element* FindTop(const std::vector<dcmdump::Element>& elements, uint16_t group, uint16_t element)
{
    for (const auto& e : elements)
        if (e.group == group && e.element == element)
            return &e;
    return nullptr;
}

// Takes the bracketed text when dcmdump shows one. Zero, negative or unparsable text gives 0; only
// a missing element gives the fallback.
inline uint64_t TopInteger(const std::vector<dcmdump::Element>& elements, uint16_t group, uint16_t element, uint64_t fallback)
{
    const dcmdump::Element* e = FindTop(elements, group, element);
    if (!e)
        return fallback;
    std::string text = e->BracketText().value_or(e->value);
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return v > 0 ? uint64_t(v) : 0;
}

// Native pixel data: the frames the description allows, no more than the value holds; their
// bytes equal the pixel data dcmdump writes out (+W, little endian).
inline void ComparePixelFrames(const CDicomHeader& header, const QString& file, const dcmdump::Result& ref,
                               std::vector<std::string>& diffs)
{
    const CDicomTag* tag = header.FindTag(0x7FE0, 0x0010);
    const dcmdump::Element* refPixel = FindTop(ref.elements, 0x7FE0, 0x0010);
    // Only defined-length native pixel data in an uncompressed file has frames to compare here.
    if (!tag || !refPixel || !tag->AsPixelTag() || refPixel->undefinedLength || !header.IsUncompressed())
        return;
    const CDicomTag7FE0& pixel = *tag->AsPixelTag();
    const uint64_t rows = TopInteger(ref.elements, 0x0028, 0x0010, 0);
    const uint64_t columns = TopInteger(ref.elements, 0x0028, 0x0011, 0);
    const uint64_t bits = TopInteger(ref.elements, 0x0028, 0x0100, 0);
    uint64_t samples = TopInteger(ref.elements, 0x0028, 0x0002, 1);
    if (samples == 0)
        samples = 1;
    // A file with rows but no frame count, or a count of 0, is taken as one frame.
    uint64_t frames = TopInteger(ref.elements, 0x0028, 0x0008, rows ? 1 : 0);
    if (frames == 0 && rows)
        frames = 1;
    // Frames follow each other bit by bit; a frame takes the whole bytes its bits touch.
    uint64_t frameBits = rows * columns * bits * samples;
    const dcmdump::Element* photometric = FindTop(ref.elements, 0x0028, 0x0004);
    const std::string term = photometric ? TrimPadding(photometric->BracketText().value_or("")) : std::string();
    // 4:2:2 keeps two samples per pixel on average instead of three, hence two thirds of the bits.
    if (term == "YBR_FULL_422" || term == "YBR_PARTIAL_422")
        frameBits = 2 * frameBits / 3;
    const uint64_t frameSize = (frameBits + 7) / 8;
    // The declared frames, capped by the whole frames that fit in the value. A 12000-byte value
    // holds 96000 bits, which is 2 frames of 40960 bits, so a declared 4 gives 2.
    const uint64_t expected = frameBits ? std::min<uint64_t>(frames, refPixel->length * 8 / frameBits) : 0;
    if (pixel.GetFrameCount() != expected)
    {
        diffs.push_back("(7fe0,0010): frames " + std::to_string(pixel.GetFrameCount()) + " != " + std::to_string(expected));
        return;
    }
    QByteArray mine;
    for (size_t i = 0; i < pixel.GetFrameCount(); ++i)
    {
        // A wrong frame size is reported but the bytes are still gathered and compared.
        if (uint64_t(pixel.GetFrameSize(i)) != frameSize)
            diffs.push_back("(7fe0,0010): frame size " + std::to_string(pixel.GetFrameSize(i)));
        mine += pixel.GetFrame(i);
    }
    // dcmdump runs again with +W so it writes the pixel value into the temporary folder. Its
    // output names that file.
    QTemporaryDir dir;
    QStringList options = dcmdump::DefaultOptions();
    options << QStringLiteral("+W") << dir.path();
    const dcmdump::Result written = dcmdump::Run(file, options);
    if (mine.isEmpty())
        return;   // no frame: the count above said all there is
    const QString rawPath = reftools::PixelDataRawPath(QString::fromStdString(written.output));
    QFile raw(rawPath);
    if (rawPath.isEmpty() || !raw.open(QIODevice::ReadOnly))
    {
        diffs.push_back("(7fe0,0010): dcmdump wrote no pixel data file to compare with");
        return;
    }
    // With the whole value kept, the entire written file must match. Otherwise only as many
    // leading bytes as the frames hold are compared, so any tail past the last whole frame is
    // ignored.
    if (pixel.HasNativeValue())
    {
        // The whole value is kept as read, every byte of it.
        if (raw.readAll() != pixel.GetNativeValue())
            diffs.push_back("(7fe0,0010): value bytes differ from dcmdump's");
        return;
    }
    const QByteArray theirs = raw.read(mine.size());
    if (theirs != mine)
        diffs.push_back("(7fe0,0010): frame bytes differ from dcmdump's");
}

// Full comparison of a header read by ReadFile with dcmdump's tree.
inline std::vector<std::string> CompareWithDump(const CDicomHeader& header, const QString& file, const dcmdump::Result& ref)
{
    std::vector<std::string> diffs;
    Context ctx;
    ctx.diffs = &diffs;
    const auto& tags = header.GetTags();
    // What follows the pixel data is kept as raw bytes, where dcmdump goes on parsing elements:
    // the raw bytes must be exactly the encoded size of those elements.
    std::vector<dcmdump::Element> elements = ref.elements;
    // An explicit-VR long-form header takes 12 bytes and every other header 8. An explicit OB of
    // length 4 after the pixel data adds 16.
    uint64_t trailing = 0;
    for (size_t i = 0; i < elements.size(); ++i)
    {
        if (elements[i].group != 0x7FE0 || elements[i].element != 0x0010)
            continue;
        for (size_t j = i + 1; j < elements.size(); ++j)
        {
            const std::string& vr = elements[j].vr;
            const bool longForm = !header.IsExplicitVR() || vr == "OB" || vr == "OW" || vr == "UN" || vr == "UT"
                                  || vr == "SQ" || vr == "OF" || vr == "OD" || vr == "OL" || vr == "UC" || vr == "UR";
            trailing += (longForm && header.IsExplicitVR() ? 12 : 8) + elements[j].length;
        }
        // dcmdump's list is cut after the pixel data, so the top-level count and pairing cover
        // only what we keep as elements.
        elements.resize(i + 1);
        break;
    }
    if (trailing != uint64_t(header.GetBytesAfterPixelDataCount()))
        diffs.push_back("bytes after the pixel data " + std::to_string(header.GetBytesAfterPixelDataCount())
                        + " != " + std::to_string(trailing));
    if (tags.size() != elements.size())
        diffs.push_back("top-level count " + std::to_string(tags.size()) + " != " + std::to_string(elements.size()));
    // With unequal counts the shared prefix is still compared, so differences inside those
    // elements are reported too.
    const size_t n = std::min(tags.size(), elements.size());
    for (size_t i = 0; i < n; ++i)
    {
        Context c = ctx;
        // The file meta group is explicit VR even in implicit-VR files, so its VRs are always
        // checked.
        c.implicitVR = !header.IsExplicitVR() && tags[i]->GetGroup() != 0x0002;
        CompareElement(*tags[i], elements[i], "", c);
    }
    ComparePixelFrames(header, file, ref, diffs);
    return diffs;
}

} // namespace readercompare
