/*
 * Tests set the public fields to choose what the getters answer, run the code under test, then
 * read `calls` to check which notifications and setters it made and in what order.
 * SetFirstImageIndex and SelectTileLayout both record the call and change state that later getters
 * read back. The two callbacks let a test act from inside InvalidateView or UpdateView, so
 * anything it triggers is logged after that call's own entry.
 */
#pragma once
// A document view that records the document's calls and answers from its public fields.
#include "services/IDocumentView.h"

#include <QString>
#include <QStringList>

#include <functional>

class FakeDocumentView final : public IDocumentView
{
public:
    // Calls in order: "OnResetTool", "OnDocumentChanged(1)", "SetFirstImageIndex(3)", "Redraw(0)", ...
    // The getters are not recorded.
    QStringList calls;

    // Also written by SetFirstImageIndex, so GetFirstImageIndex returns the last index set.
    int firstImageIndex = 0;
    int tileCount = 1;
    std::int32_t layoutMode = kLayoutSingle;
    std::int32_t tileLayoutIndex = kTileLayoutOne;
    std::int32_t measurementUnits = kUnitsMillimetres;
    QRect tileSize{0, 0, 512, 512};
    QRect zoomedImageSize{0, 0, 512, 512};
    QPoint scrollOffset{0, 0};
    double tileZoom = 1.0;
    // Returned by every Redraw, so a test can make redrawing fail.
    bool redrawResult = true;
    // Called at each InvalidateView, after it is recorded.
    std::function<void()> onInvalidate;
    // Called at each UpdateView, after it is recorded.
    std::function<void()> onUpdate;

    // Matches a name with or without arguments: with calls {"Redraw(0)", "Redraw(1)",
    // "RedrawAll"}, Count("Redraw") is 2, since "RedrawAll" neither equals the name nor starts
    // with "Redraw(".
    int Count(const QString& name) const
    {
        int n = 0;
        for (const QString& call : calls)
            if (call == name || call.startsWith(name + QLatin1Char('(')))
                ++n;
        return n;
    }

    void OnResetTool() override { calls << QStringLiteral("OnResetTool"); }
    void EndToolDrag() override { calls << QStringLiteral("EndToolDrag"); }
    void OnDocumentChanged(int flag) override { calls << QStringLiteral("OnDocumentChanged(%1)").arg(flag); }
    void SetFirstImageIndex(int index) override
    {
        calls << QStringLiteral("SetFirstImageIndex(%1)").arg(index);
        firstImageIndex = index;
    }
    int GetFirstImageIndex() const override { return firstImageIndex; }
    int GetTileCount() const override { return tileCount; }
    void UpdateFrameScrollBar() override { calls << QStringLiteral("UpdateFrameScrollBar"); }
    void SelectTileLayout(int layoutIndex) override
    {
        calls << QStringLiteral("SelectTileLayout(%1)").arg(layoutIndex);
        // A layout chosen outside tile mode is logged but not kept.
        if (layoutMode == kLayoutTiles)
            tileLayoutIndex = layoutIndex;
    }
    bool Redraw(bool erase) override
    {
        calls << QStringLiteral("Redraw(%1)").arg(erase ? 1 : 0);
        return redrawResult;
    }
    void InvalidateView() override
    {
        calls << QStringLiteral("InvalidateView");
        if (onInvalidate)
            onInvalidate();
    }
    void UpdateView() override
    {
        calls << QStringLiteral("UpdateView");
        if (onUpdate)
            onUpdate();
    }
    void RelayoutTiles(int flag) override { calls << QStringLiteral("RelayoutTiles(%1)").arg(flag); }
    void GetTileSize(int, QRect& rect) const override { rect = tileSize; }
    void GetZoomedImageSize(QRect& rect, int) const override { rect = zoomedImageSize; }
    void GetScrollOffset(int, int, QPoint& offset) const override { offset = scrollOffset; }
    // Tiles outside 0 to tileCount - 1 answer 1.0, so tileZoom shows only for tiles the view has.
    double GetTileZoom(int tile) const override { return tile >= 0 && tile < tileCount ? tileZoom : 1.0; }
    std::int32_t GetLayoutMode() const override { return layoutMode; }
    // Outside tile mode the index reads as 0, whatever tileLayoutIndex holds.
    std::int32_t GetTileLayoutIndex() const override { return layoutMode == kLayoutTiles ? tileLayoutIndex : 0; }
    std::int32_t GetMeasurementUnits() const override { return measurementUnits; }
    void SyncFrameSlider() override { calls << QStringLiteral("SyncFrameSlider"); }
};
