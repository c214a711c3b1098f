#pragma once

#include "dicom/CDicomTag.h"

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

// The Pixel Data element: an element that also keeps its pixel data frame by frame.
//
// Native pixel data read from a file is held whole, as one buffer of the value's bytes, with the
// frames as bit offsets into it (frame i starts at bit i x frame bits, bits counted from the least
// significant bit of each byte, as bit-packed data is stored). So a file of many small frames costs
// no more than its bytes, and bit-packed frames (1-bit, or 12-bit with an odd pixel count) are never
// cut at byte boundaries or written back short. Frames added one by one (AddFrame, or what a
// decoder made of each fragment) are held as a list of buffers instead.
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
    size_t GetFrameCount() const override { return m_whole ? m_wholeFrames : m_frames.size(); }

    // The whole native value as read; frameCount frames of frameBits bits each lie in it (the
    // caller has checked that they fit). Replaces any frames held.
    void SetNativeValue(QByteArray value, uint64_t frameBits, size_t frameCount);
    // True when the value is held whole (SetNativeValue).
    bool HasNativeValue() const { return m_whole; }
    // The whole value (empty when the frames are held as a list).
    const QByteArray& GetNativeValue() const { return m_value; }
    // Bits of one frame inside the whole value (0 for a list).
    uint64_t GetFrameBits() const { return m_whole ? m_frameBits : 0; }
    // Bytes the native value takes when written, before padding to even length: the whole value,
    // or the frames of the list one after another.
    uint64_t GetNativeLength() const;

    void AddFrame(QByteArray frame);
    // Replaces the frame at index, or appends when index is not below the frame count. Inside a
    // whole value a frame of the frame's own size is written in place; any other change turns the
    // value into a list first.
    void SetFrame(size_t index, QByteArray frame);
    // Bytes of one frame as GetFrame gives it; 0 when index is out of range.
    qint64 GetFrameSize(size_t index) const;
    // The bytes of one frame (a frame that starts inside a byte is shifted to start at bit 0);
    // an empty array when index is out of range.
    QByteArray GetFrame(size_t index) const;
    // The frame's bytes without a copy when they start on a byte boundary; empty otherwise.
    QByteArrayView GetFrameView(size_t index) const;
    // Removes and returns a frame (the slot stays, empty).
    QByteArray TakeFrame(size_t index);
    void ClearFrames();

    // Deep copy including the frames; a plain source gives no frames.
    void CopyFrom(const CDicomTag& source);

private:
    // Splits a whole value into a list of frames (each frame's bytes as GetFrame gives them).
    void MakeList();

    // Whole value.
    QByteArray m_value;
    uint64_t m_frameBits = 0;
    size_t m_wholeFrames = 0;
    bool m_whole = false;
    // List of frames.
    std::vector<QByteArray> m_frames;
};
