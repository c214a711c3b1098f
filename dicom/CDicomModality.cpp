/*
 * Holds a fixed table of modality records, each with a number, a short code, a description and a
 * storage class UID that may be empty, and gives access to it. Table hands out the whole array of
 * kCount rows, and FindByCode scans that same array in row order for an exact code match.
 */
#include "dicom/CDicomModality.h"

#include <QLatin1StringView>

namespace
{
using Data = CDicomModality::CDicomModalityData;

// The first field does not follow the row position: rows 8 and 9 carry 41 and 36, and 8 onwards
// continue from row 10. Several codes have no UID, and some share a description or a UID with
// another row.
constexpr Data kModalities[CDicomModality::kCount] = {
    {0, "", "", ""},
    {1, "CR", "Computed Radiography", "1.2.840.10008.5.1.4.1.1.1"},
    {2, "CT", "Computed Tomography", "1.2.840.10008.5.1.4.1.1.2"},
    {3, "MR", "Magnetic Resonance", "1.2.840.10008.5.1.4.1.1.4"},
    {4, "NM", "Nuclear Medicine", "1.2.840.10008.5.1.4.1.1.20"},
    {5, "US", "Ultrasound", "1.2.840.10008.5.1.4.1.1.6.1"},
    {6, "OT", "Other", "1.2.840.10008.5.1.4.1.1.7"},
    {7, "SC", "Secondary Capture", "1.2.840.10008.5.1.4.1.1.7"},
    {41, "SR", "Structured Reports", "1.2.840.10008.5.1.4.1.1.88.22"},
    {36, "PR", "Presentation State", "1.2.840.10008.5.1.4.1.1.11.1"},
    {8, "BI", "Biomagnetic imaging", ""},
    {9, "CD", "Color flow Doppler", ""},
    {10, "DD", "Duplex Doppler", ""},
    {11, "DG", "Diaphanography", ""},
    {12, "ES", "Endoscopy", ""},
    {13, "LS", "Laser surface scan", ""},
    {14, "MA", "Magnetic resonance angiography", ""},
    {15, "MS", "Magnetic resonance spectroscopy", ""},
    {16, "PT", "Positron emission tomography (PET)", ""},
    {17, "RG", "Radiographic imaging (conventional film/screen)", ""},
    {18, "ST", "Single-photon emission computed tomography (SPECT)", ""},
    {19, "TG", "Thermography", ""},
    {20, "XA", "X-Ray Angiography", "1.2.840.10008.5.1.4.1.1.12.1"},
    {21, "RF", "Radio Fluoroscopy", ""},
    {22, "RT", "Radiotherapy Image", "1.2.840.10008.5.1.4.1.1.481.1"},
    {23, "RTIMAGE", "Radiotherapy Image", "1.2.840.10008.5.1.4.1.1.481.1"},
    {24, "RTDOSE", "Radiotherapy Dose", "1.2.840.10008.5.1.4.1.1.481.2"},
    {25, "RTSTRUCT", "Radiotherapy Structure Set", "1.2.840.10008.5.1.4.1.1.481.3"},
    {26, "RTPLAN", "Radiotherapy Plan", "1.2.840.10008.5.1.4.1.1.481.5"},
    {27, "RTRECORD", "RT Treatment Record", ""},
    {28, "HC", "Hard Copy", ""},
    {29, "DX", "Digital Radiography", ""},
    {30, "MG", "Mammography", "1.2.840.10008.5.1.4.1.1.1.2.1"},
    {31, "IO", "Intra-oral Radiography", ""},
    {32, "PX", "Panoramic X-Ray", ""},
    {33, "GM", "General Microscopy", ""},
    {34, "SM", "Slide Microscopy", ""},
    {35, "XC", "External-camera Photography", ""},
    {37, "AU", "Audio", ""},
    {38, "ECG", "Electrocardiography", ""},
    {39, "EPS", "Cardiac Electrophysiology", ""},
    {40, "HD", "Hemodynamic Waveform", ""},
    {41, "SR", "SR Document", ""},
    {42, "IVUS", "Intravascular Ultrasound", ""},
    {43, "DS", "Digital Subtraction Angiography (retired)", ""},
    {44, "CF", "Cinefluorography (retired)", ""},
    {45, "DF", "Digital fluoroscopy (retired)", ""},
    {46, "VF", "Videofluorography (retired)", ""},
    {47, "AS", "Angioscopy (retired)", ""},
    {48, "CS", "Cystoscopy (retired)", ""},
    {49, "EC", "Echocardiography (retired)", ""},
    {50, "LP", "Laparoscopy (retired)", ""},
    {51, "FA", "Fluorescein angiography (retired)", ""},
    {52, "CP", "Culposcopy (retired)", ""},
    {53, "DM", "Dermoscopy (retired)", ""},
    {54, "FS", "Fundoscopy (retired)", ""},
};
}

const CDicomModality::CDicomModalityData* CDicomModality::Table()
{
    // Returns the start of the array; callers index it with bounds below kCount, and a row's
    // position is not its number field.
    return kModalities;
}

const CDicomModality::CDicomModalityData* CDicomModality::FindByCode(QStringView code)
{
    // An empty code returns null before the scan, so the first row is never returned by a lookup.
    if (code.isEmpty())
        return nullptr;
    // The comparison is exact and case-sensitive, and the first matching row in table order is
    // returned.
    for (const Data& record : kModalities)
        if (code == QLatin1StringView(record.code))
            return &record;
    return nullptr;
}
