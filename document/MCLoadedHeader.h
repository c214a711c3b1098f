#pragma once

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <mutex>

class CDicomFile;

// A file's header as it was loaded (a copy without the pixel data), kept for the undo steps
// and the VOI LUT questions of its frames. It is seldom read, so its elements wait in a compact
// byte form (a third of their size as objects) until the first Get, which unpacks them once.
// The answers to the VOI LUT questions are taken when it is made. Get is safe from several
// threads.
class MCLoadedHeader
{
public:
    // Takes the copy over; its elements are packed unless one of them cannot be.
    explicit MCLoadedHeader(std::unique_ptr<CDicomFile> copy);
    ~MCLoadedHeader();
    MCLoadedHeader(const MCLoadedHeader&) = delete;
    MCLoadedHeader& operator=(const MCLoadedHeader&) = delete;

    // The header with all its elements (null only when made from null).
    const CDicomFile* Get() const;
    bool HasVoiLut() const { return m_hasVoiLut; }
    // Items of the VOI LUT Sequence (0028,3010); 0 without it.
    std::size_t GetVoiLutItemCount() const { return m_voiLutItems; }

private:
    mutable std::mutex m_unpackMutex;
    // The header; without its elements while they are packed.
    std::unique_ptr<CDicomFile> m_file;
    mutable QByteArray m_packed;
    bool m_hasVoiLut = false;
    std::size_t m_voiLutItems = 0;
};
