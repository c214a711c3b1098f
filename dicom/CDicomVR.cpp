/*
 * Converts a VR between its text and a two-byte code, first character in the high byte. SetVR
 * upper-cases the input and stores a code when it is two ASCII characters. A text that is not is
 * kept in the separately allocated Texts, along with any alternative VR. SetText and
 * SetAlternativeText create that block on demand and free it once both texts are empty. GetVR
 * prefers the code, then the own text, then the alternative. The static tests mostly upper-case
 * the text and compare its code against fixed codes.
 */
#include "dicom/CDicomVR.h"



namespace {

// Rejects NUL and anything above 7 bits, so both bytes of a code are non-zero and no valid code
// equals 0, which means no VR.
bool IsCodeChar(char16_t c)
{
    return c != 0 && c < 0x80;
}

// The code of the upper-cased text.
CDicomVR::Code UpperCodeOf(const QString& vr)
{
    if (vr.size() != 2 || !IsCodeChar(vr[0].unicode()) || !IsCodeChar(vr[1].unicode()))
        return 0;
    return vrfacts::Code(vrfacts::AsciiUpper(char(vr[0].unicode())), vrfacts::AsciiUpper(char(vr[1].unicode())));
}

} // namespace

CDicomVR::Code CDicomVR::CodeOf(const QString& text)
{
    // No upper-casing here: "ul" gives the code of 'u','l', which matches none of the upper-case
    // codes tested below.
    if (text.size() != 2 || !IsCodeChar(text[0].unicode()) || !IsCodeChar(text[1].unicode()))
        return 0;
    return vrfacts::Code(char(text[0].unicode()), char(text[1].unicode()));
}

QString CDicomVR::TextOf(Code code)
{
    // The known VRs come from static text, so asking for a VR does not allocate.
    switch (code)
    {
    case 0: return QString();
    case vrfacts::Code('A', 'E'): return QStringLiteral("AE");
    case vrfacts::Code('A', 'S'): return QStringLiteral("AS");
    case vrfacts::Code('A', 'T'): return QStringLiteral("AT");
    case vrfacts::Code('C', 'S'): return QStringLiteral("CS");
    case vrfacts::Code('D', 'A'): return QStringLiteral("DA");
    case vrfacts::Code('D', 'S'): return QStringLiteral("DS");
    case vrfacts::Code('D', 'T'): return QStringLiteral("DT");
    case vrfacts::Code('F', 'D'): return QStringLiteral("FD");
    case vrfacts::Code('F', 'L'): return QStringLiteral("FL");
    case vrfacts::Code('I', 'S'): return QStringLiteral("IS");
    case vrfacts::Code('L', 'O'): return QStringLiteral("LO");
    case vrfacts::Code('L', 'T'): return QStringLiteral("LT");
    case vrfacts::Code('O', 'B'): return QStringLiteral("OB");
    case vrfacts::Code('O', 'D'): return QStringLiteral("OD");
    case vrfacts::Code('O', 'F'): return QStringLiteral("OF");
    case vrfacts::Code('O', 'L'): return QStringLiteral("OL");
    case vrfacts::Code('O', 'V'): return QStringLiteral("OV");
    case vrfacts::Code('O', 'W'): return QStringLiteral("OW");
    case vrfacts::Code('P', 'N'): return QStringLiteral("PN");
    case vrfacts::Code('S', 'H'): return QStringLiteral("SH");
    case vrfacts::Code('S', 'L'): return QStringLiteral("SL");
    case vrfacts::Code('S', 'Q'): return QStringLiteral("SQ");
    case vrfacts::Code('S', 'S'): return QStringLiteral("SS");
    case vrfacts::Code('S', 'T'): return QStringLiteral("ST");
    case vrfacts::Code('S', 'V'): return QStringLiteral("SV");
    case vrfacts::Code('T', 'M'): return QStringLiteral("TM");
    case vrfacts::Code('U', 'C'): return QStringLiteral("UC");
    case vrfacts::Code('U', 'I'): return QStringLiteral("UI");
    case vrfacts::Code('U', 'L'): return QStringLiteral("UL");
    case vrfacts::Code('U', 'N'): return QStringLiteral("UN");
    case vrfacts::Code('U', 'R'): return QStringLiteral("UR");
    case vrfacts::Code('U', 'S'): return QStringLiteral("US");
    case vrfacts::Code('U', 'T'): return QStringLiteral("UT");
    case vrfacts::Code('U', 'V'): return QStringLiteral("UV");
    default: break;
    }
    // An unknown code is rebuilt from its two bytes, high byte first: a code made from 'X','Y'
    // gives "XY".
    const char chars[2] = {char(code >> 8), char(code & 0xFF)};
    return QString::fromLatin1(chars, 2);
}

const QString& CDicomVR::Text() const
{
    static const QString kNone;
    return m_texts ? m_texts->text : kNone;
}

const QString& CDicomVR::GetAlternativeVR() const
{
    static const QString kNone;
    return m_texts ? m_texts->alternative : kNone;
}

void CDicomVR::SetText(const QString& text)
{
    // Texts is allocated only when a non-empty text must be kept. It is dropped again when both
    // texts are empty, so most elements hold a null pointer.
    if (!m_texts && text.isEmpty())
        return;
    if (!m_texts)
        m_texts = std::make_unique<Texts>();
    m_texts->text = text;
    if (m_texts->text.isEmpty() && m_texts->alternative.isEmpty())
        m_texts.reset();
}

void CDicomVR::SetAlternativeText(const QString& text)
{
    if (!m_texts && text.isEmpty())
        return;
    if (!m_texts)
        m_texts = std::make_unique<Texts>();
    m_texts->alternative = text;
    if (m_texts->text.isEmpty() && m_texts->alternative.isEmpty())
        m_texts.reset();
}

void CDicomVR::SetVR(const QString& text)
{
    // "ul" becomes code UL with no text. A single letter or non-ASCII text gets code 0 and is kept
    // upper-cased as text. An empty input clears the code and the own text.
    const QString upper = text.toUpper();
    m_code = UpperCodeOf(upper);
    SetText(m_code != 0 ? QString() : upper);
}

void CDicomVR::SetVR(char first, char second)
{
    // The bytes are widened through uint8_t, so a byte of 0x80 or more fails the test and goes
    // through the Latin-1 text path.
    if (IsCodeChar(char16_t(uint8_t(first))) && IsCodeChar(char16_t(uint8_t(second))))
    {
        // SetCode, without making an empty text for an element that has none.
        m_code = vrfacts::Code(vrfacts::AsciiUpper(first), vrfacts::AsciiUpper(second));
        // Drops an earlier non-code text; the alternative VR is kept.
        if (m_texts)
            SetText(QString());
        return;
    }
    const char chars[2] = {first, second};
    SetVR(QString::fromLatin1(chars, 2));
}

QString CDicomVR::GetVR() const
{
    if (m_code != 0)
        return TextOf(m_code);
    return Text().isEmpty() ? GetAlternativeVR() : Text();
}

bool CDicomVR::Equals(const QString& text) const
{
    // Only the own code or own text is compared; the alternative VR is never consulted.
    const QString own = m_code != 0 ? TextOf(m_code) : Text();
    return own == text.toUpper();
}

void CDicomVR::SetAlternativeVR(const QString& text)
{
    SetAlternativeText(text);
    // The alternative code is taken without upper-casing, unlike the own code.
    m_alternativeCode = CodeOf(text);
}

void CDicomVR::Reset()
{
    m_code = 0;
    m_alternativeCode = 0;
    m_texts.reset();
}

bool CDicomVR::IsTextVR(const QString& vr)
{
    const Code code = CodeOf(vr);
    // Code 0, meaning an empty text or one that is not two ASCII characters, counts as text.
    return code == 0 || vrfacts::IsText(code);
}

bool CDicomVR::IsIntegerVR(const QString& vr)
{
    switch (UpperCodeOf(vr))
    {
    case vrfacts::Code('S', 'S'):
    case vrfacts::Code('U', 'S'):
    case vrfacts::Code('S', 'L'):
    case vrfacts::Code('U', 'L'):
        return true;
    default:
        return false;
    }
}

bool CDicomVR::Is16BitIntegerVR(const QString& vr)
{
    const Code code = UpperCodeOf(vr);
    return code == vrfacts::Code('S', 'S') || code == vrfacts::Code('U', 'S');
}

bool CDicomVR::Is32BitIntegerVR(const QString& vr)
{
    const Code code = UpperCodeOf(vr);
    return code == vrfacts::Code('S', 'L') || code == vrfacts::Code('U', 'L');
}

bool CDicomVR::IsFloatVR(const QString& vr)
{
    const Code code = UpperCodeOf(vr);
    return code == vrfacts::Code('F', 'L') || code == vrfacts::Code('F', 'D');
}

bool CDicomVR::IsFL(const QString& vr) { return UpperCodeOf(vr) == vrfacts::Code('F', 'L'); }
bool CDicomVR::IsFD(const QString& vr) { return UpperCodeOf(vr) == vrfacts::Code('F', 'D'); }
bool CDicomVR::IsDS(const QString& vr) { return UpperCodeOf(vr) == vrfacts::Code('D', 'S'); }
bool CDicomVR::IsIS(const QString& vr) { return UpperCodeOf(vr) == vrfacts::Code('I', 'S'); }
bool CDicomVR::IsAT(const QString& vr) { return UpperCodeOf(vr) == vrfacts::Code('A', 'T'); }
bool CDicomVR::IsDA(const QString& vr) { return UpperCodeOf(vr) == vrfacts::Code('D', 'A'); }
bool CDicomVR::IsTM(const QString& vr) { return UpperCodeOf(vr) == vrfacts::Code('T', 'M'); }
bool CDicomVR::IsPN(const QString& vr) { return UpperCodeOf(vr) == vrfacts::Code('P', 'N'); }

bool CDicomVR::IsLongLengthVR(const QString& vr)
{
    return vrfacts::HasLongLength(UpperCodeOf(vr));
}
