#pragma once
// Fixtures of the image view's widget tests: pictures whose pixels tell which image pixel they
// show, and the placement of an image in a tile written out from the layout rule.
#include "common/PydicomFixtures.h"

#include "dicom/CDicomDir.h"
#include "document/COrlinDICOMDoc.h"
#include "view/ui/COrlinDICOMView.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>

namespace viewfix
{
// Red = 2 x column, green = 2 x row (both below 256): two apart, so a display window that merges
// neighbouring values still tells them apart.
inline QImage CoordinatePicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgb(2 * x, 2 * y, 0));
    return picture;
}

// One axis of an image of n pixels at zoom z in a tile from low to high: the visible part and the
// destination, centred (the layout rule).
struct Axis
{
    int visLow, visHigh, dstLow, dstHigh;
};
inline Axis Place(int n, double z, int low, int high)
{
    const int side = high - low;
    const int g = int(std::floor(n * z + 0.5));
    if (g < side)
        return {0, n, low + (side - g) / 2, low + (side - g) / 2 + g};
    const int t = std::min(n, int(std::floor(side / z + 0.5)));
    const int v = t < n ? (n - t) / 2 : 0;
    return {v, v + t, low, high};
}

// The image pixel a destination pixel shows: the visible part stretched over the destination,
// sampled at pixel centres.
inline int Sample(int client, const Axis& a)
{
    return a.visLow + int(std::floor((client - a.dstLow + 0.5) * double(a.visHigh - a.visLow) / (a.dstHigh - a.dstLow)));
}

// Checks every pixel of a tile (l, t, r, b) of the grabbed picture: inside the destination it
// equals the display picture at the sampled pixel, elsewhere in the tile the background.
// Returns the number of mismatches and reports the first one.
inline int CheckTile(const QImage& grab, const QImage& display, QRect tile, double z, QRgb background, QString* first)
{
    const Axis ax = Place(display.width(), z, tile.left(), tile.left() + tile.width());
    const Axis ay = Place(display.height(), z, tile.top(), tile.top() + tile.height());
    int bad = 0;
    for (int y = tile.top(); y < tile.top() + tile.height(); ++y) {
        for (int x = tile.left(); x < tile.left() + tile.width(); ++x) {
            const bool inside = x >= ax.dstLow && x < ax.dstHigh && y >= ay.dstLow && y < ay.dstHigh;
            const QRgb want = inside ? display.pixel(Sample(x, ax), Sample(y, ay)) : background;
            const QRgb got = grab.pixel(x, y);
            if ((got & 0xFFFFFF) != (want & 0xFFFFFF)) {
                if (bad++ == 0 && first)
                    *first = QStringLiteral("(%1,%2) got %3 want %4").arg(x).arg(y).arg(got & 0xFFFFFF, 6, 16).arg(want & 0xFFFFFF, 6, 16);
            }
        }
    }
    return bad;
}

// Single-frame DICOM files of the given sizes, 8-bit grey, pixel = 2 x column + file number, one
// series, instance numbers in order, window 128/256 so every value shows as itself.
inline bool WriteGreySeries(const QString& folder, const QList<QSize>& sizes)
{
    QStringList args{folder};
    for (const QSize& s : sizes)
        args << QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
    return pyfixture::Run(R"PY(
folder = sys.argv[1]
for k, size in enumerate(sys.argv[2:]):
    w, h = (int(v) for v in size.split("x"))
    ds = base(h, w, 8, 0)
    ds.InstanceNumber = k + 1
    ds.SeriesNumber = 1
    ds.WindowCenter = 128
    ds.WindowWidth = 256
    a = np.tile((np.arange(w) * 2 + k).astype(np.uint8), (h, 1))
    ds.PixelData = a.tobytes()
    save(ds, '%s/f%02d.dcm' % (folder, k))
)PY", args);
}
// An ultrasound file of 80 x 64 pixels (all 0) with two regions: (5, 6)-(40, 30) in cm on both
// axes, (45, 10)-(75, 60) in cm across and seconds down; without them when `regions` is false.
inline bool WriteUltrasoundFile(const QString& path, bool regions = true)
{
    return pyfixture::Run(R"PY(
ds = base(64, 80, 8, 0)
ds.Modality = 'US'
ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.6.1'
ds.file_meta.MediaStorageSOPClassUID = ds.SOPClassUID
regions = []
for x0, y0, x1, y1, ux, uy, dx, dy in [(5, 6, 40, 30, 3, 3, 0.05, 0.05), (45, 10, 75, 60, 3, 4, 0.1, 0.01)]:
    r = Dataset()
    r.RegionSpatialFormat = 1
    r.RegionDataType = 1
    r.RegionFlags = 0
    r.RegionLocationMinX0 = x0
    r.RegionLocationMinY0 = y0
    r.RegionLocationMaxX1 = x1
    r.RegionLocationMaxY1 = y1
    r.PhysicalUnitsXDirection = ux
    r.PhysicalUnitsYDirection = uy
    r.PhysicalDeltaX = dx
    r.PhysicalDeltaY = dy
    regions.append(r)
if sys.argv[2] == '1':
    ds.SequenceOfUltrasoundRegions = Sequence(regions)
ds.PixelData = bytes(80 * 64)
save(ds, sys.argv[1])
)PY", {path, regions ? QStringLiteral("1") : QStringLiteral("0")});
}

// The series already written to `folder`, imported into `tree` and loaded into `doc`.
inline bool LoadFolderSeries(COrlinDICOMDoc& doc, CDicomDir& tree, const QString& folder)
{
    tree.ImportFolder(folder, true, QString());
    return doc.LoadSeriesFromDicomdir(nullptr, tree, 0, 0, 0);
}

// WriteGreySeries into `folder`, then that series loaded into `doc`.
inline bool LoadGreySeries(COrlinDICOMDoc& doc, CDicomDir& tree, const QString& folder, const QList<QSize>& sizes)
{
    return WriteGreySeries(folder, sizes) && LoadFolderSeries(doc, tree, folder);
}

// The view shown at width x height on its document's first frame.
inline void ShowView(COrlinDICOMView& view, int width, int height)
{
    view.resize(width, height);
    view.show();
    view.OnDocumentChanged(1);
}

} // namespace viewfix
