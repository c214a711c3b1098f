#pragma once

#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <vector>

// The zoom factors of the zoom combo, in its order.
inline constexpr std::array<double, 14> kZoomFactors{0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 5.0, 6.0, 7.0, 8.0};

// "%.2f %%" of zoom x 100, independent of the locale.
QString ZoomText(double zoom);

// The zoom combo's entries and selection.
struct MCZoomComboState
{
    QStringList entries;
    int selected = -1;

    // The 14 fixed entries, 100.00 % selected.
    static MCZoomComboState Initial();
    // Shows a zoom: drops any extra entry, selects a fixed factor that equals it exactly, or
    // appends one extra entry for it and selects that.
    void ShowZoom(double zoom);
    // The factor a chosen entry asks for; negative for the extra entry (which changes nothing).
    static double FactorOfEntry(int index);
};

// A frame combo: "1" .. "n"; the current frame selected when there is more than one.
struct MCFrameComboState
{
    QStringList entries;
    int selected = -1;

    static MCFrameComboState Fill(int frameCount, int currentFrame);
    // The entries from number `from` to `to`, both counted ("from" .. "to"; none when to < from).
    static QStringList Numbers(int from, int to);
    // The entry selected for the current frame: none for a single frame or a frame out of range.
    static int Selected(int frameCount, int currentFrame);
};

// Keeps `order` in the order things were first seen: new entries of `present` are appended in
// their order, entries no longer present are removed, the rest keep their places.
template <typename T>
void UpdateStableOrder(std::vector<T>& order, const std::vector<T>& present)
{
    for (const T& entry : present)
        if (std::find(order.begin(), order.end(), entry) == order.end())
            order.push_back(entry);
    order.erase(std::remove_if(order.begin(), order.end(),
                               [&present](const T& entry) {
                                   return std::find(present.begin(), present.end(), entry) == present.end();
                               }),
                order.end());
}

// The Thumbnails pane's text of frame position i (0-based).
QString ThumbnailText(int position);

// The Documents pane's text of the child window at list position i: the patient name of a DICOM
// series when there is one, else the document's title; "Document: i" without a document.
QString DocumentItemText(int position, bool hasDocument, const QString& title, bool isDicom, const QString& patientName);
