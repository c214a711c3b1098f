#pragma once

#include <QString>

// The value representation of one element: an upper-case two-letter text ("UL", "SQ" ...),
// empty when no VR is known.
class CDicomVR
{
public:
    CDicomVR() = default;
    explicit CDicomVR(const QString& text) { SetVR(text); }
    virtual ~CDicomVR() = default;

    // Stores the text upper-cased.
    void SetVR(const QString& text);
    // The VR text, or the alternative text when the VR text is empty.
    QString GetVR() const;
    // True when the VR text equals the argument upper-cased.
    bool Equals(const QString& text) const;

    const QString& GetAlternativeVR() const { return m_alternativeVR; }
    void SetAlternativeVR(const QString& text) { m_alternativeVR = text; }
    void Reset();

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
    bool IsAT() const { return IsAT(GetVR()); }

    // VRs whose explicit-VR encoding uses the 4-byte length form (reserved bytes + 32-bit length).
    static bool IsLongLengthVR(const QString& vr);

private:
    QString m_vr;
    QString m_alternativeVR;
};
