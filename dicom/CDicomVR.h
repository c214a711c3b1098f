#pragma once

#include "dicom/VrFacts.h"

#include <QString>

#include <memory>

// The value representation of one element: an upper-case two-letter text ("UL", "SQ" ...),
// empty when no VR is known. Held as a two-byte code (see VrFacts.h); a text that is not two
// ASCII characters is kept as text.
class CDicomVR
{
public:
    using Code = vrfacts::VrCode;

    CDicomVR() = default;
    explicit CDicomVR(const QString& text) { SetVR(text); }
    CDicomVR(const CDicomVR& other) : m_code(other.m_code), m_alternativeCode(other.m_alternativeCode)
    {
        if (other.m_texts)
            m_texts = std::make_unique<Texts>(*other.m_texts);
    }
    CDicomVR& operator=(const CDicomVR& other)
    {
        if (this != &other)
            *this = CDicomVR(other);
        return *this;
    }
    CDicomVR(CDicomVR&&) noexcept = default;
    CDicomVR& operator=(CDicomVR&&) noexcept = default;
    ~CDicomVR() = default;

    // Stores the text upper-cased.
    void SetVR(const QString& text);
    // The two characters as read from a file, upper-cased like SetVR; no allocation for ASCII.
    void SetVR(char first, char second);
    // A code made by vrfacts::Code (0 clears the VR).
    void SetCode(Code code)
    {
        m_code = code;
        SetText(QString());
    }
    // The VR text, or the alternative text when the VR text is empty.
    QString GetVR() const;
    // The code of GetVR(): 0 when it is empty or not two ASCII characters.
    Code GetCode() const { return m_code != 0 || !Text().isEmpty() ? m_code : m_alternativeCode; }
    // The facts of GetCode().
    vrfacts::VrFacts GetFacts() const { return vrfacts::Facts(GetCode()); }
    bool Is(char first, char second) const { return GetCode() == vrfacts::Code(first, second); }
    // True when the VR text equals the argument upper-cased.
    bool Equals(const QString& text) const;
    bool operator==(const CDicomVR& other) const
    {
        return m_code == other.m_code && m_alternativeCode == other.m_alternativeCode && Text() == other.Text() &&
               GetAlternativeVR() == other.GetAlternativeVR();
    }

    const QString& GetAlternativeVR() const;
    void SetAlternativeVR(const QString& text);
    void Reset();
    // The fields as Pack and Unpack of an element carry them.
    bool HasTexts() const { return m_texts != nullptr; }
    Code GetOwnCode() const { return m_code; }
    Code GetAlternativeCode() const { return m_alternativeCode; }
    const QString& GetOwnText() const { return Text(); }
    void Restore(Code code, Code alternativeCode, const QString& text, const QString& alternative)
    {
        m_code = code;
        m_alternativeCode = alternativeCode;
        m_texts.reset();
        SetText(text);
        SetAlternativeText(alternative);
    }

    // Tests on a VR text. IsTextVR compares as given; the others upper-case a copy first.
    static bool IsTextVR(const QString& vr);
    static bool IsIntegerVR(const QString& vr);
    static bool Is16BitIntegerVR(const QString& vr);
    static bool Is32BitIntegerVR(const QString& vr);
    static bool IsFloatVR(const QString& vr);
    static bool IsFL(const QString& vr);
    static bool IsFD(const QString& vr);
    static bool IsDS(const QString& vr);
    static bool IsIS(const QString& vr);
    static bool IsAT(const QString& vr);
    static bool IsDA(const QString& vr);
    static bool IsTM(const QString& vr);
    static bool IsPN(const QString& vr);
    bool IsAT() const { return Is('A', 'T'); }

    // VRs whose explicit-VR encoding uses the 4-byte length form (reserved bytes + 32-bit length).
    static bool IsLongLengthVR(const QString& vr);

    // The code of a text taken as it is (no upper-casing); 0 unless it is two ASCII characters.
    static Code CodeOf(const QString& text);
    // The text of a code (shared static text for the known VRs); empty for 0.
    static QString TextOf(Code code);

private:
    // The texts are rare (a VR that is not two ASCII characters, an alternative VR): they live
    // apart, so that the VR of every element of a header costs four bytes and a pointer.
    struct Texts
    {
        // A VR text that has no code (not two ASCII characters); empty otherwise.
        QString text;
        QString alternative;
    };
    const QString& Text() const;
    void SetText(const QString& text);
    void SetAlternativeText(const QString& text);

    // The pointer first: an element puts a field of its own into the padding after the codes.
    std::unique_ptr<Texts> m_texts;
    Code m_code = 0;
    Code m_alternativeCode = 0;
};
