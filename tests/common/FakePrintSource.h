/*
 * A test fills rows with AddRows and frames with AddFrames, sets the flags and currentFrame, and
 * hands the object to the printing code. `rendered` then shows which frames printing asked for, in
 * order. Lookups out of range answer an empty row or image rather than failing.
 */
#pragma once
// A printable document made in the test: element rows and frames of their own size and solid colour.
#include "printing/IPrintSource.h"

#include <QColor>

#include <vector>

class FakePrintSource final : public IPrintSource
{
public:
    struct Frame
    {
        QSize size;
        QColor colour;
    };

    bool dicom = true;
    bool header = true;
    int currentFrame = 0;
    std::vector<MCPrintElementRow> rows;
    std::vector<Frame> frames;
    std::vector<int> rendered;  // frames asked for, in order

    // count rows (0008,0100 + i) named "Element i" with the value "VALUEi".
    void AddRows(int count)
    {
        for (int i = 0; i < count; ++i) {
            MCPrintElementRow row;
            row.group = 0x0008;
            // Element numbers count up from 0x0100, so AddRows(3) gives (0008,0100), (0008,0101)
            // and (0008,0102).
            row.element = static_cast<std::uint16_t>(0x0100 + i);
            row.name = QStringLiteral("Element %1").arg(i);
            row.vr = QStringLiteral("LO");
            row.length = 8;
            row.value = QStringLiteral("VALUE%1").arg(i);
            rows.push_back(row);
        }
    }
    void AddFrames(int count, QSize size)
    {
        // The colour comes from the total frame count, not from i, so a later AddFrames continues
        // the cycle. After AddFrames(5), AddFrames(3) colours frames 5, 6 and 7 yellow, darkRed
        // and red.
        static const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow, Qt::darkRed};
        for (int i = 0; i < count; ++i)
            frames.push_back({size, colours[frames.size() % 7]});
    }

    bool IsDicom() const override { return dicom; }
    bool HasHeader() const override { return header; }
    int GetElementCount() const override { return static_cast<int>(rows.size()); }
    MCPrintElementRow GetElementRow(int index) const override
    {
        return index >= 0 && index < GetElementCount() ? rows[static_cast<std::size_t>(index)] : MCPrintElementRow{};
    }
    int GetFrameCount() const override { return static_cast<int>(frames.size()); }
    int GetCurrentFrame() override { return currentFrame; }
    QSize GetCurrentImageSize() const override
    {
        return currentFrame < GetFrameCount() ? frames[static_cast<std::size_t>(currentFrame)].size : QSize();
    }
    QImage RenderFrame(int index) override
    {
        // Recorded before the range check, so requests for frames that do not exist show in
        // `rendered` too.
        rendered.push_back(index);
        if (index < 0 || index >= GetFrameCount())
            return {};
        const Frame& f = frames[static_cast<std::size_t>(index)];
        // Each rendered frame is a new image filled with the frame's single colour at its own
        // size.
        QImage image(f.size, QImage::Format_RGB32);
        image.fill(f.colour);
        return image;
    }
};
