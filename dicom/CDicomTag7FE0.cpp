#include "dicom/CDicomTag7FE0.h"

CDicomTag7FE0::CDicomTag7FE0(const CDicomTag7FE0& source)
    : CDicomTag(source), m_frames(source.m_frames)
{
}

CDicomTag7FE0& CDicomTag7FE0::operator=(const CDicomTag7FE0& source)
{
    CopyFrom(source);
    return *this;
}

CDicomTag7FE0::~CDicomTag7FE0() = default;

std::unique_ptr<CDicomTag> CDicomTag7FE0::Clone() const
{
    return std::make_unique<CDicomTag7FE0>(*this);
}

void CDicomTag7FE0::AddFrame(QByteArray frame)
{
    m_frames.push_back(std::move(frame));
}

void CDicomTag7FE0::SetFrame(size_t index, QByteArray frame)
{
    if (index < m_frames.size())
        m_frames[index] = std::move(frame);
    else
        m_frames.push_back(std::move(frame));
}

qint64 CDicomTag7FE0::GetFrameSize(size_t index) const
{
    return index < m_frames.size() ? m_frames[index].size() : 0;
}

const QByteArray& CDicomTag7FE0::GetFrame(size_t index) const
{
    static const QByteArray kEmpty;
    return index < m_frames.size() ? m_frames[index] : kEmpty;
}

QByteArray CDicomTag7FE0::TakeFrame(size_t index)
{
    if (index >= m_frames.size())
        return QByteArray();
    return std::exchange(m_frames[index], QByteArray());
}

void CDicomTag7FE0::CopyFrom(const CDicomTag& source)
{
    // Take the frames first: the source may be this element.
    std::vector<QByteArray> frames;
    if (const CDicomTag7FE0* pixel = source.AsPixelTag())
        frames = pixel->m_frames;
    CDicomTag::CopyFrom(source);
    m_frames = std::move(frames);
}
