#pragma once

#include <QByteArray>

#include <cstddef>
#include <memory>

class CDicomFile;

// A file's header as it was loaded (a copy without the pixel data), kept for the undo steps
// and the VOI LUT questions of its frames. It is seldom read, so its elements wait packed (see
// CTagArray::PackElements) until first read. The answers to the VOI LUT questions are taken when
// it is made. Get is safe from several threads.
class MCLoadedHeader
{
public:
    // Takes the copy over and packs its elements; `same` as for CTagArray::PackElements (the
    // packed bytes of the file it was copied from, shared when they are the copy's too).
    explicit MCLoadedHeader(std::unique_ptr<CDicomFile> copy, const QByteArray& same = QByteArray());
    ~MCLoadedHeader();
    MCLoadedHeader(const MCLoadedHeader&) = delete;
    MCLoadedHeader& operator=(const MCLoadedHeader&) = delete;

    // The header with all its elements (null only when made from null).
    const CDicomFile* Get() const { return m_file.get(); }
    bool HasVoiLut() const { return m_hasVoiLut; }
    // Items of the VOI LUT Sequence (0028,3010); 0 without it.
    std::size_t GetVoiLutItemCount() const { return m_voiLutItems; }
    // Photometric Interpretation MONOCHROME1, asked once for all the frames of the file.
    bool IsMonochrome1() const { return m_monochrome1; }

private:
    std::unique_ptr<CDicomFile> m_file;
    bool m_hasVoiLut = false;
    std::size_t m_voiLutItems = 0;
    bool m_monochrome1 = false;
};
