#pragma once

#include "dicom/CDicomTag.h"

#include <QByteArray>
#include <vector>

// The Pixel Data element: an element that also keeps its pixel data frame by frame
// (native frames as read, or what a decoder made of each frame's fragment).
class CDicomTag7FE0 : public CDicomTag
{
public:
    CDicomTag7FE0() = default;
    CDicomTag7FE0(uint16_t group, uint16_t element) : CDicomTag(group, element) {}
    CDicomTag7FE0(const CDicomTag7FE0& source);
    CDicomTag7FE0& operator=(const CDicomTag7FE0& source);
    ~CDicomTag7FE0() override;

    std::unique_ptr<CDicomTag> Clone() const override;
    CDicomTag7FE0* AsPixelTag() override { return this; }
    const CDicomTag7FE0* AsPixelTag() const override { return this; }
    size_t GetFrameCount() const override { return m_frames.size(); }

    void AddFrame(QByteArray frame);
    // Replaces the frame at index, or appends when index is not below the frame count.
    void SetFrame(size_t index, QByteArray frame);
    // 0 when index is out of range.
    qint64 GetFrameSize(size_t index) const;
    // An empty array when index is out of range.
    const QByteArray& GetFrame(size_t index) const;
    // Removes and returns a frame (the slot stays, empty).
    QByteArray TakeFrame(size_t index);
    void ClearFrames() { m_frames.clear(); }

    // Deep copy including the frames; a plain source gives no frames.
    void CopyFrom(const CDicomTag& source);

private:
    std::vector<QByteArray> m_frames;
};
