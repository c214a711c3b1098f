#include "dicom/CDicomVR.h"

#include <array>

namespace {

bool In(const QString& vr, std::initializer_list<const char*> list)
{
    for (const char* item : list)
        if (vr == QLatin1String(item))
            return true;
    return false;
}

} // namespace

void CDicomVR::SetVR(const QString& text)
{
    m_vr = text.toUpper();
}

QString CDicomVR::GetVR() const
{
    return m_vr.isEmpty() ? m_alternativeVR : m_vr;
}

bool CDicomVR::Equals(const QString& text) const
{
    return m_vr == text.toUpper();
}

void CDicomVR::Reset()
{
    m_vr.clear();
    m_alternativeVR.clear();
}

bool CDicomVR::IsTextVR(const QString& vr)
{
    return !In(vr, {"AT", "FL", "FD", "SL", "SS", "UL", "US", "OB", "OW", "SQ"});
}

bool CDicomVR::IsIntegerVR(const QString& vr)
{
    return In(vr.toUpper(), {"SS", "US", "SL", "UL"});
}

bool CDicomVR::Is16BitIntegerVR(const QString& vr)
{
    return In(vr.toUpper(), {"SS", "US"});
}

bool CDicomVR::Is32BitIntegerVR(const QString& vr)
{
    return In(vr.toUpper(), {"SL", "UL"});
}

bool CDicomVR::IsFloatVR(const QString& vr)
{
    return In(vr.toUpper(), {"FL", "FD"});
}

bool CDicomVR::IsFL(const QString& vr) { return vr.toUpper() == QLatin1String("FL"); }
bool CDicomVR::IsFD(const QString& vr) { return vr.toUpper() == QLatin1String("FD"); }
bool CDicomVR::IsDS(const QString& vr) { return vr.toUpper() == QLatin1String("DS"); }
bool CDicomVR::IsIS(const QString& vr) { return vr.toUpper() == QLatin1String("IS"); }
bool CDicomVR::IsAT(const QString& vr) { return vr.toUpper() == QLatin1String("AT"); }
bool CDicomVR::IsDA(const QString& vr) { return vr.toUpper() == QLatin1String("DA"); }
bool CDicomVR::IsTM(const QString& vr) { return vr.toUpper() == QLatin1String("TM"); }
bool CDicomVR::IsPN(const QString& vr) { return vr.toUpper() == QLatin1String("PN"); }

bool CDicomVR::IsLongLengthVR(const QString& vr)
{
    return In(vr.toUpper(), {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"});
}
