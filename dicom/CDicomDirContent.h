#pragma once

#include <QString>

#include <memory>
#include <vector>

class CDicomHeader;

// A file that a directory record of another type than IMAGE references (RT DOSE, SR DOCUMENT,
// PRESENTATION, WAVEFORM, PRIVATE, ...): its name under the root folder ("/" separated; empty when
// its File ID leads nowhere) and the record, shared as an image's is.
struct CDicomDirOtherFile
{
    QString fileName;
    std::shared_ptr<const CDicomHeader> record;
};

// Common base of the four levels of a directory tree: the level's directory record, when the tree
// was read from a DICOMDIR. Records are never changed once read, so that the trees of the
// application and of its documents can share them. Who keeps a record alive depends on the level
// (see the level classes).
class CDicomDirContent
{
public:
    explicit CDicomDirContent(const CDicomHeader* record = nullptr) : m_record(record) {}

    const CDicomHeader* GetRecord() const { return m_record; }

    // The files of other record types whose nearest patient, study or series above them is this
    // level (a record below an IMAGE record counts for the image's series). Only a tree read from
    // a DICOMDIR has them; they are copied with the level, never opened as images.
    const std::vector<CDicomDirOtherFile>& GetOtherFiles() const { return m_otherFiles; }
    void AddOtherFile(const QString& fileName, std::shared_ptr<const CDicomHeader> record)
    {
        m_otherFiles.push_back({fileName, std::move(record)});
    }

protected:
    const CDicomHeader* m_record = nullptr;
    std::vector<CDicomDirOtherFile> m_otherFiles;
};
